#pragma once
// The notification-area icon with its tooltip and context menu. Calls may be made from any thread;
// they are carried out on the main thread while the caller waits. Handlers are called on the main
// thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/result.h"

namespace qado::platform {

struct MenuItem {
  enum class Kind { Normal, Separator, Submenu };
  Kind kind = Kind::Normal;
  std::string id;     // comes back in the click handler
  std::string label;  // "&&" stands for one "&"; a single "&" has no meaning
  bool enabled = true;
  std::vector<MenuItem> children;  // Submenu
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class State { Down, Up };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Up;
};

// The direction a menu's texts are laid out in.
enum class TextDirection { LeftToRight, RightToLeft };

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon once; the menu opens on a right click only. Where the desktop has no tray
  // host the icon is kept with its menu and tooltip and shown once a host appears; that is logged,
  // not an error.
  virtual Status create(std::string_view id, const RgbaImage& icon, std::string_view tooltip,
                        const std::vector<MenuItem>& menu,
                        std::function<void(std::string_view item_id)> on_menu,
                        std::function<void(const TrayIconEvent&)> on_icon) = 0;
  virtual bool exists(std::string_view id) = 0;
  // Replaces the whole menu.
  virtual Status set_menu(std::string_view id, const std::vector<MenuItem>& menu) = 0;
  virtual Status set_tooltip(std::string_view id, std::string_view text) = 0;
  // The menu's layout: left to right until set, for the language of its labels.
  virtual Status set_text_direction(std::string_view id, TextDirection direction) = 0;
};

}  // namespace qado::platform
