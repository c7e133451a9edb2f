// What every object of the test double shares: the SDK header, and the answer to a method the shell is
// not expected to call (E_NOTIMPL, with the call reported on the control channel).
#pragma once

#include <windows.h>
// windows.h first: the SDK header relies on its types.
#include <WebView2.h>

namespace corvan::webview2_double {

HRESULT unimplemented(const char* method);

}  // namespace corvan::webview2_double
