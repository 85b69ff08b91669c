/*
 * Checks the header's constants at compile time and assembles the start-up AppContext. The context
 * holds a window lookup by label, the default icon decoded from the embedded logo, and a
 * permission table that opens the granted commands to every configured window label.
 * build_app_context reads the icon from the assets before it moves the table into the context.
 */
#include "config/app_config.h"

#include <utility>

namespace qado::config {

// A change to these constants that breaks the expected shape stops the build here, not at run
// time.
static_assert(IDENTIFIER.size() == 15);
static_assert(VERSION_NUMBERS == SemVer{1, 2, 5});
static_assert(UPDATER.endpoints[0].starts_with("https://") &&
              UPDATER.endpoints[0].ends_with("/latest.json"));
static_assert(UPDATER.pubkey.size() == 152);

const WindowConfig* AppContext::window(std::string_view label) const {
  for (const WindowConfig& config : windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

std::optional<platform::RgbaImage> load_default_window_icon(const AssetTable& assets,
                                                            const platform::ImageCodec& codec) {
  std::optional<std::vector<std::uint8_t>> png;
  for (std::string_view key : assets.keys()) {
    // The logo's file name varies between a fixed prefix and suffix, so it is matched by both
    // ends; keys() is sorted, so the first match in that order is used.
    if (key.starts_with("/assets/logo-") && key.ends_with(".png")) {
      png = assets.get(key);
      break;
    }
  }
  if (!png) return std::nullopt;

  int size = codec.system_icon_size();
  // A non-positive answer such as 0 falls back to FALLBACK_ICON_SIZE.
  if (size <= 0) size = FALLBACK_ICON_SIZE;
  std::optional<platform::RgbaImage> icon = codec.decode_png_rgba(*png, size, size);
  // A codec answer of the wrong shape would make the window layer read past the pixels.
  if (!icon || icon->width != size || icon->height != size ||
      icon->rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) {
    return std::nullopt;
  }
  return icon;
}

AppContext build_app_context(AssetTable assets, const platform::ImageCodec& codec) {
  AppContext context;
  context.content_security_policy = content_security_policy();
  context.default_window_icon = load_default_window_icon(assets, codec);
  std::array<std::string_view, WINDOWS.size()> labels{};
  for (std::size_t i = 0; i < WINDOWS.size(); ++i) labels[i] = WINDOWS[i].label;
  context.permissions = build_permission_table(labels);
  context.assets = std::move(assets);
  return context;
}

}  // namespace qado::config
