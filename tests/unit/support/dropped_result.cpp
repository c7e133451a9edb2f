// Built twice (tests/unit/support/CMakeLists.txt): with DROP_RESULT the call's Result is dropped,
// which must not compile; without it the same call is handled and compiles.
#include "support/error.h"

namespace {

corvan::Result<void> save() { return corvan::fail("disk full"); }

}  // namespace

int main() {
#ifdef DROP_RESULT
  save();
  return 0;
#else
  return save() ? 0 : 1;
#endif
}
