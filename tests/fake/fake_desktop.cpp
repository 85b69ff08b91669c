#include "fake/fake_desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/shortcut_text.h"

namespace qado::fake {

using namespace qado::platform;

namespace {

std::string hex(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string describe(const Combination& c) {
  return "mods=" + hex(c.modifiers) + " vk=" + hex(c.vk);
}

std::string lower_ascii(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

// The generic modifier key and its left and right variants.
struct ModifierKeys {
  std::uint16_t generic, left, right;
};
constexpr ModifierKeys MODIFIER_KEYS[] = {{vk::SHIFT, vk::LSHIFT, vk::RSHIFT},
                                          {vk::CONTROL, vk::LCONTROL, vk::RCONTROL},
                                          {vk::MENU, vk::LMENU, vk::RMENU}};

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Runs the task on the main thread and hands back its result (a default value when the main thread
// has stopped).
template <class F>
auto on_main(FakeMainThread& main, F&& task) {
  decltype(task()) result{};
  main.invoke([&] { result = task(); });
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The services, thin views over the desktop's state.

class FakeDesktop::DesktopImpl final : public Desktop {
 public:
  explicit DesktopImpl(FakeDesktop& d) : d_(d) {}
  WindowId foreground_window() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.foreground_window");
    return d_.foreground_;
  }
  std::optional<std::string> window_process_name(WindowId window) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.window_process_name " + hex(window));
    const Window* w = d_.window_locked(window);
    if (w == nullptr || !w->spec.process) return std::nullopt;
    return lower_ascii(*w->spec.process);
  }
  std::vector<WindowId> visible_titled_windows() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.visible_titled_windows");
    std::vector<WindowId> out;
    for (WindowId id : d_.window_order_) {
      const Window& w = d_.windows_.at(id);
      if (w.spec.visible && !w.spec.title.empty()) out.push_back(id);
    }
    return out;
  }
  std::optional<int> window_layout_language(WindowId window) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.window_layout_language " + hex(window));
    const Window* w = d_.window_locked(window);
    if (w == nullptr) return std::nullopt;
    for (const auto& layout : d_.layouts_) {
      if (layout.id == w->layout) return layout.language;
    }
    return std::nullopt;
  }
  std::vector<KeyboardLayout> installed_layouts() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.installed_layouts");
    return d_.layouts_;
  }
  void request_layout(WindowId window, std::uint64_t layout_id) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.request_layout " + hex(window) + " " + hex(layout_id));
    d_.layout_requests_.emplace_back(window, layout_id);
    Window* w = d_.window_locked(window);
    const bool installed = std::any_of(d_.layouts_.begin(), d_.layouts_.end(),
                                       [&](const auto& l) { return l.id == layout_id; });
    if (w != nullptr && installed && !w->spec.ignores_layout_requests) w->layout = layout_id;
  }
  std::optional<bool> fullscreen_in_front() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.fullscreen_in_front");
    if (d_.fullscreen_unreadable_) return std::nullopt;
    const Window* w = d_.window_locked(d_.foreground_);
    return w != nullptr && w->spec.fullscreen;
  }
  std::optional<MonitorArea> monitor_of_window(WindowId window) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("desktop.monitor_of_window " + hex(window));
    if (d_.monitors_.empty()) return std::nullopt;
    const Window* w = d_.window_locked(window);
    if (w != nullptr && w->spec.monitor < d_.monitors_.size()) return d_.monitors_[w->spec.monitor];
    return d_.monitors_.front();
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::InjectorImpl final : public KeyboardInjector {
 public:
  explicit InjectorImpl(FakeDesktop& d) : d_(d) {}
  InjectResult inject(std::span<const KeyInput> batch) override {
    std::lock_guard lock(d_.mutex_);
    d_.batches_.emplace_back(batch.begin(), batch.end());
    const std::size_t n = std::min(batch.size(), d_.injection_limit_.value_or(batch.size()));
    d_.log("injector.inject " + std::to_string(n) + "/" + std::to_string(batch.size()));
    d_.land_due_copies_locked();
    for (std::size_t i = 0; i < n; ++i) d_.act_on_key_locked(batch[i]);
    return InjectResult{n, n < batch.size() ? d_.injection_error_ : std::string()};
  }
  bool is_key_down(std::uint16_t vk) override {
    std::lock_guard lock(d_.mutex_);
    return d_.key_down_locked(vk);
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::ClipboardImpl final : public Clipboard {
 public:
  explicit ClipboardImpl(FakeDesktop& d) : d_(d) {}
  std::uint64_t sequence_number() override {
    std::lock_guard lock(d_.mutex_);
    d_.land_due_copies_locked();
    return d_.clip_sequence_;
  }
  std::optional<std::string> read_text() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("clipboard.read_text");
    d_.land_due_copies_locked();
    if (d_.clip_unreadable_ || d_.clip_.kind != ClipboardWrite::Kind::Text) return std::nullopt;
    return d_.clip_.text;
  }
  std::optional<RgbaImage> read_image() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("clipboard.read_image");
    d_.land_due_copies_locked();
    if (d_.clip_unreadable_ || d_.clip_.kind != ClipboardWrite::Kind::Image) return std::nullopt;
    return d_.clip_.image;
  }
  bool write_text(std::string_view text, bool exclude_from_history) override {
    std::lock_guard lock(d_.mutex_);
    d_.log(std::string("clipboard.write_text") + (exclude_from_history ? " excluded" : ""));
    if (d_.clip_write_fails_) return false;
    d_.set_clip_locked(
        Clip{ClipboardWrite::Kind::Text, std::string(text), {}, exclude_from_history}, true);
    return true;
  }
  bool write_image(const RgbaImage& image) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("clipboard.write_image " + std::to_string(image.width) + "x" +
           std::to_string(image.height));
    if (d_.clip_write_fails_) return false;
    d_.set_clip_locked(Clip{ClipboardWrite::Kind::Image, {}, image, false}, true);
    return true;
  }
  bool clear() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("clipboard.clear");
    if (d_.clip_write_fails_) return false;
    d_.set_clip_locked(Clip{}, true);
    return true;
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::WatchImpl final : public InputWatch {
 public:
  explicit WatchImpl(FakeDesktop& d) : d_(d) {}
  InputWatchStatus start(std::function<void(const InputEvent&)> sink) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("watch.start");
    if (d_.sink_) return InputWatchStatus{"already started", "already started", "already started"};
    if (d_.watch_failures_.keyboard_error.empty()) d_.sink_ = std::move(sink);
    return d_.watch_failures_;
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::ShortcutsImpl final : public GlobalShortcuts {
 public:
  explicit ShortcutsImpl(FakeDesktop& d) : d_(d) {}
  ParsedShortcut parse(std::string_view text) const override { return parse_shortcut_text(text); }
  std::optional<std::string> register_combination(const Combination& combination) override {
    return on_main(d_.main_, [&]() -> std::optional<std::string> {
      std::lock_guard lock(d_.mutex_);
      d_.log("shortcuts.register " + describe(combination));
      const auto has = [&](const std::vector<Combination>& list) {
        return std::find(list.begin(), list.end(), combination) != list.end();
      };
      if (has(d_.registered_)) return "already registered by this process";
      if (has(d_.held_by_others_)) return "held by another application";
      d_.registered_.push_back(combination);
      return std::nullopt;
    });
  }
  void unregister_all() override {
    d_.main_.invoke([&] {
      std::lock_guard lock(d_.mutex_);
      d_.log("shortcuts.unregister_all");
      d_.registered_.clear();
    });
  }
  void set_handler(std::function<void(const Combination&, ShortcutState)> handler) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("shortcuts.set_handler");
    d_.shortcut_handler_ = std::move(handler);
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::WebImpl final : public WebWindows {
 public:
  explicit WebImpl(FakeDesktop& d) : d_(d) {}
  std::optional<std::string> create(const std::vector<WebWindowSpec>& windows, WebHandlers handlers,
                                    const std::optional<RgbaImage>& icon) override {
    return on_main(d_.main_, [&]() -> std::optional<std::string> {
      std::lock_guard lock(d_.mutex_);
      d_.log(std::string("web.create ") + std::to_string(windows.size()) +
             (icon ? " icon" : " no-icon"));
      if (d_.web_create_failure_) return d_.web_create_failure_;
      if (d_.web_handlers_) return "web windows already created";
      for (const auto& spec : windows) d_.web_windows_[spec.label].spec = spec;
      d_.web_handlers_ = std::move(handlers);
      return std::nullopt;
    });
  }
  bool exists(std::string_view label) override {
    std::lock_guard lock(d_.mutex_);
    return d_.web_windows_.find(label) != d_.web_windows_.end();
  }
  bool show(std::string_view label) override {
    return change("show", label, [&](WebWindowState& w) {
      w.visible = true;
      w.minimized = false;
      if (!w.spec.popup && w.spec.focus_on_show) focus(w);
    });
  }
  bool hide(std::string_view label) override {
    return change("hide", label, [](WebWindowState& w) { w.visible = w.focused = false; });
  }
  bool unminimize(std::string_view label) override {
    return change("unminimize", label, [](WebWindowState& w) { w.minimized = false; });
  }
  bool set_focus(std::string_view label) override {
    return change("set_focus", label, [&](WebWindowState& w) { focus(w); });
  }
  bool move_to(std::string_view label, Point physical) override {
    return change("move_to", label, [&](WebWindowState& w) { w.position = physical; });
  }
  std::optional<Point> outer_position(std::string_view label) override {
    return read(label, [](const WebWindowState& w) { return w.position; });
  }
  std::optional<Size> outer_size(std::string_view label) override {
    return read(label, [](const WebWindowState& w) {
      return Size{static_cast<std::int32_t>(w.spec.size.width * w.scale),
                  static_cast<std::int32_t>(w.spec.size.height * w.scale)};
    });
  }
  std::optional<double> scale_factor(std::string_view label) override {
    return read(label, [](const WebWindowState& w) { return w.scale; });
  }
  bool set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return change("set_ignore_cursor_events", label,
                  [&](WebWindowState& w) { w.ignore_cursor = ignore; });
  }
  bool set_input_region(std::string_view label, std::optional<Rect> region) override {
    return change("set_input_region", label, [&](WebWindowState& w) { w.input_region = region; });
  }
  bool set_theme(std::string_view label, std::optional<std::string> theme) override {
    return change("set_theme", label, [&](WebWindowState& w) { w.theme = theme; });
  }
  bool emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("web.emit " + std::string(event));
    d_.emitted_.push_back(EmittedEvent{std::string(event), std::string(payload_json)});
    return d_.web_handlers_.has_value();
  }

 private:
  void focus(WebWindowState& target) {
    for (auto& [label, w] : d_.web_windows_) w.focused = false;
    target.focused = true;
  }
  template <class F>
  bool change(std::string_view op, std::string_view label, F&& apply) {
    return on_main(d_.main_, [&] {
      std::lock_guard lock(d_.mutex_);
      d_.log("web." + std::string(op) + " " + std::string(label));
      const auto it = d_.web_windows_.find(label);
      if (it == d_.web_windows_.end()) return false;
      apply(it->second);
      return true;
    });
  }
  template <class F>
  auto read(std::string_view label, F&& get) -> std::optional<decltype(get(WebWindowState{}))> {
    std::lock_guard lock(d_.mutex_);
    const auto it = d_.web_windows_.find(label);
    if (it == d_.web_windows_.end()) return std::nullopt;
    return get(it->second);
  }

  FakeDesktop& d_;
};

