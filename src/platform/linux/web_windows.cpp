// The program's web-view windows: GTK windows holding WebKitGTK views on one web context, the
// second and later views related to the first so that all pages share one web process. Pages come
// from the "qado" scheme and the views never leave it. Commands arrive through the script-message
// handler "qado" (with replies), which lives in a script world of its own: only the top frame gets
// a relay to it, and the relay adds the address of the document that made the call. Events leave
// through window.__qado_event, their payload handed over as JSON text.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/linux/gtk_support.h"
#include "platform/linux/paint_probe.h"
#include "platform/linux/web_windows.h"
#include "platform/log_sink.h"
#include "platform/own_popups.h"
#include "platform/window_fit.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr const char* SCHEME = "qado";
constexpr const char* HANDLER = "qado";
constexpr const char* BRIDGE_WORLD = "qado-bridge";
constexpr const char* ORIGIN = "qado://localhost/";
constexpr double BASE_RESOLUTION = 96.0;  // dots per inch at scale 1

// Runs in the top frame's bridge world, which the page's own scripts cannot reach: takes the page's
// calls from DOM events, hands them to the handler with the document's address and returns the
// replies the same way. Only text crosses between the worlds.
constexpr const char* RELAY_SCRIPT = R"js((() => {
  const handler = window.webkit.messageHandlers.qado;
  document.addEventListener('qado-call', (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || typeof call.id !== 'number') return;
    const settle = (text) => document.dispatchEvent(
        new CustomEvent('qado-reply', {detail: JSON.stringify({id: call.id, text})}));
    handler.postMessage({frame: location.href, cmd: call.cmd, args: call.args})
        .then(settle, (error) => settle(JSON.stringify({ok: false, error: String(error)})));
  });
})();)js";

// Runs in the top frame's page world: window.webkit.messageHandlers.qado.postMessage(message)
// resolves with the reply text. Frames inside the page get no bridge.
constexpr const char* PAGE_SCRIPT = R"js((() => {
  const pending = new Map();
  let next = 0;
  document.addEventListener('qado-reply', (event) => {
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const settle = pending.get(reply?.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply.text);
  });
  const qado = Object.freeze({
    postMessage(message) {
      const id = ++next;
      const detail = JSON.stringify({id, cmd: message?.cmd, args: message?.args});
      return new Promise((resolve) => {
        pending.set(id, resolve);
        document.dispatchEvent(new CustomEvent('qado-call', {detail}));
      });
    },
  });
  const webkit = window.webkit ?? {};
  const handlers = Object.freeze({...webkit.messageHandlers, qado});
  Object.defineProperty(window, 'webkit', {value: Object.freeze({...webkit, messageHandlers: handlers})});
})();)js";

// Marks the page of a window that asked to be see-through while it cannot be (no compositor runs):
// the page then paints its whole window itself. Document-start scripts run once the root element
// exists; a page already loaded is told with the same line.
constexpr const char* OPAQUE_SCRIPT = "document.documentElement.classList.add('opaque');";
constexpr const char* SEE_THROUGH_SCRIPT = "document.documentElement.classList.remove('opaque');";

bool is_own_page(std::string_view uri) {
  return uri.starts_with(ORIGIN);
}

// What the desktop opens for a link the user follows out of the pages.
enum class OutsideLink { None, Web, Mail };

OutsideLink outside_link(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return OutsideLink::None;
  std::string scheme = base::lower_ascii(uri.substr(0, colon));
  if (scheme == "http" || scheme == "https") return OutsideLink::Web;
  if (scheme == "mailto") return OutsideLink::Mail;
  return OutsideLink::None;
}

Error no_window(std::string_view label) {
  return fail("no window labelled " + std::string(label));
}

