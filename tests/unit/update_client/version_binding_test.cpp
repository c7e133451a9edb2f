#include "update_client/version_binding.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::update_client {
namespace {

const std::string kMismatchTail =
    ". The endpoint response may have been tampered with to force installing a different release.";
const std::string kUnsigned =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
    "requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

struct BindingCase {
  std::string_view comment;
  std::string_view announced;
  bool require_signed_version;
  std::string expected;  // "accepted" or the description
};

TEST(VersionBinding, Cases) {
  const BindingCase cases[] = {
      {"timestamp:1\tfile:a.exe\tversion:1.2.0", "1.2.0", false, "accepted"},
      {"version:1.2.0", "1.2.0", true, "accepted"},
      {"timestamp:1\tversion:v1.2.0", "1.2.0", false, "accepted"},
      {"timestamp:1\tversion:vv1.2.0-rc.1+7", "1.2.0-rc.1+7", false, "accepted"},
      {"timestamp:1\tfile:a.exe\tversion:1.1.0", "1.2.0", false,
       "The update was signed for version 1.1.0 but the update endpoint announced version 1.2.0" +
           kMismatchTail},
      {"version:1.2.0+build.5", "1.2.0", false,
       "The update was signed for version 1.2.0+build.5 but the update endpoint announced version 1.2.0" +
           kMismatchTail},
      {"version:1.2.0-rc.1", "1.2.0", false,
       "The update was signed for version 1.2.0-rc.1 but the update endpoint announced version 1.2.0" +
           kMismatchTail},
      // The first version field decides.
      {"version:1.2.0\tversion:1.1.0", "1.2.0", false, "accepted"},
      {"version:1.1.0\tversion:1.2.0", "1.2.0", false,
       "The update was signed for version 1.1.0 but the update endpoint announced version 1.2.0" +
           kMismatchTail},
      // Texts that are no semantic versions must match exactly.
      {"version:nightly", "nightly", false, "accepted"},
      {"version:nightly", "1.2.0", false,
       "The update was signed for version nightly but the update endpoint announced version 1.2.0" +
           kMismatchTail},
      {"version:", "1.2.0", false,
       "The update was signed for version  but the update endpoint announced version 1.2.0" + kMismatchTail},
      // Fields only count when they begin with "version:".
      {"timestamp:1\tfile:a.exe", "1.2.0", false, "accepted"},
      {"timestamp:1\tfile:a.exe", "1.2.0", true, kUnsigned},
      {"xversion:1.1.0\t version:1.1.0\tVersion:1.1.0", "1.2.0", false, "accepted"},
      {"timestamp:1 version:1.1.0", "1.2.0", true, kUnsigned},
      {"", "1.2.0", true, kUnsigned},
      {"", "1.2.0", false, "accepted"},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(std::string(c.comment) + " / " + std::string(c.announced));
    const auto result = check_signed_version(c.comment, c.announced, c.require_signed_version);
    EXPECT_EQ(result ? "accepted" : result.error().message, c.expected);
  }
}

TEST(VersionBinding, SignedVersionOf) {
  EXPECT_EQ(signed_version_of("a\tversion:1.0.0\tb"), "1.0.0");
  EXPECT_EQ(signed_version_of("version:2"), "2");
  EXPECT_EQ(signed_version_of("a\tb"), std::nullopt);
  EXPECT_EQ(signed_version_of("a\t\tversion:3\t"), "3");
}

}  // namespace
}  // namespace corvan::update_client
