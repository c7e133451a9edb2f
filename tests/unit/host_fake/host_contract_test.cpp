// The host contract on the fake host.
#include "host_contract.h"

#include "platform/fake/fake_host.h"

namespace corvan::host::contract {
namespace {

struct FakeHostFactory {
  static std::unique_ptr<Host> make() { return std::make_unique<fake::FakeHost>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, HostContract, testing::Types<FakeHostFactory>);

}  // namespace
}  // namespace corvan::host::contract
