// The local content origin: the custom scheme served from the host's asset provider.
#pragma once

#include <webkit2/webkit2.h>

namespace corvan::host::gtk {

class GtkHost;

// Registers the scheme on the context and marks it secure (pages on it are secure contexts, so their
// requests to https origins are not mixed content) and CORS-enabled. Requests are answered from the
// host's asset provider, with the asset's content type and its Content-Security-Policy header.
void register_local_content_scheme(WebKitWebContext* context, GtkHost& host);

}  // namespace corvan::host::gtk
