#include "app/hook_channel.h"

namespace qado::app {

namespace {
// A buffer kept for the next batch keeps at most this much room; a backlog beyond it is not held
// on to once it has been handed out.
constexpr std::size_t KEPT_ROOM = 1024;
}  // namespace

void HookChannel::push(HookEvent event) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return;
    was_empty = events_.empty();
    events_.push_back(std::move(event));
  }
  // The receiver waits only on an empty queue, and the push that ended it being empty wakes it.
  if (was_empty) ready_.notify_one();
}

std::optional<HookEvent> HookChannel::take_one() {
  if (next_ == taken_.size()) return std::nullopt;
  return std::move(taken_[next_++]);
}

std::optional<HookEvent> HookChannel::pop() {
  std::lock_guard taken(taken_mutex_);
  if (next_ == taken_.size()) {
    recycle_taken();
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !events_.empty() || senders_gone_; });
    taken_.swap(events_);
  }
  return take_one();
}

std::optional<HookEvent> HookChannel::try_pop() {
  std::lock_guard taken(taken_mutex_);
  if (next_ == taken_.size()) {
    recycle_taken();
    std::lock_guard lock(mutex_);
    taken_.swap(events_);
  }
  return take_one();
}

void HookChannel::recycle_taken() {
  taken_.clear();
  next_ = 0;
  if (taken_.capacity() > KEPT_ROOM) std::vector<HookEvent>().swap(taken_);
}

void HookChannel::close_sending() {
  {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
  }
  ready_.notify_all();
}

void HookChannel::close_receiving() {
  std::lock_guard taken(taken_mutex_);
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  events_.clear();
  taken_.clear();
  next_ = 0;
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

void HookSender::send(HookEvent event) const {
  end_->channel->push(std::move(event));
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

void HookSenderCell::send(HookEvent event) const {
  if (const HookSender* sender = sender_.load()) sender->send(std::move(event));
}

bool HookSenderCell::is_set() const {
  return sender_.load() != nullptr;
}

void HookSenderCell::reset() {
  std::lock_guard lock(mutex_);
  sender_.store(nullptr);
  storage_.reset();
}

}  // namespace qado::app
