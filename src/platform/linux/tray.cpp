// The notification-area icon: a StatusNotifierItem through libayatana-appindicator3, which falls
// back to an XEmbed icon where no host runs. The icon is written as a PNG into a private folder
// (mode 0700) and found there by name. Item clicks reach the handler by id; the indicator has no
// signal for clicks on the icon itself, so icon events are not delivered.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <map>

#include "platform/linux/gtk_support.h"
#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr const char* ITEM_ID_KEY = "qado-item-id";

std::string menu_label(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    out += label[i];
    if (label[i] == '&' && i + 1 < label.size() && label[i + 1] == '&') ++i;
  }
  return out;
}

struct TrayIcon {
  std::string id;
  std::function<void(std::string_view)> on_menu;
  GObjectPtr<AppIndicator> indicator;
  GObjectPtr<GtkWidget> menu;  // our reference; the indicator holds one of its own
  std::filesystem::path icon_folder;
};

void on_item_activated(GtkMenuItem* item, gpointer data) {
  auto* icon = static_cast<TrayIcon*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
  if (id && icon->on_menu) icon->on_menu(id);
}

GtkWidget* build_menu(const std::vector<MenuItem>& items, TrayIcon& icon) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = item.kind == MenuItem::Kind::Separator
                            ? gtk_separator_menu_item_new()
                            : gtk_menu_item_new_with_label(menu_label(item.label).c_str());
    if (item.kind == MenuItem::Kind::Submenu) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(item.children, icon));
    } else if (item.kind == MenuItem::Kind::Normal) {
      g_object_set_data_full(G_OBJECT(widget), ITEM_ID_KEY, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated), &icon);
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

class IndicatorTray final : public Tray {
 public:
  explicit IndicatorTray(MainThread& main_thread) : main_thread_(main_thread) {}
  ~IndicatorTray() override {
    (void)main_thread_.invoke([this] {
      for (auto& [id, icon] : icons_) {
        app_indicator_set_status(icon->indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
        icon->indicator.reset();
        if (icon->menu) gtk_widget_destroy(icon->menu.get());
        icon->menu.reset();
        std::error_code ignored;
        std::filesystem::remove_all(icon->icon_folder, ignored);
      }
      icons_.clear();
    });
  }

  Status create(std::string_view id, const RgbaImage& image, std::string_view tooltip,
                const std::vector<MenuItem>& menu, std::function<void(std::string_view)> on_menu,
                std::function<void(const TrayIconEvent&)>) override {
    Status status;
    const auto done = main_thread_.invoke([&] {
      std::string key(id);
      if (icons_.count(key)) {
        status = fail("the tray icon " + key + " exists already");
        return;
      }
      auto pixbuf = pixbuf_from_rgba(image);
      if (!pixbuf) {
        status = fail("the tray icon image is empty or malformed");
        return;
      }
      GError* raw = nullptr;
      GCharPtr folder(g_dir_make_tmp("qado-tray-XXXXXX", &raw));
      GErrorPtr error(raw);
      if (!folder) {
        status = fail(std::string("cannot make a folder for the tray icon: ") +
                      (error ? error->message : "unknown error"));
        return;
      }
      auto icon = std::make_unique<TrayIcon>();
      icon->id = key;
      icon->on_menu = std::move(on_menu);
      icon->icon_folder = folder.get();
      std::string icon_name = "qado-tray-" + key;
      auto png = (icon->icon_folder / (icon_name + ".png")).string();
      raw = nullptr;
      if (!gdk_pixbuf_save(pixbuf.get(), png.c_str(), "png", &raw, nullptr)) {
        error.reset(raw);
        std::error_code ignored;
        std::filesystem::remove_all(icon->icon_folder, ignored);
        status = fail(std::string("cannot write the tray icon: ") +
                      (error ? error->message : "unknown error"));
        return;
      }
      std::string indicator_id = "qado-" + key;
      icon->indicator = adopt(app_indicator_new_with_path(indicator_id.c_str(), icon_name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          icon->icon_folder.c_str()));
      std::string title(tooltip);
      app_indicator_set_title(icon->indicator.get(), title.c_str());
      replace_menu(*icon, menu);
      app_indicator_set_status(icon->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
      icons_.emplace(key, std::move(icon));
    });
    if (!done) return done;
    return status;
  }

  bool exists(std::string_view id) override {
    bool found = false;
    (void)main_thread_.invoke([&] { found = icons_.count(std::string(id)) > 0; });
    return found;
  }

  Status set_menu(std::string_view id, const std::vector<MenuItem>& menu) override {
    return with_icon(id, [&](TrayIcon& icon) { replace_menu(icon, menu); });
  }

  Status set_tooltip(std::string_view id, std::string_view text) override {
    return with_icon(id, [&](TrayIcon& icon) {
      std::string title(text);
      app_indicator_set_title(icon.indicator.get(), title.c_str());
    });
  }

 private:
  template <typename F>
  Status with_icon(std::string_view id, F&& action) {
    Status status;
    const auto done = main_thread_.invoke([&] {
      auto it = icons_.find(std::string(id));
      if (it == icons_.end()) {
        status = fail("no tray icon " + std::string(id));
        return;
      }
      action(*it->second);
    });
    if (!done) return done;
    return status;
  }

  void replace_menu(TrayIcon& icon, const std::vector<MenuItem>& items) {
    GObjectPtr<GtkWidget> menu(GTK_WIDGET(g_object_ref_sink(build_menu(items, icon))));
    app_indicator_set_menu(icon.indicator.get(), GTK_MENU(menu.get()));
    // The old menu may be the one whose item is being activated right now: drop it later.
    if (auto old = std::move(icon.menu)) {
      main_thread_.post([old = std::shared_ptr<GtkWidget>(old.release(), GObjectUnref{})] {
        gtk_widget_destroy(old.get());
      });
    }
    icon.menu = std::move(menu);
  }

  MainThread& main_thread_;
  std::map<std::string, std::unique_ptr<TrayIcon>> icons_;
};

}  // namespace

std::unique_ptr<Tray> make_tray(MainThread& main_thread) {
  return std::make_unique<IndicatorTray>(main_thread);
}

}  // namespace qado::platform::linux_desktop