GdkRGBA to_gdk_rgba(std::uint32_t rgba) {
  return GdkRGBA{((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                 ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0};
}

// The answer to one page command. The first answer wins; a reply that is dropped unanswered
// answers with an error, so the page's promise always settles.
class ReplySlot {
 public:
  ReplySlot(MainThread& main_thread, WebKitScriptMessageReply* reply, JSCContext* js)
      : main_thread_(main_thread),
        reply_(webkit_script_message_reply_ref(reply)),
        js_(retain(js)) {}
  ~ReplySlot() { answer(false, "the command was not answered"); }
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  void answer(bool ok, std::string json_or_error) {
    if (answered_.exchange(true)) return;
    std::string text = ok ? "{\"ok\":true,\"value\":" +
                                (json_or_error.empty() ? std::string("null") : json_or_error) + "}"
                          : "{\"ok\":false,\"error\":" + json_quote(json_or_error) + "}";
    main_thread_.post(
        [reply = std::shared_ptr<WebKitScriptMessageReply>(reply_.release(), ScriptReplyUnref{}),
         js = std::shared_ptr<JSCContext>(js_.release(), GObjectUnref{}), text = std::move(text)] {
          auto value = adopt(jsc_value_new_string(js.get(), text.c_str()));
          webkit_script_message_reply_return_value(reply.get(), value.get());
        });
  }

 private:
  MainThread& main_thread_;
  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> js_;
  std::atomic<bool> answered_{false};
};

// The desktop's own light or dark preference: the settings portal's colour scheme when a portal
// states one (followed as it changes), else the GTK theme in effect when the windows were made.
// Read before the program changes the GTK preference, so a chosen theme never becomes it.
class DesktopColorScheme {
 public:
  DesktopColorScheme() = default;
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;
  ~DesktopColorScheme() {
    g_cancellable_cancel(cancel_.get());
    if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  }

  // on_change runs on the main thread whenever dark() changes.
  void start(std::function<void()> on_change) {
    on_change_ = std::move(on_change);
    gtk_dark_ = gtk_theme_is_dark();
    GError* raw = nullptr;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus_) return;
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH, APPEARANCE,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr);
    read("ReadOne", on_read_one);
  }

  bool dark() const { return portal_dark_.value_or(gtk_dark_); }

 private:
  static constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
  static constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
  static constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
  static constexpr const char* APPEARANCE = "org.freedesktop.appearance";
  static constexpr const char* COLOR_SCHEME = "color-scheme";
  static constexpr int READ_TIMEOUT_MS = 2000;

  static bool gtk_theme_is_dark() {
    std::string theme;
    gboolean prefer_dark = FALSE;
    if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) theme = forced;
    if (auto* settings = gtk_settings_get_default()) {
      gchar* name = nullptr;
      g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme",
                   &prefer_dark, nullptr);
      GCharPtr owned(name);
      if (theme.empty() && owned) theme = owned.get();
    }
    theme = base::lower_ascii(theme);
    return prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
  }

  // The portal's value 1 prefers dark, 2 prefers light; 0 (no preference) or anything else says
  // nothing. The older Read wraps the value in one more variant.
  static std::optional<bool> scheme_of(GVariant* value) {
    GVariantPtr held(g_variant_ref(value));
    while (held && g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT))
      held = adopt_variant(g_variant_get_variant(held.get()));
    if (!held || !g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    switch (g_variant_get_uint32(held.get())) {
      case 1:
        return true;
      case 2:
        return false;
      default:
        return std::nullopt;
    }
  }

  void read(const char* method, GAsyncReadyCallback done) {
    g_dbus_connection_call(bus_.get(), PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method,
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, READ_TIMEOUT_MS, cancel_.get(), done, this);
  }

  // Null after the object is gone (the call was cancelled) or when the call failed.
  static GVariantPtr finish(GObject* bus, GAsyncResult* result, bool& cancelled) {
    GError* raw = nullptr;
    auto reply = adopt_variant(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    return reply;
  }

  // A portal older than ReadOne gets the same question through Read; no portal leaves the GTK
  // theme's answer.
  static void on_read_one(GObject* bus, GAsyncResult* result, gpointer data) {
    bool cancelled = false;
    auto reply = finish(bus, result, cancelled);
    if (cancelled) return;
    auto* self = static_cast<DesktopColorScheme*>(data);
    if (reply)
      self->take_reply(reply.get());
    else
      self->read("Read", on_read);
  }

  static void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    bool cancelled = false;
    auto reply = finish(bus, result, cancelled);
    if (!cancelled && reply) static_cast<DesktopColorScheme*>(data)->take_reply(reply.get());
  }

  void take_reply(GVariant* reply) {
    GVariantPtr value(g_variant_get_child_value(reply, 0));
    set_portal(scheme_of(value.get()));
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopColorScheme*>(data);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* raw_value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &space, &key, &raw_value);
    GVariantPtr value(raw_value);
    if (std::string_view(space) != APPEARANCE || std::string_view(key) != COLOR_SCHEME) return;
    self->set_portal(scheme_of(value.get()));
  }

  void set_portal(std::optional<bool> dark) {
    bool before = this->dark();
    portal_dark_ = dark;
    if (this->dark() != before && on_change_) on_change_();
  }

  std::function<void()> on_change_;
  GObjectPtr<GCancellable> cancel_ = adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool gtk_dark_ = false;
  std::optional<bool> portal_dark_;
};

