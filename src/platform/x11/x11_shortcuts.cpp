// System-wide shortcuts as passive key grabs on the root window, received on a thread of their own
// and handed to the handler on the main thread.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro; the platform's result type has the name

#include <atomic>
#include <mutex>
#include <thread>

#include "base/thread_name.h"
#include "platform/shortcut_text.h"
#include "platform/types.h"
#include "platform/x11/server_time.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_factories.h"
#include "platform/x11/x11_ptr.h"

namespace qado::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;
using Handler = ShortcutHandler;

struct HandlerBox {
  std::mutex mutex;
  Handler handler;
};

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts(DisplayPtr display, MainThread& main_thread)
      : display_(std::move(display)),
        main_thread_(main_thread),
        handler_(std::make_shared<HandlerBox>()),
        server_clock_(SharedServerClock::of(DisplayString(display_.get()))) {
    Display* d = display_.get();
    Bool supported = False;
    // Held keys then repeat as presses only, and the one release comes when the key is let go.
    XkbSetDetectableAutoRepeat(d, True, &supported);
    XSelectInput(d, DefaultRootWindow(d), KeyPressMask | KeyReleaseMask);
    select_raw_releases();
    XSync(d, False);
    thread_ = std::thread([this] {
      base::name_this_thread("shortcuts");
      run();
    });
  }

  ~X11Shortcuts() override {
    unregister_all();
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
  }

  Result<Combination> parse(std::string_view text) const override {
    return parse_shortcut_text(text);
  }

  Status register_combination(const Combination& combination) override {
    std::lock_guard lock(mutex_);
    for (const auto& g : grabs_)
      if (g.combination == combination) return fail("shortcut is already registered");
    Display* d = display_.get();
    KeyTable table;
    table.load(d);
    unsigned keycode = table.keycode(combination.vk);
    if (keycode == 0) return fail("no key on this keyboard for the shortcut");
    unsigned mods = x_modifiers(combination.modifiers);
    int code = 0;
    {
      ErrorTrap trap(d);
      for (unsigned variant : lock_variants())
        XGrabKey(d, static_cast<int>(keycode), mods | variant, DefaultRootWindow(d), False,
                 GrabModeAsync, GrabModeAsync);
      code = trap.error();
    }
    if (code != 0) {
      // A partial grab is no registration: give back the variants that were granted.
      ungrab(keycode, mods);
      wake();
      if (code == BadAccess) return fail("shortcut is held by another application");
      return fail("cannot register the shortcut (X error " + std::to_string(code) + ")");
    }
    grabs_.push_back({combination, keycode, mods});
    wake();
    return {};
  }

  void unregister_all() override {
    std::lock_guard lock(mutex_);
    for (const auto& g : grabs_) ungrab(g.keycode, g.mods);
    grabs_.clear();
    XSync(display_.get(), False);
    wake();
  }

  void set_handler(Handler handler) override {
    std::lock_guard lock(handler_->mutex);
    handler_->handler = std::move(handler);
  }

 private:
  struct Grab {
    Combination combination;
    unsigned keycode;
    unsigned mods;
  };

  unsigned num_lock_mask() {
    Display* d = display_.get();
    unsigned mask = 0;
    XModifierKeymapHandle map(XGetModifierMapping(d));
    if (!map) return Mod2Mask;
    KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
    for (int m = 0; m < 8; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (num_lock && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
    return mask ? mask : Mod2Mask;
  }

  // The grab is given back at each press (see on_key), after which the key's release goes to the
  // focused window; the raw release still tells when the shortcut is let go. Raw releases are
  // taken only while a shortcut is held, so other keys do not wake this thread; here it is only
  // tried whether they can be.
  void select_raw_releases() {
    Display* d = display_.get();
    int event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success)
      return;
    ErrorTrap trap(d);
    take_raw_releases(true);
    raw_releases_ = trap.error() == 0;
    take_raw_releases(false);
  }

  void take_raw_releases(bool on) {
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(mask, XI_RawKeyRelease);
    XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(display_.get(), DefaultRootWindow(display_.get()), &em, 1);
  }

  std::vector<unsigned> lock_variants() {
    unsigned num = num_lock_mask();
    return {0u, static_cast<unsigned>(LockMask), num, LockMask | num};
  }

  static unsigned x_modifiers(std::uint32_t mods) {
    unsigned out = 0;
    if (mods & MOD_CONTROL) out |= ControlMask;
    if (mods & MOD_ALT) out |= Mod1Mask;
    if (mods & MOD_SHIFT) out |= ShiftMask;
    if (mods & MOD_SUPER) out |= Mod4Mask;
    return out;
  }

  void ungrab(unsigned keycode, unsigned mods) {
    Display* d = display_.get();
    ErrorTrap trap(d);
    for (unsigned variant : lock_variants())
      XUngrabKey(d, static_cast<int>(keycode), mods | variant, DefaultRootWindow(d));
    trap.error();
  }

  // Requests made on other threads may have read events into Xlib's queue, where poll cannot see
  // them; the wake makes the event thread look.
  void wake() { wake_.signal(); }

  void run() {
    Display* d = display_.get();
    while (!stop_) {
      wait_readable(d, NO_DEADLINE, wake_.fd());
      wake_.drain();
      if (stop_) break;
      std::lock_guard lock(mutex_);
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == KeyPress || ev.type == KeyRelease) {
          on_key(ev.xkey);
        } else if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode_ &&
                   XGetEventData(d, &ev.xcookie)) {
          if (ev.xcookie.evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
            on_release(static_cast<unsigned>(raw->detail), static_cast<std::uint32_t>(raw->time));
          }
          XFreeEventData(d, &ev.xcookie);
        }
      }
    }
  }

  void on_key(const XKeyEvent& key) {
    unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    if (key.type == KeyPress) {
      for (const auto& g : grabs_) {
        if (g.keycode == key.keycode && (key.state & relevant) == g.mods) {
          held_ = {g.combination, g.keycode};
          // A passive grab lasts until the key is released, and would take the keys the handler
          // injects meanwhile; given back now, they go to the focused window.
          if (raw_releases_) {
            // Asked for before the grab ends: a release before the ungrab comes through the
            // grab, one after it as a raw release.
            take_raw_releases(true);
            XUngrabKeyboard(display_.get(), key.time);
            XFlush(display_.get());
          }
          deliver(g.combination, ShortcutState::Pressed, static_cast<std::uint32_t>(key.time));
          return;
        }
      }
      return;
    }
    on_release(key.keycode, static_cast<std::uint32_t>(key.time));
  }

  void on_release(unsigned keycode, std::uint32_t server_time) {
    if (held_ && held_->second == keycode) {
      deliver(held_->first, ShortcutState::Released, server_time);
      held_.reset();
      if (raw_releases_) {
        take_raw_releases(false);
        XFlush(display_.get());
      }
    }
  }

  // The key event's own server time, on the input watch's scale: the main thread may take the
  // press long after it was made.
  void deliver(const Combination& combination, ShortcutState state, std::uint32_t server_time) {
    const Clock::time_point when = server_clock_->to_steady(server_time);
    main_thread_.post([box = handler_, combination, state, when] {
      Handler handler;
      {
        std::lock_guard lock(box->mutex);
        handler = box->handler;
      }
      if (handler) handler(combination, state, when);
    });
  }

  std::mutex mutex_;
  DisplayPtr display_;
  MainThread& main_thread_;
  std::shared_ptr<HandlerBox> handler_;
  std::shared_ptr<SharedServerClock> server_clock_;
  WakeFd wake_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::vector<Grab> grabs_;
  std::optional<std::pair<Combination, unsigned>> held_;
  int xi_opcode_ = -1;
  bool raw_releases_ = false;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_shortcuts(MainThread& main_thread, std::string* error) {
  DisplayPtr display = open_display(error);
  if (!display) return nullptr;
  return std::make_unique<X11Shortcuts>(std::move(display), main_thread);
}

}  // namespace qado::platform::x11
