// The parts of the runtime's objects that the scripted double and the live mode share: the handlers
// of one event, and the webview's settings.
#pragma once

#include <map>
#include <string>

#include "channel.h"
#include "com_object.h"
#include "defaults.h"

namespace corvan::webview2_double {

// The handlers the shell registered for one event, under the tokens it was given.
// Marks on the standard error stream, in the order of Wine's own trace lines there, the span in which
// the shell's handlers for an event run: a test finds what the shell did inside a handler (a call the
// runtime forbids there, such as one that runs a nested message loop) between the two marks.
inline void mark_handler_span(const char* event, bool entering) {
  const std::string line =
      std::string("corvan-webview2-double: ") + (entering ? "enter " : "leave ") + event + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

template <class Handler>
class Handlers {
 public:
  explicit Handlers(const char* event) : event_(event) {}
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
    mark_handler_span(event_, true);
    for (auto& [token, handler] : current) handler->Invoke(arguments...);
    mark_handler_span(event_, false);
  }

 private:
  const char* event_;
  std::map<INT64, Ref<Handler>> handlers_;
  INT64 next_ = 1;
};

class Settings final : public Object<ICoreWebView2Settings6Defaults> {
 public:
  Settings()
      : Object({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}) {}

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
  CORVAN_DOUBLE_SETTING(AreBrowserAcceleratorKeysEnabled)
  CORVAN_DOUBLE_SETTING(IsPinchZoomEnabled)
  CORVAN_DOUBLE_SETTING(IsSwipeNavigationEnabled)
#undef CORVAN_DOUBLE_SETTING

  // Every setting's value now, by name.
  nlohmann::json values() const {
    return {{"IsScriptEnabled", IsScriptEnabled_},
            {"IsWebMessageEnabled", IsWebMessageEnabled_},
            {"AreDefaultScriptDialogsEnabled", AreDefaultScriptDialogsEnabled_},
            {"IsStatusBarEnabled", IsStatusBarEnabled_},
            {"AreDevToolsEnabled", AreDevToolsEnabled_},
            {"AreDefaultContextMenusEnabled", AreDefaultContextMenusEnabled_},
            {"AreHostObjectsAllowed", AreHostObjectsAllowed_},
            {"IsZoomControlEnabled", IsZoomControlEnabled_},
            {"IsBuiltInErrorPageEnabled", IsBuiltInErrorPageEnabled_},
            {"AreBrowserAcceleratorKeysEnabled", AreBrowserAcceleratorKeysEnabled_},
            {"IsPinchZoomEnabled", IsPinchZoomEnabled_},
            {"IsSwipeNavigationEnabled", IsSwipeNavigationEnabled_}};
  }

 private:
  bool IsScriptEnabled_ = true, IsWebMessageEnabled_ = true, AreDefaultScriptDialogsEnabled_ = true,
       IsStatusBarEnabled_ = true, AreDevToolsEnabled_ = true, AreDefaultContextMenusEnabled_ = true,
       AreHostObjectsAllowed_ = true, IsZoomControlEnabled_ = true, IsBuiltInErrorPageEnabled_ = true,
       AreBrowserAcceleratorKeysEnabled_ = true, IsPinchZoomEnabled_ = true, IsSwipeNavigationEnabled_ = true;
};

}  // namespace corvan::webview2_double