class GtkWebWindows;

struct PageEvent {
  std::string name, payload;  // the payload is JSON text
};

// The page's receiver of events, called with the two strings of a PageEvent.
constexpr const char* EVENT_FUNCTION =
    "if (typeof window.__qado_event === 'function') window.__qado_event(name, payload);";

// GLib's strings must be UTF-8: a broken sequence becomes U+FFFD.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return std::string(text);
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

struct WebWindow {
  GtkWebWindows* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list; cleared on destroy
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  bool popup = false;
  WindowId popup_id = NO_WINDOW;  // in OwnPopups while realised
  bool see_through = false;       // asked for, and the window has an alpha channel
  UserScriptPtr opaque_script;    // present while the page paints its whole window
  bool ignore_cursor = false;
  std::optional<Rect> input_region;  // physical, window-relative
  bool placed = false;               // fitted into the work area at its first map
  std::optional<Size> min_size;      // as asked for, in logical pixels
  // Events sent before the page has loaded wait here: until then nothing in it listens.
  bool loaded = false;
  std::vector<PageEvent> pending_events;
  // A later window's page, asked for once the first window's page has loaded.
  std::string waiting_uri;
};

// Events kept for a page that has not loaded yet; the oldest go first beyond that.
constexpr std::size_t MAX_PENDING_EVENTS = 64;

class GtkWebWindows final : public WebWindows {
 public:
  GtkWebWindows(MainThread& main_thread, Launcher& launcher, PresentTime present_time,
                PopupId popup_id, ThemeHint theme_hint)
      : main_thread_(main_thread),
        launcher_(launcher),
        present_time_(std::move(present_time)),
        popup_id_(std::move(popup_id)),
        theme_hint_(std::move(theme_hint)) {}
  ~GtkWebWindows() override {
    (void)main_thread_.invoke([this] {
      if (theme_later_) g_source_remove(std::exchange(theme_later_, 0));
      if (GdkScreen* screen = gdk_screen_get_default())
        g_signal_handlers_disconnect_by_data(screen, this);
      for (auto& w : windows_) {
        if (w->content) g_signal_handlers_disconnect_by_data(w->content.get(), w.get());
        if (!w->window) continue;
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        g_signal_handlers_disconnect_by_data(w->view, this);
        forget_popup(*w);
        gtk_widget_destroy(w->window);
      }
      windows_.clear();
      std::lock_guard lock(live_mutex_);
      live_.clear();
    });
  }

  Status create(const std::vector<WebWindowOptions>& windows, WebHandlers handlers,
                const std::optional<RgbaImage>& icon) override {
    Status status;
    const auto done =
        main_thread_.invoke([&] { status = create_on_main(windows, std::move(handlers), icon); });
    if (!done) return done;
    return status;
  }

  // Asked on every notice from any thread: answered from the labels kept here, without a trip
  // to the main thread.
  bool exists(std::string_view label) override {
    std::lock_guard lock(live_mutex_);
    return live_.find(label) != live_.end();
  }

  Status show(std::string_view label) override {
    return with_window(label, [](WebWindow& w) {
      gtk_widget_show_all(w.window);
      apply_input_shape(w);
      // Nothing raises an unmanaged window but itself: the notice goes back on top when shown.
      if (w.popup) gdk_window_raise(gtk_widget_get_window(w.window));
      return Status();
    });
  }

  Status hide(std::string_view label) override {
    return with_window(label, [](WebWindow& w) {
      gtk_widget_hide(w.window);
      return Status();
    });
  }

  Status unminimize(std::string_view label) override {
    return with_window(label, [](WebWindow& w) {
      gtk_window_deiconify(GTK_WINDOW(w.window));
      return Status();
    });
  }

  Status set_focus(std::string_view label) override {
    return with_window(label, [this](WebWindow& w) -> Status {
      if (w.popup) return fail("the window " + w.label + " never takes the focus");
      guint32 time = present_time_ ? present_time_(w.window) : GDK_CURRENT_TIME;
      gtk_window_present_with_time(GTK_WINDOW(w.window), time);
      return Status();
    });
  }

