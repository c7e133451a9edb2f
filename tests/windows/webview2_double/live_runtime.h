// The live mode of the test WebView2Loader.dll: the environment, controller and webview forward every
// call of the shell to the runtime emulator over the channel (channel.h), and raise the events it sends
// back on the UI thread, in the order they come. An event whose outcome the shell's handlers can change
// (Cancel, a response, Handled) is answered to the emulator as soon as the handlers have run, before
// the emulator lets the browser go on.
#pragma once

#include "com_object.h"

namespace corvan::webview2_double {

// CreateCoreWebView2EnvironmentWithOptions in live mode: completes once the emulator's browser is up.
HRESULT create_live_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace corvan::webview2_double
