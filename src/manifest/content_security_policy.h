// The content-security policy of the shell's own pages (the launcher page).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "manifest/hash_source.h"

namespace corvan::manifest {

// The policy text for a given default web origin: five directives in a fixed order, joined by "; ".
// connect-src lets the page reach the webview's IPC scheme (directly, and through the loopback HTTP
// origin by which WebView2 maps it) and the web origin, and nothing else.
std::string content_security_policy(std::string_view default_origin);

// The same policy with hash sources added: script hashes to script-src, style hashes to style-src.
// This is the header value an HTML page of the asset table is served with.
std::string content_security_policy(std::string_view default_origin, std::span<const HashSource> hashes);

}  // namespace corvan::manifest