class FakeDesktop::TrayImpl final : public Tray {
 public:
  explicit TrayImpl(FakeDesktop& d) : d_(d) {}
  std::optional<std::string> create(std::string_view id, const RgbaImage& icon,
                                    std::string_view tooltip, const std::vector<MenuItem>& menu,
                                    std::function<void(std::string_view item_id)> on_menu,
                                    std::function<void(const TrayIconEvent&)> on_icon) override {
    return on_main(d_.main_, [&]() -> std::optional<std::string> {
      std::lock_guard lock(d_.mutex_);
      d_.log("tray.create " + std::string(id));
      if (d_.tray_failure_) return d_.tray_failure_;
      if (d_.tray_) return "tray icon already created";
      d_.tray_ = TrayState{std::string(id), icon, std::string(tooltip), menu};
      d_.tray_on_menu_ = std::move(on_menu);
      d_.tray_on_icon_ = std::move(on_icon);
      return std::nullopt;
    });
  }
  bool exists(std::string_view id) override {
    std::lock_guard lock(d_.mutex_);
    return d_.tray_ && d_.tray_->id == id;
  }
  std::optional<std::string> set_menu(std::string_view id,
                                      const std::vector<MenuItem>& menu) override {
    return on_main(d_.main_, [&]() -> std::optional<std::string> {
      std::lock_guard lock(d_.mutex_);
      d_.log("tray.set_menu " + std::string(id));
      if (!d_.tray_ || d_.tray_->id != id) return "no tray icon " + std::string(id);
      if (d_.tray_failure_) return d_.tray_failure_;
      d_.tray_->menu = menu;
      return std::nullopt;
    });
  }
  std::optional<std::string> set_tooltip(std::string_view id, std::string_view text) override {
    return on_main(d_.main_, [&]() -> std::optional<std::string> {
      std::lock_guard lock(d_.mutex_);
      d_.log("tray.set_tooltip " + std::string(id));
      if (!d_.tray_ || d_.tray_->id != id) return "no tray icon " + std::string(id);
      d_.tray_->tooltip = std::string(text);
      return std::nullopt;
    });
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::AppImpl final : public Application {
 public:
  explicit AppImpl(FakeDesktop& d) : d_(d) {}
  int run(std::string_view app_id, const std::vector<std::string>& args,
          std::function<std::optional<std::string>()> on_ready,
          std::function<void(std::vector<std::string> args, std::string cwd)> on_second_instance)
      override {
    {
      std::lock_guard lock(d_.mutex_);
      d_.log("app.run " + std::string(app_id) + " args=" + std::to_string(args.size()));
      if (d_.other_instance_) return 0;
      d_.on_second_instance_ = std::move(on_second_instance);
      d_.running_ = true;
    }
    std::optional<std::string> error;
    if (on_ready) d_.main_.invoke([&] { error = on_ready(); });
    std::unique_lock lock(d_.mutex_);
    if (error) {
      d_.log("app.run failed: " + *error);
      d_.running_ = false;
      return 1;
    }
    d_.exit_signal_.wait(lock, [&] { return d_.exit_code_.has_value(); });
    d_.running_ = false;
    return *std::exchange(d_.exit_code_, std::nullopt);
  }
  void quit(int exit_code) override {
    {
      std::lock_guard lock(d_.mutex_);
      d_.log("app.quit " + std::to_string(exit_code));
      d_.exit_code_ = exit_code;
    }
    d_.exit_signal_.notify_all();
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::AutostartImpl final : public Autostart {
 public:
  explicit AutostartImpl(FakeDesktop& d) : d_(d) {}
  std::optional<std::string> enable(const std::vector<std::string>& args) override {
    std::lock_guard lock(d_.mutex_);
    d_.log("autostart.enable");
    if (d_.autostart_failure_) return d_.autostart_failure_;
    d_.autostart_ = args;
    return std::nullopt;
  }
  std::optional<std::string> disable() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("autostart.disable");
    if (d_.autostart_failure_) return d_.autostart_failure_;
    d_.autostart_.reset();
    return std::nullopt;
  }
  std::optional<bool> is_enabled() override {
    std::lock_guard lock(d_.mutex_);
    d_.log("autostart.is_enabled");
    if (d_.autostart_failure_) return std::nullopt;
    return d_.autostart_.has_value();
  }

 private:
  FakeDesktop& d_;
};

class FakeDesktop::LauncherImpl final : public Launcher {
 public:
  explicit LauncherImpl(FakeDesktop& d) : d_(d) {}
  bool reveal_file(const std::filesystem::path& file) override {
    return launch(LaunchCall::Kind::RevealFile, "launcher.reveal_file", file.string());
  }
  bool open_mail_link(std::string_view link) override {
    return launch(LaunchCall::Kind::MailLink, "launcher.open_mail_link", std::string(link));
  }
  std::optional<std::string> start_installer(const std::filesystem::path& package) override {
    if (!launch(LaunchCall::Kind::Installer, "launcher.start_installer", package.string())) {
      return "cannot start " + package.string();
    }
    return std::nullopt;
  }

 private:
  bool launch(LaunchCall::Kind kind, std::string_view name, std::string argument) {
    std::lock_guard lock(d_.mutex_);
    d_.log(std::string(name) + " " + argument);
    if (d_.launcher_fails_) return false;
    d_.launches_.push_back(LaunchCall{kind, std::move(argument)});
    return true;
  }
  FakeDesktop& d_;
};

class FakeDesktop::HttpImpl final : public HttpClient {
 public:
  explicit HttpImpl(FakeDesktop& d) : d_(d) {}
  HttpResult get(std::string_view url, std::chrono::seconds) override { return answer("get", url); }
  HttpResult download(std::string_view url, const std::filesystem::path& target,
                      std::chrono::seconds) override {
    HttpResult result = answer("download", url);
    if (!result.error.empty() || result.status < 200 || result.status > 299) {
      result.body.clear();
      return result;
    }
    // Written beside the target and moved over it, so a failed write leaves the target alone.
    std::filesystem::path partial = target;
    partial += ".part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(result.body.data(), static_cast<std::streamsize>(result.body.size()));
      if (!out) result.error = "cannot write " + partial.string();
    }
    std::error_code ec;
    if (result.error.empty()) std::filesystem::rename(partial, target, ec);
    if (ec) result.error = "cannot write " + target.string();
    if (!result.error.empty()) {
      std::filesystem::remove(partial, ec);
      result.status = 0;
    }
    result.body.clear();
    return result;
  }

 private:
  HttpResult answer(std::string_view op, std::string_view url) {
    std::lock_guard lock(d_.mutex_);
    d_.log("http." + std::string(op) + " " + std::string(url));
    d_.http_requests_.emplace_back(url);
    const auto it = d_.http_table_.find(url);
    if (it == d_.http_table_.end()) return HttpResult{0, {}, "no answer from " + std::string(url)};
    return it->second;
  }
  FakeDesktop& d_;
};

class FakeDesktop::ImageImpl final : public ImageCodec {
 public:
  explicit ImageImpl(FakeDesktop& d) : d_(d) {}
  int system_icon_size() const override {
    std::lock_guard lock(d_.mutex_);
    return d_.icon_size_;
  }
  // PNGs are not really decoded: a working codec gives an opaque grey image of the asked size.
  std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                           int height) const override {
    std::lock_guard lock(d_.mutex_);
    d_.log("image.decode_png " + std::to_string(png.size()) + " " + std::to_string(width) + "x" +
           std::to_string(height));
    if (!d_.png_decodes_ || png.empty() || width <= 0 || height <= 0) return std::nullopt;
    RgbaImage image{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0x80),
                    width, height};
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0xFF;
    return image;
  }

