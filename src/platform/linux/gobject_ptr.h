#pragma once
// Owning handles for GLib objects and buffers, so every reference taken is dropped exactly once.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace qado::platform::linux_desktop {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a constructor's or a getter's "transfer full").
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}
// Adds a reference of its own to an object the caller does not own.
template <typename T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// For out-parameters: `GError* raw = nullptr; call(&raw); GErrorPtr error(raw);`.
struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace qado::platform::linux_desktop
