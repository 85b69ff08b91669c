// Keyboard layouts as XKB groups: short names from the rules property, group names from XKB.
#include "platform/x11/x11_layouts.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_ptr.h"

namespace qado::platform::x11 {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Primary language of an XKB layout. The group name is the layout's own description ("English
// (US)", "Arabic (Morocco)", "French (Canada)"), so it decides; a country code alone does not say
// the language ("ca" is French, "ca(eng)" English), and the short name is read only when the
// server gives no group name.
int layout_language(const std::string& short_name, const std::string& group_name) {
  const std::string g = base::lower_ascii(group_name);
  if (!g.empty()) {
    if (g.rfind("arabic", 0) == 0) return LANG_ARABIC;
    if (g.rfind("english", 0) == 0) return LANG_ENGLISH;
    return 0;
  }
  const std::string s = base::lower_ascii(short_name);
  if (s == "ara" || s.rfind("ara(", 0) == 0) return LANG_ARABIC;
  static const char* const english[] = {"us", "gb", "au", "nz"};
  for (const char* e : english)
    if (s == e || s.rfind(std::string(e) + "(", 0) == 0) return LANG_ENGLISH;
  return 0;
}

}  // namespace

std::vector<KeyboardLayout> read_keyboard_layouts(Display* d) {
  std::vector<std::string> short_names;
  if (auto rules = read_property(d, DefaultRootWindow(d), intern(d, "_XKB_RULES_NAMES"));
      rules && rules->format == 8) {
    // rules, model, layout, variant, options, each ended by a NUL.
    std::string all(rules->bytes.begin(), rules->bytes.end());
    auto fields = split(all, '\0');
    if (fields.size() >= 3 && !fields[2].empty()) short_names = split(fields[2], ',');
  }
  std::vector<std::string> group_names;
  if (XkbDescHandle xkb{XkbAllocKeyboard()}) {
    if (XkbGetNames(d, XkbGroupNamesMask, xkb.get()) == Success && xkb->names) {
      for (int g = 0; g < XkbNumKbdGroups && xkb->names->groups[g] != 0; ++g)
        group_names.push_back(atom_name(d, xkb->names->groups[g]));
    }
  }
  std::size_t count = std::max(short_names.size(), group_names.size());
  count = std::min<std::size_t>(count, XkbNumKbdGroups);
  std::vector<KeyboardLayout> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string s = i < short_names.size() ? short_names[i] : std::string();
    std::string g = i < group_names.size() ? group_names[i] : std::string();
    out.push_back({i, layout_language(s, g), s.empty() ? g : s});
  }
  return out;
}

}  // namespace qado::platform::x11