 private:
  FakeDesktop& d_;
};

// ---------------------------------------------------------------------------------------------

FakeDesktop::FakeDesktop()
    : layouts_{{1, LANG_ENGLISH, "us"}, {2, LANG_ARABIC, "ara"}},
      monitors_{{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 760}}},
      app_(std::make_unique<AppImpl>(*this)),
      web_(std::make_unique<WebImpl>(*this)),
      tray_impl_(std::make_unique<TrayImpl>(*this)),
      shortcuts_(std::make_unique<ShortcutsImpl>(*this)),
      desktop_(std::make_unique<DesktopImpl>(*this)),
      injector_(std::make_unique<InjectorImpl>(*this)),
      clipboard_(std::make_unique<ClipboardImpl>(*this)),
      watch_(std::make_unique<WatchImpl>(*this)),
      autostart_impl_(std::make_unique<AutostartImpl>(*this)),
      launcher_(std::make_unique<LauncherImpl>(*this)),
      http_(std::make_unique<HttpImpl>(*this)),
      image_(std::make_unique<ImageImpl>(*this)) {}

FakeDesktop::~FakeDesktop() = default;

Application& FakeDesktop::application() {
  return *app_;
}
WebWindows& FakeDesktop::web_windows() {
  return *web_;
}
Tray& FakeDesktop::tray() {
  return *tray_impl_;
}
GlobalShortcuts& FakeDesktop::shortcuts() {
  return *shortcuts_;
}
Desktop& FakeDesktop::desktop() {
  return *desktop_;
}
KeyboardInjector& FakeDesktop::injector() {
  return *injector_;
}
Clipboard& FakeDesktop::clipboard() {
  return *clipboard_;
}
InputWatch& FakeDesktop::input_watch() {
  return *watch_;
}
Autostart& FakeDesktop::autostart() {
  return *autostart_impl_;
}
Launcher& FakeDesktop::launcher() {
  return *launcher_;
}
HttpClient& FakeDesktop::http() {
  return *http_;
}
const ImageCodec& FakeDesktop::image_codec() {
  return *image_;
}
Folders FakeDesktop::folders() {
  std::lock_guard lock(mutex_);
  return folders_;
}

