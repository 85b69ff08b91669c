#include "watch/hook_channel.h"

#include "settings/log.h"

namespace qado::watch {

HookSenderCell HOOK_SENDER;

void HookChannel::push(const HookEvent& event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  ready_.notify_one();
}

HookEvent HookChannel::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !events_.empty(); });
  HookEvent event = events_.front();
  events_.pop_front();
  return event;
}

std::optional<HookEvent> HookChannel::try_pop() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  HookEvent event = events_.front();
  events_.pop_front();
  return event;
}

void HookSender::send(const HookEvent& event) const {
  channel_->push(event);
}
HookEvent HookReceiver::receive() const {
  return channel_->pop();
}
std::optional<HookEvent> HookReceiver::try_receive() const {
  return channel_->try_pop();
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

// Until the keyboard watcher exists, its thread only drains the channel.
void run_key_watcher(HookReceiver receiver, shell::App&) {
  for (;;) (void)receiver.receive();
}

// Until the watchers exist there is nothing to send events to, so the input watch is not started.
void run_hook_thread(shell::App&) {
  settings::log_line("input watch not started: typing hints and double Shift are not available");
}

}  // namespace qado::watch
