#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace tav {

// Owning holders for the C objects the platform code receives from GLib, GObject-based libraries and
// GError out-parameters. Each frees its object once, with the function the library asks for.

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GCharFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GCharFree>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GSourceRelease {
  // A source may already have fired or been removed; destroy is safe either way, unlike g_source_remove.
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceRelease>;

// Cancels what is still under way with it when it goes, so that no late answer reaches an owner that
// is gone.
struct CancelOnDestroy {
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  ~CancelOnDestroy() { g_cancellable_cancel(cancellable.get()); }
};

}  // namespace tav
