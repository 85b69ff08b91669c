// The platform checks every implementation passes, run against the X11 layer: xterm is the other
// application's text window, xclip its clipboard, xdotool the user's hands and wmctrl its window
// manager requests, all on one private display with the US and Arabic layouts.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "contract/harness.h"
#include "platform/linux/image_formats.h"
#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace qado::contract {
namespace {

using namespace std::chrono_literals;
using qado::testing::XvfbSession;
namespace x11 = platform::x11;
namespace vk = platform::vk;

// The display outlives every harness: starting Xvfb and openbox per test would dominate the run.
[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.layouts = {"us", "ara"}});

// GTK is set up only for the suites that need it (tray, application, web windows), so the others
// run as before against a display without a toolkit in this process.
void need_toolkit() {
  static const bool ready = x11::init_toolkit();
  EXPECT_TRUE(ready) << "GTK could not be set up";
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The X keysym name xdotool presses for a virtual key the tests use.
std::string keysym_name(std::uint16_t code) {
  if (code >= vk::KEY_A && code <= vk::KEY_Z) return std::string(1, char('a' + (code - vk::KEY_A)));
  if (code >= vk::KEY_0 && code <= vk::KEY_0 + 9)
    return std::string(1, char('0' + (code - vk::KEY_0)));
  switch (code) {
    case vk::LSHIFT:
      return "Shift_L";
    case vk::RSHIFT:
      return "Shift_R";
    case vk::LCONTROL:
      return "Control_L";
    case vk::RCONTROL:
      return "Control_R";
    case vk::LMENU:
      return "Alt_L";
    case vk::RMENU:
      return "Alt_R";
    case vk::LWIN:
      return "Super_L";
    case vk::SPACE:
      return "space";
    default:
      ADD_FAILURE() << "no keysym for virtual key " << code;
      return "";
  }
}

// The page every contract window shows: it reports what reaches it and makes the calls it is asked
// to make through the bridge, as the program's pages do. Its label is its file name.
constexpr const char* CONTRACT_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>contract</title></head>
<body><script type="module" src="contract.js"></script></body></html>)";
constexpr const char* CONTRACT_SCRIPT = R"(
const bridge = window.webkit.messageHandlers.qado;
const label = location.pathname.replace(/^\//, "").replace(/\.html$/, "");
window.__qado_event = async (name, payloadJson) => {
  const payload = JSON.parse(payloadJson);
  if (name !== "contract-call") {
    bridge.postMessage({ cmd: "contract-event", args: { label, name, payload } });
    return;
  }
  if (payload.label !== label) return;
  let result;
  try {
    result = JSON.parse(await bridge.postMessage({ cmd: payload.command, args: payload.args }));
  } catch (error) {
    result = { thrown: String(error) };
  }
  bridge.postMessage({ cmd: "contract-result", args: { label, id: payload.id, result } });
};
// Said again until it is taken, so a message lost while the view was still starting up does not
// leave the harness waiting.
const announce = () => bridge.postMessage({ cmd: "contract-ready", args: { label } });
const again = setInterval(announce, 250);
announce().then(() => clearInterval(again));
)";

// What the contract pages reported, shared with the handlers (which may outlive a harness).
struct PageReports {
  std::mutex mutex;
  std::set<std::string> ready;
  std::map<std::string, std::vector<PageEvent>> events;
  std::map<int, nlohmann::json> results;
};

