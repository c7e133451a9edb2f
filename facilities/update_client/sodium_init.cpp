#include "update_client/sodium_init.h"

#include <sodium.h>

namespace corvan::update_client {

bool ensure_sodium() {
  // A function-local static runs sodium_init exactly once even when threads race here.
  static const bool initialised = sodium_init() >= 0;
  return initialised;
}

}  // namespace corvan::update_client
