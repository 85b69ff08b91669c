/*
 * Keeps a single tray icon, created once through the main thread, with its tooltip, menu and text
 * direction. It also keeps the two callbacks the program gave for menu picks and icon events. Each
 * change checks the id against the created icon, and set_failure injects an error that create and
 * set_menu return. click_item and icon_event copy the callback under mutex_ and call it inside
 * main_.invoke with the lock released, so a callback may call back into the tray.
 */
#include "fake/fake_tray.h"

namespace qado::fake {

using namespace qado::platform;

Status FakeTray::create(std::string_view id, const RgbaImage& icon, std::string_view tooltip,
                        const std::vector<MenuItem>& menu,
                        std::function<void(std::string_view item_id)> on_menu,
                        std::function<void(const TrayIconEvent&)> on_icon) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log("tray.create " + std::string(id));
    // The injected failure is checked before anything else, so it also masks the "already created"
    // error of a second create.
    if (failure_) return fail(*failure_);
    if (tray_) return fail("tray icon already created");
    // The pixel buffer must be exactly width times height times 4 bytes: a 16 by 16 icon needs
    // 1024 bytes, and a zero or negative side is refused.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return fail("the tray icon image is empty or malformed");
    }
    tray_ = TrayState{std::string(id), icon, std::string(tooltip), menu};
    on_menu_ = std::move(on_menu);
    on_icon_ = std::move(on_icon);
    return Status();
  });
}

bool FakeTray::exists(std::string_view id) {
  std::lock_guard lock(mutex_);
  return tray_ && tray_->id == id;
}

Status FakeTray::set_menu(std::string_view id, const std::vector<MenuItem>& menu) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log("tray.set_menu " + std::string(id));
    // An unknown id is reported ahead of an injected failure. set_tooltip and set_text_direction
    // ignore the injected failure altogether.
    if (!tray_ || tray_->id != id) return fail("no tray icon " + std::string(id));
    if (failure_) return fail(*failure_);
    tray_->menu = menu;
    return Status();
  });
}

Status FakeTray::set_tooltip(std::string_view id, std::string_view text) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log("tray.set_tooltip " + std::string(id));
    if (!tray_ || tray_->id != id) return fail("no tray icon " + std::string(id));
    tray_->tooltip = std::string(text);
    return Status();
  });
}

Status FakeTray::set_text_direction(std::string_view id, TextDirection direction) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    if (!tray_ || tray_->id != id) return fail("no tray icon " + std::string(id));
    tray_->direction = direction;
    return Status();
  });
}

std::optional<TrayState> FakeTray::state() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void FakeTray::set_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void FakeTray::click_item(std::string_view item_id) {
  (void)main_.invoke([&] {
    std::function<void(std::string_view)> on_menu;
    {
      std::lock_guard lock(mutex_);
      on_menu = on_menu_;
    }
    // Before a successful create there is no callback, and the click is dropped.
    if (on_menu) on_menu(item_id);
  });
}

void FakeTray::icon_event(const TrayIconEvent& event) {
  (void)main_.invoke([&] {
    std::function<void(const TrayIconEvent&)> on_icon;
    {
      std::lock_guard lock(mutex_);
      on_icon = on_icon_;
    }
    if (on_icon) on_icon(event);
  });
}

}  // namespace qado::fake
