/*
 * Declares a tray double that stores the created icon as a TrayState, lets tests inject failures
 * and replays the user's clicks. TrayState is what state() copies out.
 */
#pragma once
// The tray icon: its state, and the user's clicks on it and its menu (on the main thread).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "fake/fake_main_thread.h"
#include "platform/tray.h"

namespace qado::fake {

// Snapshot of the single tray icon. create fills every field except direction, which stays
// LeftToRight until set_text_direction changes it.
struct TrayState {
  std::string id{};
  platform::RgbaImage icon{};
  std::string tooltip{};
  std::vector<platform::MenuItem> menu{};
  platform::TextDirection direction = platform::TextDirection::LeftToRight;
};

class FakeTray final : public platform::Tray {
 public:
  FakeTray(FakeCore& core, FakeMainThread& main) : core_(core), main_(main) {}

  platform::Status create(std::string_view id, const platform::RgbaImage& icon,
                          std::string_view tooltip, const std::vector<platform::MenuItem>& menu,
                          std::function<void(std::string_view item_id)> on_menu,
                          std::function<void(const platform::TrayIconEvent&)> on_icon) override;
  bool exists(std::string_view id) override;
  platform::Status set_menu(std::string_view id,
                            const std::vector<platform::MenuItem>& menu) override;
  platform::Status set_tooltip(std::string_view id, std::string_view text) override;
  platform::Status set_text_direction(std::string_view id,
                                      platform::TextDirection direction) override;

  std::optional<TrayState> state() const;
  void set_failure(std::optional<std::string> error);
  void click_item(std::string_view item_id);
  void icon_event(const platform::TrayIconEvent& event);

 private:
  FakeCore& core_;
  FakeMainThread& main_;
  mutable std::mutex mutex_;
  // Empty until a create succeeds. Its presence is what rejects a second create.
  std::optional<TrayState> tray_;
  // Replaced on each successful create and copied out under mutex_ by click_item.
  std::function<void(std::string_view)> on_menu_;
  std::function<void(const platform::TrayIconEvent&)> on_icon_;
  // Message that create and set_menu fail with while it is set; nullopt turns the failure off.
  std::optional<std::string> failure_;
};

}  // namespace qado::fake
