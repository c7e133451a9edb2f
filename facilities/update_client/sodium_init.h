// libsodium must be initialised once before its other functions are used.
#pragma once

namespace corvan::update_client {

// Initialises libsodium the first time it is called; safe from any thread. False when the library
// cannot be initialised (no usable random source), in which case no sodium function may be used.
bool ensure_sodium();

}  // namespace corvan::update_client
