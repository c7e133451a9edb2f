// The host contract on the GTK host, in a private X session (Xvfb + openbox).
#include <cstdio>

#include "host_contract.h"
#include "x_session.h"

namespace corvan::host::contract {
namespace {

struct GtkHostFactory {
  static std::unique_ptr<Host> make() {
    auto host = create_host();
    EXPECT_TRUE(host) << (host ? "" : host.error().message);
    return host ? std::move(*host) : nullptr;
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, HostContract, testing::Types<GtkHostFactory>);

}  // namespace
}  // namespace corvan::host::contract

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  corvan::host::e2e::XSession session;
  if (const auto failure = session.start()) {
    std::fprintf(stderr, "cannot start the X session: %s\n", failure->c_str());
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  session.stop();
  return status;
}
