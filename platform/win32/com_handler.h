// The callback objects WebView2 takes for its events and completions: each interface is IUnknown plus
// one Invoke method. ComHandler<Interface> implements any of them over a C++ function of the same
// parameters, reference-counted as COM requires (on the UI thread only, where WebView2 calls them).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <functional>
#include <utility>

#include "platform/win32/com_ref.h"

namespace corvan::host::win32 {

namespace detail {
template <typename Method>
struct InvokeSignature;
template <typename Class, typename... Parameters>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Class::*)(Parameters...)> {
  using Type = HRESULT(Parameters...);
};
}  // namespace detail

template <typename Interface,
          typename Signature = typename detail::InvokeSignature<decltype(&Interface::Invoke)>::Type>
class ComHandler;

// COM interfaces have no virtual destructor: an object deletes itself in Release, through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Parameters>
class ComHandler<Interface, HRESULT(Parameters...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Parameters...)>;

  // A new handler with one reference, which the returned ComRef holds. `iid` is the interface's
  // IID_* constant from WebView2.h.
  static ComRef<Interface> make(const IID& iid, Function function) {
    return ComRef<Interface>::adopt(new ComHandler(iid, std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Parameters... arguments) override {
    return function_ ? function_(arguments...) : S_OK;
  }

 private:
  ComHandler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  ~ComHandler() = default;

  const IID& iid_;
  Function function_;
  ULONG references_ = 1;
};
#pragma GCC diagnostic pop

}  // namespace corvan::host::win32
