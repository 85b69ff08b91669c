// Handing files and links to the desktop, always as argument vectors (never through a shell).
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_factories.h"
#include "platform/linux/self_update.h"
#include "platform/log_sink.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr const char* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
constexpr int BUS_TIMEOUT_MS = 1000;
constexpr int SHOW_TIMEOUT_MS = 10000;
// xdg-open ends once it has handed the target on, or with a code that says why nothing took it;
// some desktops' openers stay until the program they started ends. One still running after this
// long has found its program.
constexpr guint OPENER_WAIT_MS = 10000;

Status spawn_detached(const std::vector<std::string>& argv_text) {
  std::vector<char*> argv;
  for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GError* raw = nullptr;
  // No child pid asked for and no reaping flag: GLib detaches the child, so no zombie is left.
  bool started =
      g_spawn_async(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &raw);
  GErrorPtr error(raw);
  if (!started)
    return fail("cannot start " + argv_text.front() + ": " +
                (error ? error->message : "unknown error"));
  return Status();
}

// Why xdg-open took nothing, by its documented exit codes.
std::string opener_failure(int wait_status, std::string_view what) {
  if (!WIFEXITED(wait_status)) return "xdg-open was ended before it opened " + std::string(what);
  switch (WEXITSTATUS(wait_status)) {
    case 2:
      return "xdg-open found nothing to open at " + std::string(what);
    case 3:
      return "no program on this desktop opens " + std::string(what);
    case 4:
      return "the program that opens " + std::string(what) + " failed";
    default:
      return "xdg-open could not open " + std::string(what) + " (exit code " +
             std::to_string(WEXITSTATUS(wait_status)) + ")";
  }
}

// One run of xdg-open, watched on the main loop until it ends or has waited long enough.
struct Opening {
  std::string what;
  LaunchDone done;
  GSource* wait = nullptr;
  bool told = false;

  void tell(Status outcome) {
    if (told) return;
    told = true;
    if (done) done(std::move(outcome));
  }
};

gboolean on_opener_waited(gpointer data) {
  auto* opening = static_cast<Opening*>(data);
  opening->tell(Status());
  return G_SOURCE_REMOVE;
}

void on_opener_ended(GPid pid, gint wait_status, gpointer data) {
  std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
  g_spawn_close_pid(pid);
  if (opening->wait) {
    g_source_destroy(opening->wait);
    g_source_unref(opening->wait);
  }
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return opening->tell(Status());
  const std::string why = opener_failure(wait_status, opening->what);
  if (opening->told) log_platform(why);  // after the wait: only the log can hear of it
  opening->tell(fail(why));
}

// Hands the target to xdg-open (`what` names it for the messages) and tells `done` how that went.
Status open_with_opener(const std::string& target, std::string_view what, LaunchDone done) {
  std::vector<std::string> argv_text{"xdg-open", target};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* raw = nullptr;
  const bool started = g_spawn_async(
      nullptr, argv.data(), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &pid, &raw);
  GErrorPtr error(raw);
  if (!started)
    return fail("cannot start xdg-open: " + std::string(error ? error->message : "unknown error"));
  auto opening = std::make_unique<Opening>();
  opening->what = std::string(what);
  opening->done = std::move(done);
  // Both sources are set up before either can run on the main loop.
  opening->wait = g_timeout_source_new(OPENER_WAIT_MS);
  g_source_set_callback(opening->wait, on_opener_waited, opening.get(), nullptr);
  g_source_attach(opening->wait, nullptr);
  g_child_watch_add(pid, on_opener_ended, opening.release());
  return Status();
}

// One file being revealed, carried from each bus answer to the next step. Nothing waits for the
// bus: each answer arrives on the main loop, and a file manager that cannot be had leaves the
// folder to the desktop's opener.
struct Reveal {
  GObjectPtr<GDBusConnection> bus;
  std::string uri;
  std::string folder;
  LaunchDone done;
};

constexpr std::string_view FOLDERS = "folders";

void open_folder(Reveal& reveal) {
  if (auto opened = open_with_opener(reveal.folder, FOLDERS, reveal.done); !opened) {
    if (reveal.done)
      reveal.done(opened);
    else
      log_platform(opened.error());
  }
}