std::vector<std::string> FakeDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeDesktop::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// --- internals (mutex_ held) -------------------------------------------------------------------

void FakeDesktop::log(std::string line) {
  calls_.push_back(std::move(line));
}

FakeDesktop::Window* FakeDesktop::window_locked(WindowId window) {
  const auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

const FakeDesktop::Window& FakeDesktop::window_or_abort(WindowId window) const {
  const auto it = windows_.find(window);
  if (it == windows_.end()) {
    std::fprintf(stderr, "fake desktop: no window %s\n", hex(window).c_str());
    std::abort();
  }
  return it->second;
}

FakeDesktop::Window& FakeDesktop::window_or_abort(WindowId window) {
  return const_cast<Window&>(std::as_const(*this).window_or_abort(window));
}

std::uint64_t FakeDesktop::layout_for_language(int language) const {
  for (const auto& layout : layouts_) {
    if (layout.language == language) return layout.id;
  }
  return 0;
}

void FakeDesktop::set_clip_locked(Clip clip, bool by_program) {
  clip_writes_.push_back(ClipboardWrite{by_program, clip.kind, clip.text, clip.excluded});
  clip_ = std::move(clip);
  ++clip_sequence_;
}

void FakeDesktop::land_due_copies_locked() {
  const auto now = std::chrono::steady_clock::now();
  while (!pending_copies_.empty() && pending_copies_.front().due <= now) {
    set_clip_locked(Clip{ClipboardWrite::Kind::Text, std::move(pending_copies_.front().text)},
                    false);
    pending_copies_.erase(pending_copies_.begin());
  }
}

// A generic modifier reads as down when either side is; the left side also when the generic key
// was injected (as a desktop maps it). Releasing the generic key releases both sides.
bool FakeDesktop::key_down_locked(std::uint16_t vk) const {
  for (const auto& m : MODIFIER_KEYS) {
    if (vk == m.generic) {
      return keys_down_.count(m.generic) + keys_down_.count(m.left) + keys_down_.count(m.right) > 0;
    }
    if (vk == m.left) return keys_down_.count(m.left) + keys_down_.count(m.generic) > 0;
  }
  return keys_down_.count(vk) > 0;
}

void FakeDesktop::set_key_locked(std::uint16_t vk, bool down) {
  if (down) {
    keys_down_.insert(vk);
    return;
  }
  keys_down_.erase(vk);
  for (const auto& m : MODIFIER_KEYS) {
    if (vk == m.generic) {
      keys_down_.erase(m.left);
      keys_down_.erase(m.right);
    }
  }
}

void FakeDesktop::type_locked(std::u32string_view text) {
  if (Window* w = window_locked(foreground_)) w->buffer.insert(text, TextBuffer::Edit::Typing);
}

void FakeDesktop::act_on_key_locked(const KeyInput& key) {
  const bool down = (key.flags & KEY_UP) == 0;
  if ((key.flags & KEY_UNICODE) != 0) {
    if (!down) return;
    const auto unit = static_cast<char16_t>(key.scan);
    const auto high = std::exchange(pending_high_surrogate_, std::nullopt);
    if (is_low_surrogate(unit) && high) {
      type_locked(std::u32string(
          1, static_cast<char32_t>(0x10000 + ((*high - 0xD800) << 10) + (unit - 0xDC00))));
      return;
    }
    if (high) type_locked(U"\uFFFD");
    if (is_high_surrogate(unit)) {
      pending_high_surrogate_ = unit;
    } else {
      type_locked(std::u32string(1, is_low_surrogate(unit) ? U'\uFFFD' : char32_t{unit}));
    }
    return;
  }
  set_key_locked(key.vk, down);
  Window* w = window_locked(foreground_);
  if (!down || w == nullptr) return;
  const bool ctrl = key_down_locked(vk::CONTROL);
  if (ctrl && key.vk == vk::KEY_C) {
    if (w->spec.ignores_copy || !w->buffer.has_selection()) return;
    auto text = u32_to_utf8(w->buffer.selection());
    if (w->spec.copy_delay.count() <= 0) {
      set_clip_locked(Clip{ClipboardWrite::Kind::Text, std::move(text)}, false);
    } else {
      pending_copies_.push_back(
          PendingCopy{std::chrono::steady_clock::now() + w->spec.copy_delay, std::move(text)});
    }
  } else if (ctrl && key.vk == vk::KEY_V) {
    if (!clip_unreadable_ && clip_.kind == ClipboardWrite::Kind::Text) {
      w->buffer.insert(utf8_to_u32(clip_.text), TextBuffer::Edit::Paste);
    }
  } else if (ctrl && key.vk == vk::KEY_Z) {
    w->buffer.undo();
  } else if (key.vk == vk::BACK) {
    w->buffer.backspace();
  } else if (key.vk == vk::HOME && key_down_locked(vk::SHIFT)) {
    w->buffer.select_to_line_start();
  }
}

void FakeDesktop::deliver(InputEvent event) {
  std::lock_guard order(delivery_mutex_);
  std::function<void(const InputEvent&)> sink;
  {
    std::lock_guard lock(mutex_);
    const bool blocked =
        (event.kind == InputEvent::Kind::Button && !watch_failures_.mouse_error.empty()) ||
        (event.kind == InputEvent::Kind::Foreground && !watch_failures_.foreground_error.empty());
    if (!sink_ || blocked) return;
    sink = sink_;
  }
  sink(event);
}

std::function<void(const Combination&, ShortcutState)> FakeDesktop::shortcut_handler() const {
  std::lock_guard lock(mutex_);
  return shortcut_handler_;
}

// --- windows -----------------------------------------------------------------------------------

WindowId FakeDesktop::add_window(WindowSpec spec) {
  std::lock_guard lock(mutex_);
  const WindowId id = next_window_++;
  Window w{std::move(spec), 0, {}};
  w.layout = layout_for_language(w.spec.language);
  w.buffer.set_text(utf8_to_u32(w.spec.text));
  windows_.emplace(id, std::move(w));
  window_order_.push_back(id);
  return id;
}

void FakeDesktop::remove_window(WindowId window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
  std::erase(window_order_, window);
  if (foreground_ == window) foreground_ = NO_WINDOW;
}

void FakeDesktop::set_foreground(WindowId window) {
  {
    std::lock_guard lock(mutex_);
    foreground_ = window;
  }
  InputEvent event;
  event.kind = InputEvent::Kind::Foreground;
  event.time = std::chrono::steady_clock::now();
  event.window = window;
  deliver(event);
}

void FakeDesktop::set_fullscreen(WindowId window, bool fullscreen) {
  std::lock_guard lock(mutex_);
  window_or_abort(window).spec.fullscreen = fullscreen;
}

void FakeDesktop::set_fullscreen_unreadable(bool unreadable) {
  std::lock_guard lock(mutex_);
  fullscreen_unreadable_ = unreadable;
}

void FakeDesktop::set_window_language(WindowId window, int language) {
  std::lock_guard lock(mutex_);
  window_or_abort(window).layout = layout_for_language(language);
}

void FakeDesktop::set_copy_behaviour(WindowId window, bool ignores_copy,
                                     std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  auto& spec = window_or_abort(window).spec;
  spec.ignores_copy = ignores_copy;
  spec.copy_delay = delay;
}

void FakeDesktop::set_installed_layouts(std::vector<KeyboardLayout> layouts) {
  std::lock_guard lock(mutex_);
  layouts_ = std::move(layouts);
}

void FakeDesktop::set_monitors(std::vector<MonitorArea> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::vector<std::pair<WindowId, std::uint64_t>> FakeDesktop::layout_requests() const {
  std::lock_guard lock(mutex_);
  return layout_requests_;
}

std::string FakeDesktop::text(WindowId window) const {
  std::lock_guard lock(mutex_);
  return u32_to_utf8(window_or_abort(window).buffer.text());
}

void FakeDesktop::set_text(WindowId window, std::string_view text) {
  std::lock_guard lock(mutex_);
  window_or_abort(window).buffer.set_text(utf8_to_u32(text));
}

void FakeDesktop::select(WindowId window, std::size_t start, std::size_t end) {
  std::lock_guard lock(mutex_);
  window_or_abort(window).buffer.select(start, end);
}

std::string FakeDesktop::selected_text(WindowId window) const {
  std::lock_guard lock(mutex_);
  return u32_to_utf8(window_or_abort(window).buffer.selection());
}

std::size_t FakeDesktop::caret(WindowId window) const {
  std::lock_guard lock(mutex_);
  return window_or_abort(window).buffer.caret();
}

std::size_t FakeDesktop::undo_steps(WindowId window) const {
  std::lock_guard lock(mutex_);
  return window_or_abort(window).buffer.undo_steps();
}

// --- the user ----------------------------------------------------------------------------------

void FakeDesktop::user_key(std::uint16_t vk, bool down) {
  {
    std::lock_guard lock(mutex_);
    set_key_locked(vk, down);
  }
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.time = std::chrono::steady_clock::now();
  event.vk = vk;
  event.down = down;
  deliver(event);
}

void FakeDesktop::user_types(std::uint16_t vk, std::string_view typed) {
  user_key(vk, true);
  {
    std::lock_guard lock(mutex_);
    type_locked(utf8_to_u32(typed));
  }
  user_key(vk, false);
}

void FakeDesktop::user_button(MouseButton button, bool down, Point at) {
  InputEvent event;
  event.kind = InputEvent::Kind::Button;
  event.time = std::chrono::steady_clock::now();
  event.down = down;
  event.button = button;
  event.position = at;
  deliver(event);
}

void FakeDesktop::hold_key(std::uint16_t vk, bool down) {
  std::lock_guard lock(mutex_);
  set_key_locked(vk, down);
}

void FakeDesktop::set_watch_failures(InputWatchStatus status) {
  std::lock_guard lock(mutex_);
  watch_failures_ = std::move(status);
}

bool FakeDesktop::watch_started() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(sink_);
}

std::vector<std::vector<KeyInput>> FakeDesktop::injected_batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

void FakeDesktop::set_injection_limit(std::optional<std::size_t> max_events, std::string error) {
  std::lock_guard lock(mutex_);
  injection_limit_ = max_events;
  injection_error_ = std::move(error);
}

// --- clipboard ---------------------------------------------------------------------------------

void FakeDesktop::other_app_set_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  set_clip_locked(Clip{ClipboardWrite::Kind::Text, std::string(text)}, false);
}

