// Handing files and links to the desktop, always as argument vectors (never through a shell).
#include <gio/gio.h>
#include <sys/stat.h>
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

// One file being revealed, carried from each bus answer to the next step. Nothing waits for the
// bus: each answer arrives on the main loop, and a file manager that cannot be had leaves the
// folder to the desktop's opener.
struct Reveal {
  GObjectPtr<GDBusConnection> bus;
  std::string uri;
  std::string folder;
};

void open_folder(const Reveal& reveal) {
  if (auto opened = spawn_detached({"xdg-open", reveal.folder}); !opened)
    log_platform(opened.error());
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
  if (finish_call(bus, result, &error)) return;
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
  Status reveal_file(const std::filesystem::path& file) override {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::exists(absolute, error))
      return fail("the file is missing: " + file.string());
    auto reveal = std::make_unique<Reveal>();
    reveal->folder = absolute.parent_path().string();
    GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    // The process's one session connection, made at start-up: taking it costs no bus call.
    GError* raw = nullptr;
    reveal->bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr bus_error(raw);
    if (!uri || !reveal->bus) return spawn_detached({"xdg-open", reveal->folder});
    reveal->uri = uri.get();
    ask_bus(std::move(reveal), "NameHasOwner", g_variant_new("(s)", FILE_MANAGER_NAME),
            G_VARIANT_TYPE("(b)"), on_name_owner);
    return Status();
  }

  Status open_mail_link(std::string_view link) override {
    if (!has_scheme(link, "mailto")) return fail("not a mail link");
    return spawn_detached({"xdg-open", std::string(link)});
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
