#pragma once
// Owning handles for what Xlib and its extensions hand out, so every buffer and reply is freed
// exactly once with its own free routine. Include only from the layer's .cpp files (Xlib's macros).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace qado::platform::x11 {

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};
// Buffers freed with XFree: property data, keysym arrays, XRes client ids, and the like.
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

struct XkbDescDeleter {
  void operator()(XkbDescPtr desc) const {
    if (desc) XkbFreeKeyboard(desc, 0, True);
  }
};
using XkbDescHandle = std::unique_ptr<XkbDescRec, XkbDescDeleter>;

struct XIDeviceInfoDeleter {
  void operator()(XIDeviceInfo* info) const {
    if (info) XIFreeDeviceInfo(info);
  }
};
using XIDeviceInfoHandle = std::unique_ptr<XIDeviceInfo, XIDeviceInfoDeleter>;

struct XModifierKeymapDeleter {
  void operator()(XModifierKeymap* map) const {
    if (map) XFreeModifiermap(map);
  }
};
using XModifierKeymapHandle = std::unique_ptr<XModifierKeymap, XModifierKeymapDeleter>;

struct XRRMonitorInfoDeleter {
  void operator()(XRRMonitorInfo* monitors) const {
    if (monitors) XRRFreeMonitors(monitors);
  }
};
using XRRMonitorsHandle = std::unique_ptr<XRRMonitorInfo, XRRMonitorInfoDeleter>;

}  // namespace qado::platform::x11
