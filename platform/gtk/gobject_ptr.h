// Owning pointers for GLib objects: a reference is released when the pointer goes away.
#pragma once

#include <glib-object.h>

#include <memory>

namespace corvan::host::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};

// Holds one reference of a GObject-derived instance.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Adds a reference of its own to an object the caller does not own.
template <class T>
GObjectPtr<T> retain(T* object) {
  if (object != nullptr) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GFreeDeleter {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// A string allocated by GLib.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace corvan::host::gtk