// The answer of a call made with a Reveal; null when the call failed.
GVariantPtr finish_call(GObject* bus, GAsyncResult* result, std::string* error_text = nullptr) {
  GError* raw = nullptr;
  auto reply = adopt_variant(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
  GErrorPtr error(raw);
  if (error && error_text) *error_text = error->message;
  return reply;
}

// The file manager's answer may wait for it to start; when it refuses, the folder goes to the
// desktop's opener after all.
void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  std::string error;
  if (finish_call(bus, result, &error)) {
    if (reveal->done) reveal->done(Status());
    return;
  }
  log_platform("the file manager did not show the file: " + error);
  open_folder(*reveal);
}

void show_items(std::unique_ptr<Reveal> reveal) {
  const gchar* uris[] = {reveal->uri.c_str(), nullptr};
  GDBusConnection* bus = reveal->bus.get();
  g_dbus_connection_call(bus, FILE_MANAGER_NAME, "/org/freedesktop/FileManager1", FILE_MANAGER_NAME,
                         "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, SHOW_TIMEOUT_MS, nullptr, on_items_shown,
                         reveal.release());
}

void ask_bus(std::unique_ptr<Reveal> reveal, const char* method, GVariant* parameters,
             const GVariantType* reply_type, GAsyncReadyCallback done) {
  GDBusConnection* bus = reveal->bus.get();
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", method, parameters, reply_type,
                         G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, done, reveal.release());
}

// A file manager the bus would start on demand serves the call as well as a running one.
void on_activatable_names(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  bool activatable = false;
  if (auto reply = finish_call(bus, result)) {
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name))
      if (std::string_view(name) == FILE_MANAGER_NAME) activatable = true;
    g_variant_iter_free(names);
  }
  if (activatable)
    show_items(std::move(reveal));
  else
    open_folder(*reveal);
}

void on_name_owner(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  gboolean owned = FALSE;
  if (auto reply = finish_call(bus, result)) g_variant_get(reply.get(), "(b)", &owned);
  if (owned) return show_items(std::move(reveal));
  ask_bus(std::move(reveal), "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
          on_activatable_names);
}

bool has_scheme(std::string_view link, std::string_view scheme) {
  auto colon = link.find(':');
  return colon != std::string_view::npos && base::lower_ascii(link.substr(0, colon)) == scheme;
}

class DesktopLauncher final : public Launcher {
 public:
  Status reveal_file(const std::filesystem::path& file, LaunchDone done) override {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::exists(absolute, error))
      return fail("the file is missing: " + file.string());
    auto reveal = std::make_unique<Reveal>();
    reveal->folder = absolute.parent_path().string();
    reveal->done = std::move(done);
    GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    // The process's one session connection, made at start-up: taking it costs no bus call.
    GError* raw = nullptr;
    reveal->bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr bus_error(raw);
    if (!uri || !reveal->bus || g_dbus_connection_is_closed(reveal->bus.get()))
      return open_with_opener(reveal->folder, FOLDERS, std::move(reveal->done));
    reveal->uri = uri.get();
    ask_bus(std::move(reveal), "NameHasOwner", g_variant_new("(s)", FILE_MANAGER_NAME),
            G_VARIANT_TYPE("(b)"), on_name_owner);
    return Status();
  }

  Status open_mail_link(std::string_view link, LaunchDone done) override {
    if (!has_scheme(link, "mailto")) return fail("not a mail link");
    return open_with_opener(std::string(link), "mail links", std::move(done));
  }

  Status open_web_link(std::string_view url) override {
    if (!has_scheme(url, "http") && !has_scheme(url, "https")) return fail("not a web address");
    return spawn_detached({"xdg-open", std::string(url)});
  }

  // The package is the program's new executable: it replaces the program file and the program
  // restarts with the same arguments; returns only on failure.
  Status start_installer(const std::filesystem::path& package) override {
    auto target = running_program();
    if (!target) return fail(target.error());
    return replace_and_restart(package, *target);
  }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() {
  return std::make_unique<DesktopLauncher>();
}

}  // namespace qado::platform::linux_desktop