void FakeDesktop::other_app_set_image(const RgbaImage& image) {
  std::lock_guard lock(mutex_);
  set_clip_locked(Clip{ClipboardWrite::Kind::Image, {}, image}, false);
}

void FakeDesktop::other_app_clear() {
  std::lock_guard lock(mutex_);
  set_clip_locked(Clip{}, false);
}

std::optional<std::string> FakeDesktop::clipboard_text() {
  std::lock_guard lock(mutex_);
  land_due_copies_locked();
  if (clip_.kind != ClipboardWrite::Kind::Text) return std::nullopt;
  return clip_.text;
}

std::optional<RgbaImage> FakeDesktop::clipboard_image() const {
  std::lock_guard lock(mutex_);
  if (clip_.kind != ClipboardWrite::Kind::Image) return std::nullopt;
  return clip_.image;
}

bool FakeDesktop::clipboard_excluded_from_history() const {
  std::lock_guard lock(mutex_);
  return clip_.kind == ClipboardWrite::Kind::Text && clip_.excluded;
}

std::uint64_t FakeDesktop::clipboard_sequence() {
  std::lock_guard lock(mutex_);
  land_due_copies_locked();
  return clip_sequence_;
}

std::vector<ClipboardWrite> FakeDesktop::clipboard_writes() const {
  std::lock_guard lock(mutex_);
  return clip_writes_;
}

