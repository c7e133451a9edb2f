#include "manifest/content_security_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvan::manifest {
namespace {

constexpr const char* kBase =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "connect-src ipc: http://ipc.localhost https://corvan.example";

TEST(ContentSecurityPolicy, FiveDirectivesInOrderEndingWithTheOrigin) {
  EXPECT_EQ(content_security_policy("https://corvan.example"), kBase);
  EXPECT_EQ(content_security_policy("https://other.test:8443"),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
            "connect-src ipc: http://ipc.localhost https://other.test:8443");
}

TEST(ContentSecurityPolicy, HashSourcesJoinTheDirectiveOfTheirKind) {
  const std::vector<HashSource> hashes{{HashSourceKind::script, "'sha256-AAA='"},
                                       {HashSourceKind::style, "'sha256-BBB='"},
                                       {HashSourceKind::script, "'sha256-CCC='"}};
  EXPECT_EQ(content_security_policy("https://corvan.example", hashes),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'sha256-BBB='; "
            "script-src 'self' 'sha256-AAA=' 'sha256-CCC='; "
            "connect-src ipc: http://ipc.localhost https://corvan.example");
}

TEST(ContentSecurityPolicy, NoHashesLeavesTheBasePolicy) {
  EXPECT_EQ(content_security_policy("https://corvan.example", std::vector<HashSource>{}), kBase);
}

}  // namespace
}  // namespace corvan::manifest
