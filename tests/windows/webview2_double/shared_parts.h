// The parts of the runtime's objects that the scripted double and the live mode share: the handlers
// of one event, and the webview's settings.
#pragma once

#include <map>

#include "channel.h"
#include "com_object.h"
#include "defaults.h"

namespace corvan::webview2_double {

// The handlers the shell registered for one event, under the tokens it was given.
template <class Handler>
class Handlers {
 public:
  HRESULT add(const char* method, Handler* handler, EventRegistrationToken* token) {
    record_call(method);
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    token->value = next_++;
    handlers_.emplace(token->value, Ref<Handler>(handler));
    return S_OK;
  }
  HRESULT remove(const char* method, EventRegistrationToken token) {
    record_call(method, {token.value});
    handlers_.erase(token.value);
    return S_OK;
  }
  template <class... Arguments>
  void fire(Arguments... arguments) {
    auto current = handlers_;  // a handler may remove itself
    for (auto& [token, handler] : current) handler->Invoke(arguments...);
  }

 private:
  std::map<INT64, Ref<Handler>> handlers_;
  INT64 next_ = 1;
};

class Settings final : public Object<ICoreWebView2SettingsDefaults> {
 public:
  Settings() : Object({&IID_ICoreWebView2Settings}) {}

// Every setting starts as the runtime's default (on); the shell's changes are recorded.
#define CORVAN_DOUBLE_SETTING(Name)                                     \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {          \
    if (value == nullptr) return E_POINTER;                             \
    *value = Name##_ ? TRUE : FALSE;                                    \
    return S_OK;                                                        \
  }                                                                     \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {           \
    record_call("ICoreWebView2Settings::put_" #Name, {value != FALSE}); \
    Name##_ = value != FALSE;                                           \
    return S_OK;                                                        \
  }
  CORVAN_DOUBLE_SETTING(IsScriptEnabled)
  CORVAN_DOUBLE_SETTING(IsWebMessageEnabled)
  CORVAN_DOUBLE_SETTING(AreDefaultScriptDialogsEnabled)
  CORVAN_DOUBLE_SETTING(IsStatusBarEnabled)
  CORVAN_DOUBLE_SETTING(AreDevToolsEnabled)
  CORVAN_DOUBLE_SETTING(AreDefaultContextMenusEnabled)
  CORVAN_DOUBLE_SETTING(AreHostObjectsAllowed)
  CORVAN_DOUBLE_SETTING(IsZoomControlEnabled)
  CORVAN_DOUBLE_SETTING(IsBuiltInErrorPageEnabled)
#undef CORVAN_DOUBLE_SETTING

 private:
  bool IsScriptEnabled_ = true, IsWebMessageEnabled_ = true, AreDefaultScriptDialogsEnabled_ = true,
       IsStatusBarEnabled_ = true, AreDevToolsEnabled_ = true, AreDefaultContextMenusEnabled_ = true,
       AreHostObjectsAllowed_ = true, IsZoomControlEnabled_ = true, IsBuiltInErrorPageEnabled_ = true;
};

}  // namespace corvan::webview2_double
