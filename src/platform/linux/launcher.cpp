// Handing files and links to the desktop, always as argument vectors (never through a shell).
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_factories.h"
#include "platform/linux/self_update.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr const char* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
constexpr int BUS_TIMEOUT_MS = 1000;

bool spawn_detached(const std::vector<std::string>& argv_text) {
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
  return started;
}

// Whether a file manager answers the freedesktop ShowItems call on the session bus.
GObjectPtr<GDBusConnection> file_manager_bus() {
  GError* raw = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", FILE_MANAGER_NAME), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, nullptr);
  if (!reply) return nullptr;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned ? std::move(bus) : nullptr;
}

class DesktopLauncher final : public Launcher {
 public:
  bool reveal_file(const std::filesystem::path& file) override {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::exists(absolute, error)) return false;
    if (auto bus = file_manager_bus()) {
      GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
      if (uri) {
        const gchar* uris[] = {uri.get(), nullptr};
        g_dbus_connection_call(bus.get(), FILE_MANAGER_NAME, "/org/freedesktop/FileManager1",
                               FILE_MANAGER_NAME, "ShowItems", g_variant_new("(^ass)", uris, ""),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, nullptr,
                               nullptr);
        return true;
      }
    }
    return spawn_detached({"xdg-open", absolute.parent_path().string()});
  }

  bool open_mail_link(std::string_view link) override {
    std::string scheme(link.substr(0, 7));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "mailto:") return false;
    return spawn_detached({"xdg-open", std::string(link)});
  }

  // The package is the program's new executable: it replaces the program file and the program
  // restarts with the same arguments; returns only on failure.
  std::optional<std::string> start_installer(const std::filesystem::path& package) override {
    auto target = running_program();
    if (!target) return target.error();
    if (auto status = replace_and_restart(package, *target); !status) return status.error();
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() {
  return std::make_unique<DesktopLauncher>();
}

}  // namespace qado::platform::linux_desktop
