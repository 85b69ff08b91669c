#pragma once
// Owning handles for what GLib, GIO, cairo, WebKitGTK and libpng hand out, so every reference
// taken is dropped exactly once with its own release routine. Xlib's are in x11/x11_ptr.h.
#include <cairo.h>
#include <glib-object.h>
#include <png.h>
#include <webkit2/webkit2.h>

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

// A GVariant taken over as it is handed out: a floating one is sunk first, so the release below
// drops the only reference either way.
struct GVariantUnref {
  void operator()(GVariant* variant) const {
    if (variant) g_variant_unref(variant);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
inline GVariantPtr adopt_variant(GVariant* variant) {
  return GVariantPtr(variant ? g_variant_ref_sink(variant) : nullptr);
}

struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct CairoRegionDestroy {
  void operator()(cairo_region_t* region) const {
    if (region) cairo_region_destroy(region);
  }
};
using CairoRegionPtr = std::unique_ptr<cairo_region_t, CairoRegionDestroy>;

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    if (reply) webkit_script_message_reply_unref(reply);
  }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const {
    if (script) webkit_user_script_unref(script);
  }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// libpng's simplified-API image: the reading state is released with it, on every path.
class PngImage {
 public:
  PngImage() { image_.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* get() { return &image_; }
  png_image* operator->() { return &image_; }

 private:
  png_image image_{};
};

}  // namespace qado::platform::linux_desktop