void FakeDesktop::set_clipboard_write_failure(bool fail) {
  std::lock_guard lock(mutex_);
  clip_write_fails_ = fail;
}

void FakeDesktop::set_clipboard_unreadable(bool unreadable) {
  std::lock_guard lock(mutex_);
  clip_unreadable_ = unreadable;
}

// --- shortcuts ---------------------------------------------------------------------------------

bool FakeDesktop::hold_by_other(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  if (!parsed.combination) return false;
  std::lock_guard lock(mutex_);
  held_by_others_.push_back(*parsed.combination);
  return true;
}

void FakeDesktop::release_by_other(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  if (!parsed.combination) return;
  std::lock_guard lock(mutex_);
  std::erase(held_by_others_, *parsed.combination);
}

std::vector<Combination> FakeDesktop::registered_shortcuts() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool FakeDesktop::press(const Combination& combination) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), combination) == registered_.end()) {
      return false;
    }
  }
  main_.invoke([&] {
    if (auto handler = shortcut_handler()) handler(combination, ShortcutState::Pressed);
  });
  main_.invoke([&] {
    if (auto handler = shortcut_handler()) handler(combination, ShortcutState::Released);
  });
  return true;
}

bool FakeDesktop::press(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  return parsed.combination && press(*parsed.combination);
}

