#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/assets.h"
#include "config/permissions.h"
#include "platform/image.h"

namespace qado::config {

inline constexpr std::string_view PRODUCT_NAME = "Qado";
inline constexpr std::string_view VERSION = "1.2.5";
inline constexpr std::string_view IDENTIFIER = "com.velmor.qado";
// The maintainers' address: the contact link and the problem report both write to it.
inline constexpr std::string_view CONTACT_ADDRESS = "support@qado.app";

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend constexpr bool operator==(const SemVer&, const SemVer&) = default;
};

// "1.2.5" -> {1, 2, 5}; none unless the text is exactly three dot-separated decimal numbers.
constexpr std::optional<SemVer> parse_semver(std::string_view text) {
  std::array<int, 3> parts{};
  std::size_t part = 0;
  bool digit_seen = false;
  for (char c : text) {
    if (c == '.') {
      if (!digit_seen || ++part == parts.size()) return std::nullopt;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      if (parts[part] > 100'000'000) return std::nullopt;
      parts[part] = parts[part] * 10 + (c - '0');
      digit_seen = true;
    } else {
      return std::nullopt;
    }
  }
  if (part != 2 || !digit_seen) return std::nullopt;
  return SemVer{parts[0], parts[1], parts[2]};
}

inline constexpr SemVer VERSION_NUMBERS = *parse_semver(VERSION);

struct Size {
  int width = 0;
  int height = 0;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
};

enum class WindowTheme { Dark, Light };

// One window as the web-view layer creates it. Sizes are of the content area in logical pixels.
struct WindowConfig {
  std::string_view label{};
  std::string_view page{};  // a key of the asset table, without the leading "/"
  std::string_view title{};
  Size size{};
  std::optional<Size> min_size{};
  std::optional<Size> max_size{};
  std::optional<int> x{};
  std::optional<int> y{};
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = false;
  bool focus = false;  // focused when first shown
  bool focusable = true;
  bool decorations = true;  // title bar and frame
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<WindowTheme> theme{};  // none: follows the system
  std::optional<Rgba> background_color{};
  bool create = true;  // created at start-up
  bool drag_drop = true;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool secure_scheme = false;
  bool javascript_disabled = false;
  bool link_previews = true;
};

inline constexpr std::array<WindowConfig, 2> WINDOWS{{
    {
        .label = "main",
        .page = "index.html",
        .title = "Qado",
        .size = {1040, 720},
        .min_size = Size{900, 600},
        .center = true,
        .resizable = true,
        .focus = true,
        .decorations = true,
        .shadow = true,
        .theme = WindowTheme::Dark,
        .background_color = Rgba{11, 11, 12, 255},
    },
    {
        .label = "toast",
        .page = "toast.html",
        .title = "Qado",
        .size = {360, 132},
        .center = false,
        .resizable = false,
        .focus = false,
        .decorations = false,
        .transparent = true,
        .always_on_top = true,
        .skip_taskbar = true,
        .shadow = false,
    },
}};

struct UpdaterConfig {
  std::array<std::string_view, 1> endpoints;
  std::string_view pubkey;  // base64 of the minisign public key file
  std::string_view windows_install_mode;
};

inline constexpr UpdaterConfig UPDATER{
    .endpoints = {"https://updates.qado.app/latest.json"},
    .pubkey =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUI0MUM0OTFBNUZENjQ1OQpSV1JaWlAybG"
        "tjUkJXNnlmTy9TU3hpSm9ScndhYnlsamNiRmxzMnA2L3NpSCtrWElCWkhBK3pDUQo=",
    .windows_install_mode = "passive",
};

struct PackageInfo {
  std::string_view name;
  SemVer version;
  std::string_view description;
  std::string_view authors;
  std::string_view short_name;
};

inline constexpr PackageInfo PACKAGE{
    .name = "Qado",
    .version = VERSION_NUMBERS,
    .description = "Qado (قدو): fixes text typed on the wrong keyboard layout",
    .authors = "Velmor",
    .short_name = "qado",
};

// Settings of the build, carried for the packaging tools; the running program reads none of them.
struct BuildConfig {
  std::string_view dev_url;
  std::string_view frontend_dist;
  std::array<std::string_view, 4> icons;
};

inline constexpr BuildConfig BUILD{
    .dev_url = "http://localhost:1430/",
    .frontend_dist = "../dist",
    .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"},
};

// The icon edge used when the desktop does not tell its own.
inline constexpr int FALLBACK_ICON_SIZE = 32;

struct AppContext {
  std::string_view product_name = PRODUCT_NAME;
  std::string_view version = VERSION;
  std::string_view identifier = IDENTIFIER;
  std::span<const WindowConfig> windows = WINDOWS;
  std::string_view content_security_policy;
  UpdaterConfig updater = UPDATER;
  PackageInfo package = PACKAGE;
  BuildConfig build = BUILD;
  std::optional<platform::RgbaImage> default_window_icon;
  AssetTable assets;
  PermissionTable permissions;

  const WindowConfig* window(std::string_view label) const;
};

// The logo PNG of the asset table, decoded at the desktop's icon size; none when there is no logo
// or it cannot be decoded.
std::optional<platform::RgbaImage> load_default_window_icon(const AssetTable& assets,
                                                            const platform::ImageCodec& codec);

// The whole context, built once at start-up; takes ownership of the asset table.
AppContext build_app_context(AssetTable assets, const platform::ImageCodec& codec);

}  // namespace qado::config
