// The COM plumbing of the test double: reference counting and QueryInterface for one object that answers
// a fixed list of interface ids, and a counted reference to an object the shell handed in.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>
#include <vector>

#include "unimplemented.h"

namespace corvan::webview2_double {

// The object starts with one reference, which its creator owns.
template <class Interface>
class Object : public Interface {
 public:
  explicit Object(std::initializer_list<const IID*> answered) : answered_(answered) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(id, IID_IUnknown);
    for (const IID* answered : answered_) known = known || IsEqualIID(id, *answered);
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<const IID*> answered_;
  std::atomic<ULONG> references_{1};
};

// A counted reference: copying adds one, destruction releases one.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  // Takes over the creator's reference of a new Object.
  static Ref adopt(T* object) {
    Ref result;
    result.object_ = object;
    return result;
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr) object_->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Hands out a new reference to the caller through an out parameter, as COM getters do.
template <class T, class Out>
HRESULT hand_out(T* object, Out** out) {
  if (out == nullptr) return E_POINTER;
  *out = object;
  if (object != nullptr) object->AddRef();
  return S_OK;
}

}  // namespace corvan::webview2_double