// --- web windows -------------------------------------------------------------------------------

std::optional<WebWindowState> FakeDesktop::web_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = web_windows_.find(label);
  if (it == web_windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<EmittedEvent> FakeDesktop::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

void FakeDesktop::set_web_create_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  web_create_failure_ = std::move(error);
}

void FakeDesktop::set_scale_factor(std::string_view label, double scale) {
  std::lock_guard lock(mutex_);
  const auto it = web_windows_.find(label);
  if (it != web_windows_.end()) it->second.scale = scale;
}

std::optional<PageAnswer> FakeDesktop::call_from_page(std::string_view label,
                                                      std::string_view command,
                                                      std::string_view args_json,
                                                      std::chrono::milliseconds timeout) {
  std::function<void(const PageCall&, PageReply)> handler;
  PageCall call{std::string(label), {}, std::string(command), std::string(args_json)};
  {
    std::lock_guard lock(mutex_);
    const auto it = web_windows_.find(label);
    if (it == web_windows_.end() || !web_handlers_ || !web_handlers_->command) return std::nullopt;
    handler = web_handlers_->command;
    call.page_url = "qado://localhost/" + it->second.spec.page;
  }
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<PageAnswer> answer;
    int replies = 0;
  };
  auto pending = std::make_shared<Pending>();
  PageReply reply = [this, pending, name = call.command](bool ok, std::string value) {
    int replies = 0;
    {
      std::lock_guard lock(pending->mutex);
      replies = ++pending->replies;
      if (replies == 1) pending->answer = PageAnswer{ok, std::move(value)};
    }
    pending->done.notify_all();
    if (replies > 1) {
      std::lock_guard lock(mutex_);
      log("web.reply repeated for " + name);
    }
  };
  main_.invoke([&] { handler(call, reply); });
  std::unique_lock lock(pending->mutex);
  pending->done.wait_for(lock, timeout, [&] { return pending->answer.has_value(); });
  return pending->answer;
}

