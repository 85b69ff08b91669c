#pragma once
// What the user does outside the program, as events on one unbounded channel: the desktop's input
// watch sends, the keyboard watcher receives. The sending side only stamps and forwards; all
// interpretation happens on the watcher's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace qado::app {

struct HookEvent {
  // When the event happened, as the desktop stamped it (not when it was read).
  std::chrono::steady_clock::time_point time;
  platform::WindowId hwnd = platform::NO_WINDOW;  // FOREGROUND_CODE only
  std::uint32_t code = 0;
  bool down = true;
  // Key presses: what the desktop's layout put on screen for the key (UTF-8, may be empty), and
  // the language of the layout at that key (0 when unknown).
  std::string text{};
  int language = 0;
  // Keys: typed where nothing may be kept or shown (a password field, another client's grab).
  bool secure = false;
  // Key releases: the key was held past the autorepeat delay; its repeats went uncounted.
  bool repeated = false;
};

// Receiving takes every event waiting at once and hands them out one by one, so that a burst costs
// the sending side one wake of the receiver and the two sides one meeting on the shared lock per
// batch rather than per event. The two sides trade buffers that keep their room, so a steady flow
// of events allocates nothing. One thread receives at a time (another waits for it).
class HookChannel {
 public:
  struct End;
  void push(HookEvent event);
  std::optional<HookEvent> pop();
  std::optional<HookEvent> try_pop();
  void close_sending();
  void close_receiving();

 private:
  std::optional<HookEvent> take_one();  // from taken_, under taken_mutex_
  void recycle_taken();                 // empties taken_ for the next batch, under taken_mutex_
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<HookEvent> events_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
  // Taken before mutex_ when both are held.
  std::mutex taken_mutex_;
  std::vector<HookEvent> taken_;  // received from events_; those from next_ on not yet handed out
  std::size_t next_ = 0;
};

// A sending end. Copies share one registration: the channel closes once the last copy is gone.
class HookSender {
 public:
  explicit HookSender(std::shared_ptr<HookChannel> channel);
  // Never blocks; dropped once the receiver is gone.
  void send(HookEvent event) const;

 private:
  std::shared_ptr<HookChannel::End> end_;
};

// The receiving end. Copies share one registration: once the last copy is gone, sends are dropped.
class HookReceiver {
 public:
  explicit HookReceiver(std::shared_ptr<HookChannel> channel);
  // Blocks until an event arrives; none once every sender is gone and nothing is left.
  std::optional<HookEvent> receive() const;
  // An event when one is waiting.
  std::optional<HookEvent> try_receive() const;

 private:
  std::shared_ptr<HookChannel::End> end_;
};

std::pair<HookSender, HookReceiver> make_hook_channel();

// Holds the sending end once it is set; never cleared (except by tests).
class HookSenderCell {
 public:
  // False, leaving the cell as it was, when it was already set.
  bool set(HookSender sender);
  // Sends when the cell is set; nothing otherwise.
  void send(HookEvent event) const;
  bool is_set() const;
  // Closes the channel; only once nothing can send any more (the input watch has stopped).
  void reset();

 private:
  std::mutex mutex_;  // serialises set and reset only; sending takes no lock
  std::unique_ptr<HookSender> storage_;
  std::atomic<const HookSender*> sender_{nullptr};
};

}  // namespace qado::app
