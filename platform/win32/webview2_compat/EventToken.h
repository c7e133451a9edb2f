// WebView2.h includes the Windows SDK's "EventToken.h"; mingw-w64 ships the same declarations as
// eventtoken.h, and file names are case-sensitive on the build machine.
#pragma once
#include <eventtoken.h>
