#include "manifest_gen/content_types.h"

#include <gtest/gtest.h>

namespace corvan::manifest_gen {
namespace {

struct TypeCase {
  const char* path;
  const char* content_type;
  bool text;
};

class ContentTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, FollowsTheExtension) {
  EXPECT_EQ(content_type_for(GetParam().path), GetParam().content_type);
  EXPECT_EQ(is_text_content_type(content_type_for(GetParam().path)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Paths, ContentTypeTest,
                         testing::Values(TypeCase{"/index.html", "text/html", true},
                                         TypeCase{"/launcher.css", "text/css", true},
                                         TypeCase{"/launcher.js", "text/javascript", true},
                                         TypeCase{"/logo.png", "image/png", false},
                                         TypeCase{"/LOGO.PNG", "image/png", false},
                                         TypeCase{"/a/b.svg", "image/svg+xml", true},
                                         TypeCase{"/data.json", "application/json", true},
                                         TypeCase{"/no-extension", "application/octet-stream", false},
                                         TypeCase{"/.hidden", "application/octet-stream", false},
                                         TypeCase{"/dir.js/file", "application/octet-stream", false},
                                         TypeCase{"/archive.tar.gz", "application/octet-stream", false}));

}  // namespace
}  // namespace corvan::manifest_gen