  Status move_to(std::string_view label, Point physical) override {
    return with_window(label, [physical](WebWindow& w) {
      int scale = gtk_widget_get_scale_factor(w.window);
      gtk_window_move(GTK_WINDOW(w.window), physical.x / scale, physical.y / scale);
      return Status();
    });
  }

  Result<Point> outer_position(std::string_view label) override {
    return with_window(label, [](WebWindow& w) -> Result<Point> {
      auto frame = frame_rect(w);
      return Point{frame.x, frame.y};
    });
  }

  Result<Size> outer_size(std::string_view label) override {
    return with_window(label, [](WebWindow& w) -> Result<Size> {
      auto frame = frame_rect(w);
      return Size{frame.width, frame.height};
    });
  }

  // GTK scales windows by a whole factor and text by the font resolution (Xft.dpi, with
  // GDK_DPI_SCALE applied), which is where a fractional desktop scale lives on X11; WebKitGTK zooms
  // its pages by that resolution too, so a page pixel is this many physical pixels.
  Result<double> scale_factor(std::string_view label) override {
    return with_window(label, [](WebWindow& w) -> Result<double> {
      const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(w.window));
      const double text = resolution > 0 ? resolution / BASE_RESOLUTION : 1.0;
      return gtk_widget_get_scale_factor(w.window) * text;
    });
  }

  Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return with_window(label, [ignore](WebWindow& w) {
      w.ignore_cursor = ignore;
      apply_input_shape(w);
      return Status();
    });
  }

  Status set_input_region(std::string_view label, std::optional<Rect> region) override {
    return with_window(label, [region](WebWindow& w) {
      w.input_region = region;
      apply_input_shape(w);
      return Status();
    });
  }

  Status set_theme(std::string_view label, std::optional<std::string> theme) override {
    return with_window(label, [this, &theme](WebWindow&) { return apply_theme(theme); });
  }

  Status emit(std::string_view event, std::string_view payload_json) override {
    PageEvent sent{valid_utf8(event), valid_utf8(payload_json.empty() ? "null" : payload_json)};
    bool any = false;
    (void)main_thread_.invoke([&] {
      for (auto& w : windows_) {
        if (!w->view) continue;
        any = true;
        if (!w->loaded) {
          if (w->pending_events.size() == MAX_PENDING_EVENTS)
            w->pending_events.erase(w->pending_events.begin());
          w->pending_events.push_back(sent);
          continue;
        }
        send_event(*w, sent);
      }
    });
    if (!any) return fail("no page is open to receive the event " + std::string(event));
    return Status();
  }

 private:
  // Runs the action on the main thread on the window of that label; an unknown label fails.
  template <typename F>
  std::invoke_result_t<F&, WebWindow&> with_window(std::string_view label, F&& action) {
    using R = std::invoke_result_t<F&, WebWindow&>;
    std::optional<R> result;
    const auto done = main_thread_.invoke([&] {
      for (auto& w : windows_)
        if (w->label == label && w->window) {
          result.emplace(action(*w));
          // Other clients (and the window manager) see the change without waiting for the loop.
          gdk_display_flush(gdk_display_get_default());
          return;
        }
    });
    if (!done) return fail(done.error());
    if (!result) return no_window(label);
    return std::move(*result);
  }

  static void on_event_done(GObject* view, GAsyncResult* result, gpointer data) {
    GCharPtr label(static_cast<gchar*>(data));
    GError* raw = nullptr;
    auto value = adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    GErrorPtr error(raw);
    if (error)
      log_platform("the event did not reach the page of the window " + std::string(label.get()) +
                   ": " + error->message);
  }

  Status create_on_main(const std::vector<WebWindowOptions>& specs, WebHandlers handlers,
                        const std::optional<RgbaImage>& icon) {
    if (context_) return fail("the windows are already created");
    if (!handlers.scheme) return fail("no page handler was given");
    for (size_t i = 0; i < specs.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (specs[i].label == specs[j].label)
          return fail("two windows are labelled " + specs[i].label);
    handlers_ = std::move(handlers);

    context_ = adopt(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context_.get(), SCHEME, serve_page, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    if (GdkScreen* screen = gdk_screen_get_default())
      g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
    auto pixbuf = icon ? pixbuf_from_rgba(*icon) : nullptr;
    desktop_scheme_.start([this] {
      if (!chosen_theme_) show_dark(desktop_scheme_.dark());
    });

    for (const auto& spec : specs) {
      auto w = std::make_unique<WebWindow>();
      w->owner = this;
      w->label = spec.label;
      w->popup = spec.popup;
      build_window(*w, spec, windows_.empty() ? nullptr : windows_.front()->view);
      // The first load starts the web process, which takes longer than anything else here: the
      // icon comes while it starts, and the theme later (see theme_later), both still before the
      // page's first script runs. The other pages share that process and load once the first
      // has: two pages loading at once in it, one fetching its fonts ahead, left the other
      // undrawn at times on a busy machine, and the first page is the one shown at start.
      std::string uri = std::string(ORIGIN) + spec.page;
      if (windows_.empty()) {
        webkit_web_view_load_uri(w->view, uri.c_str());
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_first_process_ended),
                         this);
      } else {
        w->waiting_uri = std::move(uri);
      }
      if (pixbuf) gtk_window_set_icon(GTK_WINDOW(w->window), pixbuf.get());
      if (spec.theme) {
        if (auto themed = choose_theme(spec.theme); !themed) return themed;
        theme_later();
      }
      set_live(w->label, true);
      windows_.push_back(std::move(w));
    }
    return Status();
  }

  void build_window(WebWindow& w, const WebWindowOptions& spec, WebKitWebView* first_view) {
    w.window = gtk_window_new(spec.popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(w.window);
    gtk_window_set_title(window, spec.title.c_str());
    // A normal window starts no larger than the work area; its frame is fitted exactly once the
    // window manager has placed and framed it (see fit_to_work_area).
    Size size = spec.size;
    if (!spec.popup) {
      const Rect area = work_area_of(w.window);
      if (area.right > area.left && area.bottom > area.top) {
        size.width = std::min(size.width, area.right - area.left);
        size.height = std::min(size.height, area.bottom - area.top);
      }
      g_signal_connect(w.window, "map-event", G_CALLBACK(on_first_map), &w);
      // After GTK's own map, which gives the window manager the preference in force.
      g_signal_connect_after(w.window, "map", G_CALLBACK(on_map), &w);
    }
    gtk_window_set_default_size(window, size.width, size.height);
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_decorated(window, spec.decorated && !spec.popup);
    gtk_window_set_keep_above(window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar || spec.popup);
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar || spec.popup);
    gtk_window_set_focus_on_map(window, spec.focus_on_show && !spec.popup);
    if (spec.popup) {
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
      gtk_widget_set_size_request(w.window, spec.size.width, spec.size.height);
    }
    w.min_size = spec.min_size;
    set_min_size(w, size);
    if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    // Transparent pixels only blend while a compositor runs; otherwise they would show black, so
    // then the page paints its whole window (see follow_compositor). The alpha channel is there
    // from the start, as a compositor may come and go.
    GdkScreen* screen = gtk_widget_get_screen(w.window);
    GdkVisual* rgba = spec.transparent ? gdk_screen_get_rgba_visual(screen) : nullptr;
    w.see_through = rgba != nullptr;
    if (rgba) {
      gtk_widget_set_visual(w.window, rgba);
      gtk_widget_set_app_paintable(w.window, TRUE);
    }

    w.content = adopt(webkit_user_content_manager_new());
    std::string signal = std::string("script-message-with-reply-received::") + HANDLER;
    g_signal_connect(w.content.get(), signal.c_str(), G_CALLBACK(on_command), &w);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content.get(), HANDLER,
                                                                           BRIDGE_WORLD);
    add_top_frame_script(w.content.get(), RELAY_SCRIPT, BRIDGE_WORLD);
    add_top_frame_script(w.content.get(), PAGE_SCRIPT, nullptr);
    if (spec.transparent) follow_compositor(w);
    GtkWidget* view =
        first_view ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view,
                                             "user-content-manager", w.content.get(), nullptr))
                   : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                             "user-content-manager", w.content.get(), nullptr));
    w.view = WEBKIT_WEB_VIEW(view);
    if (w.see_through) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w.view, &clear);
    } else if (spec.background_rgba) {
      GdkRGBA colour = to_gdk_rgba(*spec.background_rgba | 0xFF);
      webkit_web_view_set_background_color(w.view, &colour);
    }
    gtk_container_add(GTK_CONTAINER(w.window), view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
    probe_first_paint(view, w.label);

    g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
    g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
    g_signal_connect(w.window, "realize", G_CALLBACK(on_realize), &w);
    g_signal_connect(w.window, "unrealize", G_CALLBACK(on_unrealize), &w);
    // Realised now, hidden, so sizes and positions can be asked before the first show.
    gtk_widget_realize(w.window);
  }

  // The smallest size asked for, but never more than `fits` (what the work area leaves).
  static void set_min_size(WebWindow& w, Size fits) {
    if (!w.min_size) return;
    GdkGeometry hints{};
    hints.min_width = std::min(w.min_size->width, fits.width);
    hints.min_height = std::min(w.min_size->height, fits.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  // The work area (the monitor less its panels) of the monitor the window is on, or of the
  // primary monitor before it is placed, in GDK's logical pixels; empty when unknown.
  static Rect work_area_of(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(window); gdk && gtk_widget_get_mapped(window))
      monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    return Rect{r.x, r.y, r.x + r.width, r.y + r.height};
  }

  static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!std::exchange(w.placed, true)) fit_to_work_area(w);
    return FALSE;
  }

  // The frame, title bar included, is only known once the window manager has framed the window:
  // then the window is made smaller and moved where it would reach past the work area.
  static void fit_to_work_area(WebWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk) return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    const Rect outer{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    const Rect fitted = fit_into(outer, work_area_of(w.window));
    if (fitted == outer) return;
    const Size client{std::max(1, (fitted.right - fitted.left) - (frame.width - width)),
                      std::max(1, (fitted.bottom - fitted.top) - (frame.height - height))};
    set_min_size(w, client);
    gtk_window_resize(GTK_WINDOW(w.window), client.width, client.height);
    gtk_window_move(GTK_WINDOW(w.window), fitted.left, fitted.top);
  }

  // A window asked to be see-through is so while a compositor runs; otherwise its page gets the
  // class "opaque" (in every page it loads) and paints the whole window.
  static void follow_compositor(WebWindow& w) {
    bool opaque = !w.see_through || !gdk_screen_is_composited(gtk_widget_get_screen(w.window));
    if (opaque == static_cast<bool>(w.opaque_script)) return;
    if (opaque) {
      w.opaque_script.reset(
          webkit_user_script_new(OPAQUE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(w.content.get(), w.opaque_script.get());
    } else {
      webkit_user_content_manager_remove_script(w.content.get(), w.opaque_script.get());
      w.opaque_script.reset();
    }
    if (w.view)
      webkit_web_view_evaluate_javascript(w.view, opaque ? OPAQUE_SCRIPT : SEE_THROUGH_SCRIPT, -1,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static void on_composited_changed(GdkScreen*, gpointer data) {
    for (auto& w : static_cast<GtkWebWindows*>(data)->windows_)
      if (w->window && w->see_through) follow_compositor(*w);
  }

  static void add_top_frame_script(WebKitUserContentManager* content, const char* source,
                                   const char* world) {
    UserScriptPtr script(
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }

  // The event's name and its payload's JSON text reach the page as the two string arguments of one
  // function that never changes (compiled once, whatever is sent), and the page's bridge parses the
  // payload: whatever the text holds, it cannot become script.
  static void send_event(WebWindow& w, const PageEvent& event) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", event.name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", event.payload.c_str());
    webkit_web_view_call_async_javascript_function(
        w.view, EVENT_FUNCTION, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        on_event_done, g_strdup(w.label.c_str()));
  }

  // Once the page has loaded its scripts listen: the events that came before are handed over in
  // the order they were sent. A page that starts loading again listens again only once loaded.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      w.loaded = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      w.loaded = true;
      // Finished, or failed: the pages that wait for the first load now.
      if (&w == w.owner->windows_.front().get()) w.owner->load_waiting_pages();
      std::vector<PageEvent> pending;
      pending.swap(w.pending_events);
      for (const PageEvent& event : pending) send_event(w, event);
    }
  }

  void load_waiting_pages() {
    for (auto& w : windows_)
      if (!w->waiting_uri.empty())
        webkit_web_view_load_uri(w->view, std::exchange(w->waiting_uri, {}).c_str());
  }

  // A first web process that ends before its page has loaded does not hold back the others.
  static void on_first_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer data) {
    static_cast<GtkWebWindows*>(data)->load_waiting_pages();
  }

  // The views stay on the program's pages. A link the user follows out of them, in place or into
  // a new window, goes to the desktop's browser or mail program; every other way out is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* w = static_cast<WebWindow*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view uri = raw_uri ? raw_uri : "";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && is_own_page(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    bool followed = new_window || webkit_navigation_action_get_navigation_type(action) ==
                                      WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (!followed) {
      log_platform("refused a navigation of the window " + w->label + " away from its pages");
      return TRUE;
    }
    Launcher& launcher = w->owner->launcher_;
    Status opened;
    switch (outside_link(uri)) {
      case OutsideLink::Web:
        opened = launcher.open_web_link(uri);
        break;
      case OutsideLink::Mail:
        opened = launcher.open_mail_link(uri, [label = w->label](const Status& taken) {
          if (!taken)
            log_platform("a link in the window " + label + " was not opened: " + taken.error());
        });
        break;
      case OutsideLink::None:
        opened = fail("not a web or mail address");
        break;
    }
    if (!opened)
      log_platform("a link in the window " + w->label + " was not opened: " + opened.error());
    return TRUE;
  }

  // The window's outer rectangle (frame included) in physical pixels.
  static GdkRectangle frame_rect(WebWindow& w) {
    int scale = gtk_widget_get_scale_factor(w.window);
    GdkRectangle rect{};
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk && gtk_widget_get_visible(w.window)) {
      gdk_window_get_frame_extents(gdk, &rect);
    } else {
      gtk_window_get_position(GTK_WINDOW(w.window), &rect.x, &rect.y);
      gtk_window_get_size(GTK_WINDOW(w.window), &rect.width, &rect.height);
    }
    return GdkRectangle{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
  }

  static void apply_input_shape(WebWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk) return;
    // Popups pass pointer input through unless a region takes it; other windows take it all.
    bool pass_all = w.ignore_cursor || (w.popup && !w.input_region);
    if (!pass_all && !w.input_region) {
      gtk_widget_input_shape_combine_region(w.window, nullptr);
      return;
    }
    CairoRegionPtr region(cairo_region_create());
    if (!pass_all) {
      double scale = gtk_widget_get_scale_factor(w.window);
      const Rect& r = *w.input_region;
      int left = static_cast<int>(std::floor(r.left / scale));
      int top = static_cast<int>(std::floor(r.top / scale));
      cairo_rectangle_int_t rect{left, top, static_cast<int>(std::ceil(r.right / scale)) - left,
                                 static_cast<int>(std::ceil(r.bottom / scale)) - top};
      if (rect.width > 0 && rect.height > 0) cairo_region_union_rectangle(region.get(), &rect);
    }
    gtk_widget_input_shape_combine_region(w.window, region.get());
  }

  // GTK 3 has one theme preference per screen: "dark" and "light" set the program's preference,
  // which both the GTK parts of the windows and the pages' prefers-color-scheme follow; none
  // follows the desktop's own preference, also when it changes later.
  Status apply_theme(const std::optional<std::string>& theme) {
    if (auto chosen = choose_theme(theme); !chosen) return chosen;
    theme_now();
    return Status();
  }

  Status choose_theme(const std::optional<std::string>& theme) {
    if (theme && *theme != "dark" && *theme != "light")
      return fail("not a window theme: " + *theme);
    chosen_theme_ = theme;
    return Status();
  }

  bool dark_wanted() const {
    return chosen_theme_ ? *chosen_theme_ == "dark" : desktop_scheme_.dark();
  }

  // A new preference restyles everything with a freshly parsed theme, about 30 ms: the windows
  // made at start take theirs once the main loop has nothing more urgent (the tray item and the
  // windows' first frames go first), and at the latest before a page is served, so a page never
  // sees another scheme than its window's. Until then a window mapped tells the window manager
  // the theme its frame is to have.
  void theme_later() {
    if (theme_later_) return;
    theme_later_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkWebWindows*>(data);
          self->theme_later_ = 0;
          self->theme_now();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void theme_now() {
    if (theme_later_) g_source_remove(std::exchange(theme_later_, 0));
    show_dark(dark_wanted());
  }

  static void on_map(GtkWidget* window, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (w.owner->theme_later_ && w.owner->theme_hint_)
      w.owner->theme_hint_(window, w.owner->dark_wanted());
  }

  // Every setting of the preference restyles every window, changed or not, and the pages ask for
  // their theme each time they show a record: only a change is passed on.
  static void show_dark(bool dark) {
    auto* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (bool(current) != dark)
      g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
  }

  static void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebWindows*>(data);
    if (self->theme_later_) self->theme_now();
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    SchemeResponse page = self->handlers_.scheme(path);
    GBytesPtr bytes(g_bytes_new(page.body.data(), page.body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response =
        adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    if (!page.content_type.empty())
      webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean on_command(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    auto* self = w->owner;
    auto slot =
        std::make_shared<ReplySlot>(self->main_thread_, reply, jsc_value_get_context(message));
    PageReply answer = [slot](bool ok, std::string json_or_error) {
      slot->answer(ok, std::move(json_or_error));
    };

    PageCall call;
    call.window_label = w->label;
    if (!jsc_value_is_object(message)) {
      answer(false, "a command must be an object with cmd and args");
      return TRUE;
    }
    // The relay's own record of the document that made the call, not the view's address, which
    // may already be that of a page still loading.
    auto frame = adopt(jsc_value_object_get_property(message, "frame"));
    if (!jsc_value_is_string(frame.get())) {
      answer(false, "a command must come from a page");
      return TRUE;
    }
    call.page_url = GCharPtr(jsc_value_to_string(frame.get())).get();
    auto cmd = adopt(jsc_value_object_get_property(message, "cmd"));
    auto args = adopt(jsc_value_object_get_property(message, "args"));
    if (!jsc_value_is_string(cmd.get())) {
      answer(false, "a command must have a name");
      return TRUE;
    }
    call.command = GCharPtr(jsc_value_to_string(cmd.get())).get();
    if (jsc_value_is_undefined(args.get()) || jsc_value_is_null(args.get())) {
      call.args_json = "{}";
    } else if (jsc_value_is_object(args.get()) && !jsc_value_is_array(args.get()) &&
               !jsc_value_is_function(args.get())) {
      GCharPtr json(jsc_value_to_json(args.get(), 0));
      call.args_json = json ? json.get() : "{}";
    } else {
      answer(false, "the arguments of a command must be an object");
      return TRUE;
    }
    if (!self->handlers_.command) {
      answer(false, "no command handler");
      return TRUE;
    }
    self->handlers_.command(std::move(call), std::move(answer));
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    auto& handler = w->owner->handlers_.close_requested;
    return handler && handler(w->label) ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->set_live(w->label, false);
    forget_popup(*w);
    w->window = nullptr;
    w->view = nullptr;
  }

  static void on_realize(GtkWidget*, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    apply_input_shape(w);
    if (w.popup && w.owner->popup_id_) {
      forget_popup(w);
      w.popup_id = w.owner->popup_id_(w.window);
      OwnPopups::shared().add(w.popup_id);
    }
  }

  // Before the window's X window goes: its id may be given to another client's window after.
  static void on_unrealize(GtkWidget*, gpointer data) {
    forget_popup(*static_cast<WebWindow*>(data));
  }

  static void forget_popup(WebWindow& w) {
    if (WindowId id = std::exchange(w.popup_id, NO_WINDOW)) OwnPopups::shared().remove(id);
  }

  void set_live(const std::string& label, bool live) {
    std::lock_guard lock(live_mutex_);
    if (live)
      live_.insert(label);
    else
      live_.erase(label);
  }

  MainThread& main_thread_;
  Launcher& launcher_;
  PresentTime present_time_;
  PopupId popup_id_;
  ThemeHint theme_hint_;
  guint theme_later_ = 0;  // the idle that sets the windows' theme, while one waits
  std::mutex live_mutex_;
  std::set<std::string, std::less<>> live_;  // labels of the windows not destroyed
  WebHandlers handlers_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  DesktopColorScheme desktop_scheme_;
  std::optional<std::string> chosen_theme_;
};

}  // namespace

std::unique_ptr<WebWindows> make_gtk_web_windows(MainThread& main_thread, Launcher& launcher,
                                                 PresentTime present_time, PopupId popup_id,
                                                 ThemeHint theme_hint) {
  return std::make_unique<GtkWebWindows>(main_thread, launcher, std::move(present_time),
                                         std::move(popup_id), std::move(theme_hint));
}

}  // namespace qado::platform::linux_desktop
