#pragma once
// What the user does outside the program, as events on one unbounded channel: the desktop's input
// watch sends, the keyboard watcher receives. The sending side only stamps and forwards; all
// interpretation happens on the watcher's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "platform/input_watch.h"
#include "platform/types.h"

namespace qado::watch {

// Codes that are not virtual keys. Keys never arrive as code 1, so a mouse press stays apart.
inline constexpr std::uint32_t MOUSE_BUTTON_CODE = 1;
inline constexpr std::uint32_t HINT_FIX_CODE = 0x1000;
inline constexpr std::uint32_t HINT_IGNORE_CODE = 0x1001;
inline constexpr std::uint32_t FOREGROUND_CODE = 0x1002;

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

class HookChannel {
 public:
  struct End;
  void push(const HookEvent& event);
  std::optional<HookEvent> pop();
  std::optional<HookEvent> try_pop();
  void close_sending();
  void close_receiving();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HookEvent> events_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
};

// A sending end. Copies share one registration: the channel closes once the last copy is gone.
class HookSender {
 public:
  explicit HookSender(std::shared_ptr<HookChannel> channel);
  // Never blocks; dropped once the receiver is gone.
  void send(const HookEvent& event) const;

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
  void send(const HookEvent& event) const;
  bool is_set() const;
  void reset();  // tests only

 private:
  std::mutex mutex_;  // serialises set and reset only; sending takes no lock
  std::unique_ptr<HookSender> storage_;
  std::atomic<const HookSender*> sender_{nullptr};
};
extern HookSenderCell HOOK_SENDER;

// What one event of the desktop's input watch becomes on the channel; none when nothing is sent.
// A button on the card of an actionable notice is the hint's click (left press only; the desktop
// keeps such clicks from the window below); the hit area is only tried, never waited for.
std::optional<HookEvent> hook_event_for(const platform::InputEvent& event);
// Its three parts, by kind of event: they only stamp and forward.
HookEvent keyboard_hook_proc(const platform::InputEvent& event);
std::optional<HookEvent> mouse_hook_proc(const platform::InputEvent& event);
HookEvent foreground_event_proc(const platform::InputEvent& event);

// The thread bodies the setup step starts: the keyboard watcher reads the channel until every
// sender is gone; the hook thread starts the desktop's input watch, which sends through
// HOOK_SENDER, and returns.
void run_key_watcher(HookReceiver receiver, app::App& app);
void run_hook_thread(app::App& app);

}  // namespace qado::watch
