#pragma once
// What the user does outside the program, as events on one unbounded channel: the input watch
// sends, the keyboard watcher receives.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/types.h"
#include "shell/app.h"

namespace qado::watch {

// Codes that are not virtual keys.
inline constexpr std::uint32_t MOUSE_BUTTON_CODE = 1;
inline constexpr std::uint32_t HINT_FIX_CODE = 0x1000;
inline constexpr std::uint32_t HINT_IGNORE_CODE = 0x1001;
inline constexpr std::uint32_t FOREGROUND_CODE = 0x1002;

struct HookEvent {
  std::chrono::steady_clock::time_point time;
  platform::WindowId hwnd = platform::NO_WINDOW;  // FOREGROUND_CODE only
  std::uint32_t code = 0;
  bool down = true;
};

class HookChannel;

class HookSender {
 public:
  explicit HookSender(std::shared_ptr<HookChannel> channel) : channel_(std::move(channel)) {}
  void send(const HookEvent& event) const;

 private:
  std::shared_ptr<HookChannel> channel_;
};

class HookReceiver {
 public:
  explicit HookReceiver(std::shared_ptr<HookChannel> channel) : channel_(std::move(channel)) {}
  // Blocks until an event arrives.
  HookEvent receive() const;
  // An event when one is waiting.
  std::optional<HookEvent> try_receive() const;

 private:
  std::shared_ptr<HookChannel> channel_;
};

class HookChannel {
 public:
  void push(const HookEvent& event);
  HookEvent pop();
  std::optional<HookEvent> try_pop();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HookEvent> events_;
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

// The thread bodies the setup step starts: the keyboard watcher reads the channel; the hook thread
// starts the desktop's input watch, which sends through HOOK_SENDER.
void run_key_watcher(HookReceiver receiver, shell::App& app);
void run_hook_thread(shell::App& app);

}  // namespace qado::watch
