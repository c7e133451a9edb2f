// The host contract on the Win32 host, with real windows under Wine.
#include "host_contract.h"
#include "host_test_support.h"

namespace corvan::host::contract {
namespace {

struct Win32HostFactory {
  static std::unique_ptr<Host> make() { return win32::testing::make_host(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, HostContract, testing::Types<Win32HostFactory>);

}  // namespace
}  // namespace corvan::host::contract