// "Ctrl+Alt+K" as xdotool writes it ("ctrl+alt+k").
std::string xdotool_chord(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

class X11Harness final : public Harness {
 public:
  X11Harness() : session_(qado::testing::display()), main_(x11::make_main_thread()) {
    std::string error;
    desktop_ = x11::make_desktop(&error);
    clipboard_ = x11::make_clipboard(&error);
    input_ = x11::make_input(&error);
    shortcuts_ = x11::make_shortcuts(*main_, &error);
    EXPECT_TRUE(desktop_ && clipboard_ && input_.injector && input_.watch && shortcuts_) << error;
  }

  ~X11Harness() override {
    application_.reset();
    web_.reset();
    tray_.reset();
    shortcuts_.reset();
    other_shortcuts_.reset();
    // Tasks the services posted to the main loop run before the services' owner goes away.
    x11::run_pending_events();
    for (pid_t pid : windows_) session_.stop(pid);
    for (const auto& file : files_) std::remove(file.c_str());
  }

  platform::MainThread& main_thread() override { return *main_; }
  platform::Clipboard& clipboard() override { return *clipboard_; }
  platform::KeyboardInjector& injector() override { return *input_.injector; }
  platform::InputWatch& input_watch() override { return *input_.watch; }
  platform::GlobalShortcuts& shortcuts() override { return *shortcuts_; }
  platform::Desktop& desktop() override { return *desktop_; }
  platform::Tray& tray() override {
    need_toolkit();
    if (!tray_) tray_ = x11::make_tray(*main_);
    return *tray_;
  }
  platform::WebWindows& web_windows() override {
    need_toolkit();
    if (!web_) {
      // The contract pages open no links; the desktop's launcher stands by all the same.
      launcher_ = x11::make_launcher();
      web_ = x11::make_web_windows(*main_, *launcher_);
    }
    return *web_;
  }
  // On a session bus of the display's own, so that a second launch finds the first.
  platform::Application& application() override {
    if (!application_) {
      need_toolkit();
      use_private_bus();
      application_ = x11::make_application(*main_);
    }
    return *application_;
  }
  int launch_again(const std::string& app_id, const std::vector<std::string>& args,
                   const std::string& folder) override {
    std::vector<std::string> argv{QADO_SECOND_INSTANCE, app_id, folder};
    argv.insert(argv.end(), args.begin(), args.end());
    return session_.run(argv, 20s).exit_code;
  }

  void idle() override { x11::run_pending_events(); }

  platform::WindowId open_text_window(const std::string& title) override {
    const std::string file = temp_path(title);
    // Without canonical mode cat gets each character as it is typed, not at the end of a line.
    windows_.push_back(session_.spawn(
        {"xterm", "-u8", "-T", title, "-e", "sh", "-c", "stty -icanon -echo; cat > " + file},
        {"LC_ALL=C.UTF-8"}));
    const auto window = session_.wait_for_window("^" + title + "$");
    EXPECT_TRUE(window.has_value()) << title;
    if (!window) return platform::NO_WINDOW;
    EXPECT_TRUE(qado::testing::wait_until([&] { return access(file.c_str(), F_OK) == 0; }));
    session_.run({"xdotool", "windowactivate", "--sync", std::to_string(*window)});
    files_by_window_.emplace_back(*window, file);
    return *window;
  }

  std::string window_text(platform::WindowId window) override {
    for (const auto& [id, file] : files_by_window_) {
      if (id == window) return read_whole(file);
    }
    return "";
  }

  std::string text_window_process() override { return "xterm"; }

  void set_fullscreen(platform::WindowId window, bool fullscreen) override {
    EXPECT_EQ(session_
                  .run({"wmctrl", "-i", "-r", std::to_string(window), "-b",
                        fullscreen ? "add,fullscreen" : "remove,fullscreen"})
                  .exit_code,
              0);
  }

  void other_app_set_clipboard_text(const std::string& text) override {
    xclip_serve(text, "UTF8_STRING");
  }
  std::optional<std::string> other_app_clipboard_text() override {
    return xclip_get("UTF8_STRING");
  }

  void other_app_set_clipboard_image(const platform::RgbaImage& image) override {
    const auto png = x11::encode_png(image);
    ASSERT_TRUE(png.has_value());
    xclip_serve(std::string(png->begin(), png->end()), "image/png");
  }
  std::optional<platform::RgbaImage> other_app_clipboard_image() override {
    const auto png = xclip_get("image/png");
    if (!png) return std::nullopt;
    return x11::decode_png({reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
  }

  bool other_app_sees_history_exclusion() override {
    const auto targets = xclip_get("TARGETS");
    return targets && targets->find("x-kde-passwordManagerHint") != std::string::npos &&
           xclip_get("x-kde-passwordManagerHint") == "secret";
  }

  void other_app_set_clipboard_form(const std::string& name, const std::string& data) override {
    xclip_serve(data, name);
  }
  std::optional<std::string> other_app_clipboard_form(const std::string& name) override {
    return xclip_get(name);
  }
  void other_app_select(const std::string& text) override {
    const std::string file = temp_path("primary");
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(session_.run({"sh", "-c", "xclip -selection primary -i " + file + " >/dev/null 2>&1"})
                  .exit_code,
              0);
  }

  // Another instance of the shortcut service has an X connection of its own: to the server it is
  // another client.
  bool other_app_holds_shortcut(const std::string& text) override {
    if (!other_shortcuts_) other_shortcuts_ = x11::make_shortcuts(*main_);
    if (!other_shortcuts_) return false;
    const auto parsed = other_shortcuts_->parse(text);
    return parsed && other_shortcuts_->register_combination(*parsed).ok();
  }

  void user_key(std::uint16_t code, bool down) override {
    EXPECT_EQ(session_.run({"xdotool", down ? "keydown" : "keyup", keysym_name(code)}).exit_code,
              0);
  }
  void user_presses_shortcut(const std::string& text) override {
    EXPECT_EQ(session_.run({"xdotool", "key", xdotool_chord(text)}).exit_code, 0);
  }

  // The program's commands reach the program's handler; the pages' reports stay here.
  platform::WebHandlers page_handlers(platform::WebHandlers program) override {
    platform::WebHandlers handlers = program;
    if (program.scheme) {
      handlers.scheme = [](std::string_view path) {
        const bool script = path.ends_with(".js");
        const std::string body = script ? CONTRACT_SCRIPT : CONTRACT_PAGE;
        return platform::SchemeResponse{
            {body.begin(), body.end()}, script ? "text/javascript" : "text/html", {}};
      };
    }
    handlers.command = [reports = reports_, command = std::move(program.command)](
                           const platform::PageCall& call, platform::PageReply reply) {
      if (!call.command.starts_with("contract-")) {
        if (command) command(call, std::move(reply));
        return;
      }
      reply(true, "null");
      const auto args = nlohmann::json::parse(call.args_json);
      const std::string label = args.value("label", "");
      std::lock_guard lock(reports->mutex);
      if (call.command == "contract-ready") reports->ready.insert(label);
      if (call.command == "contract-event") {
        reports->events[label].push_back({args["name"], args["payload"].dump()});
      }
      if (call.command == "contract-result") reports->results[args["id"]] = args["result"];
    };
    return handlers;
  }

  bool pages_loaded(const std::vector<std::string>& labels) override {
    const bool loaded = eventually(
        *this,
        [&] {
          std::lock_guard lock(reports_->mutex);
          return std::all_of(labels.begin(), labels.end(),
                             [&](const auto& l) { return reports_->ready.count(l) > 0; });
        },
        20s);
    if (!loaded) {
      std::lock_guard lock(reports_->mutex);
      for (const auto& l : reports_->ready) ADD_FAILURE() << "loaded: " << l;
    }
    return loaded;
  }

  std::optional<PageAnswer> page_calls(const std::string& label, const std::string& command,
                                       const std::string& args_json) override {
    const int id = ++calls_;
    const nlohmann::json request{{"label", label},
                                 {"id", id},
                                 {"command", command},
                                 {"args", nlohmann::json::parse(args_json)}};
    if (!web_windows().emit("contract-call", request.dump())) return std::nullopt;
    nlohmann::json result;
    const bool answered = eventually(
        *this,
        [&] {
          std::lock_guard lock(reports_->mutex);
          const auto it = reports_->results.find(id);
          if (it == reports_->results.end()) return false;
          result = it->second;
          return true;
        },
        10s);
    if (!answered || !result.contains("ok")) return std::nullopt;
    if (result["ok"] == true)
      return PageAnswer{true, result.value("value", nlohmann::json()).dump()};
    return PageAnswer{false, result.value("error", "")};
  }

  std::vector<PageEvent> page_events(const std::string& label) override {
    std::lock_guard lock(reports_->mutex);
    return reports_->events[label];
  }

 private:
  std::string temp_path(const std::string& name) {
    std::string path = ::testing::TempDir() + "/contract-" + name + "-" + std::to_string(getpid()) +
                       "-" + std::to_string(files_.size());
    std::remove(path.c_str());
    files_.push_back(path);
    return path;
  }

  // xclip stays behind to serve the content until another client owns the clipboard; with its
  // output going nowhere, run() returns once it has taken ownership.
  void xclip_serve(const std::string& content, const std::string& target) {
    const std::string file = temp_path("clip");
    std::ofstream(file, std::ios::binary) << content;
    EXPECT_EQ(
        session_
            .run({"sh", "-c",
                  "xclip -selection clipboard -t " + target + " -i " + file + " >/dev/null 2>&1"})
            .exit_code,
        0);
  }
  std::optional<std::string> xclip_get(const std::string& target) {
    auto r = session_.run({"xclip", "-selection", "clipboard", "-o", "-t", target}, 10s);
    if (r.exit_code != 0) return std::nullopt;
    return r.out;
  }

  XvfbSession& session_;
  std::unique_ptr<platform::MainThread> main_;
  std::unique_ptr<platform::Desktop> desktop_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  x11::InputServices input_;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts_;
  std::unique_ptr<platform::GlobalShortcuts> other_shortcuts_;
  // One bus for the program: the process keeps its first session-bus connection.
  void use_private_bus() {
    static const std::string address = [this] {
      const std::string socket = temp_path("bus");
      session_.spawn(
          {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
      EXPECT_TRUE(qado::testing::wait_until([&] { return access(socket.c_str(), F_OK) == 0; }))
          << "no session bus";
      return "unix:path=" + socket;
    }();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  std::unique_ptr<platform::Application> application_;
  std::unique_ptr<platform::Tray> tray_;
  std::unique_ptr<platform::Launcher> launcher_;
  std::unique_ptr<platform::WebWindows> web_;
  std::shared_ptr<PageReports> reports_ = std::make_shared<PageReports>();
  int calls_ = 0;
  std::vector<pid_t> windows_;
  std::vector<std::pair<platform::WindowId, std::string>> files_by_window_;
  std::vector<std::string> files_;
};

const HarnessParam X11{"x11", []() -> std::unique_ptr<Harness> {
                         const auto* session = qado::testing::XvfbEnvironment::session();
                         if (!session || !session->ok()) return nullptr;
                         return std::make_unique<X11Harness>();
                       }};

}  // namespace

INSTANTIATE_TEST_SUITE_P(X11, MainThreadContract, ::testing::Values(X11), harness_name);
INSTANTIATE_TEST_SUITE_P(X11, ClipboardContract, ::testing::Values(X11), harness_name);
INSTANTIATE_TEST_SUITE_P(X11, InputContract, ::testing::Values(X11), harness_name);
INSTANTIATE_TEST_SUITE_P(X11, ShortcutsContract, ::testing::Values(X11), harness_name);
INSTANTIATE_TEST_SUITE_P(X11, DesktopContract, ::testing::Values(X11), harness_name);
INSTANTIATE_TEST_SUITE_P(X11, TrayContract, ::testing::Values(X11), harness_name);
INSTANTIATE_TEST_SUITE_P(X11, ApplicationContract, ::testing::Values(X11), harness_name);
#if !defined(__SANITIZE_THREAD__)
// WebKit's own threads are not built for ThreadSanitizer: its builds leave the web views out.
INSTANTIATE_TEST_SUITE_P(X11, WebWindowsContract, ::testing::Values(X11), harness_name);
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WebWindowsContract);
#endif

}  // namespace qado::contract