std::optional<SchemeResponse> FakeDesktop::serve(std::string_view path) {
  std::function<SchemeResponse(std::string_view)> scheme;
  {
    std::lock_guard lock(mutex_);
    if (!web_handlers_ || !web_handlers_->scheme) return std::nullopt;
    scheme = web_handlers_->scheme;
  }
  return on_main(main_, [&] { return std::optional<SchemeResponse>(scheme(path)); });
}

bool FakeDesktop::request_close(std::string_view label) {
  std::function<bool(std::string_view)> close_requested;
  {
    std::lock_guard lock(mutex_);
    if (web_windows_.find(label) == web_windows_.end()) return false;
    if (web_handlers_) close_requested = web_handlers_->close_requested;
  }
  const bool cancelled = close_requested && on_main(main_, [&] { return close_requested(label); });
  if (cancelled) return false;
  std::lock_guard lock(mutex_);
  const auto it = web_windows_.find(label);
  if (it != web_windows_.end()) web_windows_.erase(it);
  return true;
}

// --- tray --------------------------------------------------------------------------------------

std::optional<TrayState> FakeDesktop::tray_state() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void FakeDesktop::set_tray_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(error);
}

void FakeDesktop::click_tray_item(std::string_view item_id) {
  main_.invoke([&] {
    std::function<void(std::string_view)> on_menu;
    {
      std::lock_guard lock(mutex_);
      on_menu = tray_on_menu_;
    }
    if (on_menu) on_menu(item_id);
  });
}

void FakeDesktop::tray_icon_event(const TrayIconEvent& event) {
  main_.invoke([&] {
    std::function<void(const TrayIconEvent&)> on_icon;
    {
      std::lock_guard lock(mutex_);
      on_icon = tray_on_icon_;
    }
    if (on_icon) on_icon(event);
  });
}

// --- application and the small services --------------------------------------------------------

void FakeDesktop::set_other_instance_running(bool running) {
  std::lock_guard lock(mutex_);
  other_instance_ = running;
}

void FakeDesktop::launch_second_instance(std::vector<std::string> args, std::string cwd) {
  main_.invoke([&] {
    std::function<void(std::vector<std::string>, std::string)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = on_second_instance_;
    }
    if (handler) handler(std::move(args), std::move(cwd));
  });
}

bool FakeDesktop::application_running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<std::vector<std::string>> FakeDesktop::autostart_entry() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}

void FakeDesktop::set_autostart_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  autostart_failure_ = std::move(error);
}

std::vector<LaunchCall> FakeDesktop::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

void FakeDesktop::set_launcher_failure(bool fail) {
  std::lock_guard lock(mutex_);
  launcher_fails_ = fail;
}

void FakeDesktop::set_http_response(std::string url, HttpResult result) {
  std::lock_guard lock(mutex_);
  http_table_[std::move(url)] = std::move(result);
}

std::vector<std::string> FakeDesktop::http_requests() const {
  std::lock_guard lock(mutex_);
  return http_requests_;
}

void FakeDesktop::set_system_icon_size(int pixels) {
  std::lock_guard lock(mutex_);
  icon_size_ = pixels;
}

void FakeDesktop::set_png_decoding(bool works) {
  std::lock_guard lock(mutex_);
  png_decodes_ = works;
}

void FakeDesktop::set_folders(Folders folders) {
  std::lock_guard lock(mutex_);
  folders_ = std::move(folders);
}

}  // namespace qado::fake
