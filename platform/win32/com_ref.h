// Small helpers for the COM objects of the WebView2 runtime, without ATL or WRL: an owning reference
// and the text the runtime hands out (allocated with CoTaskMemAlloc).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <utility>

#include "platform/system/win32/wide_text.h"

namespace corvan::host::win32 {

// Holds one reference to a COM object and releases it when it goes.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns (an out-parameter's, or a new object's).
  static ComRef adopt(Interface* object) {
    ComRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef retain(Interface* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }
  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (Interface* object = std::exchange(object_, nullptr)) object->Release();
  }
  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an out-parameter: releases what is held and lets the callee store a new reference.
  Interface** put() {
    reset();
    return &object_;
  }

  // Another interface of the same object (QueryInterface); empty when the object has none.
  template <typename Other>
  ComRef<Other> query(const IID& iid) const {
    ComRef<Other> other;
    if (object_ != nullptr) object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  Interface* object_ = nullptr;
};

// The UTF-8 form of a text the runtime allocated for the caller, which it frees; "" for none.
inline std::string take_co_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = system::utf8_of(text);
  CoTaskMemFree(text);
  return utf8;
}

}  // namespace corvan::host::win32
