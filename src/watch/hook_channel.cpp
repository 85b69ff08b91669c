#include "watch/hook_channel.h"

#include "app/notice.h"
#include "settings/log.h"

namespace qado::watch {

HookSenderCell HOOK_SENDER;

void HookChannel::push(const HookEvent& event) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return;
    events_.push_back(event);
  }
  ready_.notify_one();
}

std::optional<HookEvent> HookChannel::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !events_.empty() || senders_gone_; });
  if (events_.empty()) return std::nullopt;
  HookEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::optional<HookEvent> HookChannel::try_pop() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  HookEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void HookChannel::close_sending() {
  {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
  }
  ready_.notify_all();
}

void HookChannel::close_receiving() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  events_.clear();
}

// One end of the channel, shared by the copies of a sender or a receiver; when the last copy
// goes, that side of the channel closes.
struct HookChannel::End {
  End(std::shared_ptr<HookChannel> c, void (HookChannel::*close)())
      : channel(std::move(c)), on_close(close) {}
  ~End() { (channel.get()->*on_close)(); }
  End(const End&) = delete;
  End& operator=(const End&) = delete;
  std::shared_ptr<HookChannel> channel;
  void (HookChannel::*on_close)();
};

HookSender::HookSender(std::shared_ptr<HookChannel> channel)
    : end_(std::make_shared<HookChannel::End>(std::move(channel), &HookChannel::close_sending)) {}

void HookSender::send(const HookEvent& event) const {
  end_->channel->push(event);
}

HookReceiver::HookReceiver(std::shared_ptr<HookChannel> channel)
    : end_(std::make_shared<HookChannel::End>(std::move(channel), &HookChannel::close_receiving)) {}

std::optional<HookEvent> HookReceiver::receive() const {
  return end_->channel->pop();
}
std::optional<HookEvent> HookReceiver::try_receive() const {
  return end_->channel->try_pop();
}

std::pair<HookSender, HookReceiver> make_hook_channel() {
  auto channel = std::make_shared<HookChannel>();
  return {HookSender(channel), HookReceiver(channel)};
}

bool HookSenderCell::set(HookSender sender) {
  std::lock_guard lock(mutex_);
  if (storage_) return false;
  storage_ = std::make_unique<HookSender>(std::move(sender));
  sender_.store(storage_.get());
  return true;
}

void HookSenderCell::send(const HookEvent& event) const {
  if (const HookSender* sender = sender_.load()) sender->send(event);
}

bool HookSenderCell::is_set() const {
  return sender_.load() != nullptr;
}

void HookSenderCell::reset() {
  std::lock_guard lock(mutex_);
  sender_.store(nullptr);
  storage_.reset();
}

HookEvent keyboard_hook_proc(const platform::InputEvent& event) {
  HookEvent out;
  out.time = event.time;
  out.code = event.vk;
  out.down = event.down;
  out.secure = event.secure;
  out.repeated = !event.down && event.repeated;
  if (event.down) {
    out.text = event.text;
    out.language = event.language;
  }
  return out;
}

std::optional<HookEvent> mouse_hook_proc(const platform::InputEvent& event) {
  HookEvent out;
  out.time = event.time;
  // A busy hit area (the shell is writing it) counts as a click outside the card, and so does a
  // click whose own position the desktop does not tell.
  const auto at = event.position;
  if (const auto area = app::TOAST_HIT_AREA.try_get();
      at && area && area->mode != app::HIT_INACTIVE && area->card.contains(*at)) {
    if (!event.down || event.button != platform::MouseButton::Left) return std::nullopt;
    out.code = area->mode == app::HIT_CARD_AND_IGNORE && area->ignore.contains(*at)
                   ? HINT_IGNORE_CODE
                   : HINT_FIX_CODE;
    return out;
  }
  if (!event.down) return std::nullopt;
  out.code = MOUSE_BUTTON_CODE;
  return out;
}

HookEvent foreground_event_proc(const platform::InputEvent& event) {
  HookEvent out;
  out.time = event.time;
  out.code = FOREGROUND_CODE;
  out.hwnd = event.window;
  return out;
}

std::optional<HookEvent> hook_event_for(const platform::InputEvent& event) {
  using Kind = platform::InputEvent::Kind;
  switch (event.kind) {
    case Kind::Key:
      return keyboard_hook_proc(event);
    case Kind::Foreground:
      return foreground_event_proc(event);
    case Kind::Button:
      break;
  }
  return mouse_hook_proc(event);
}

void run_hook_thread(app::App& app) {
  auto parts = app.platform.input_watch().start([](const platform::InputEvent& event) {
    if (auto hook_event = hook_event_for(event)) HOOK_SENDER.send(*hook_event);
  });
  if (!parts) {
    settings::log_line("keyboard watcher failed: " + parts.error());
    return;
  }
  if (!parts->mouse) settings::log_line("mouse watcher failed: " + parts->mouse.error());
  if (!parts->foreground) settings::log_line("foreground watcher failed");
  settings::log_line("keyboard watcher on");
}

}  // namespace qado::watch
