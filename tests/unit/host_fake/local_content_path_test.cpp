#include "platform/common/local_content_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvan::host {
namespace {

struct PathCase {
  std::string url;
  std::optional<std::string> path;
};

class LocalContentPath : public testing::TestWithParam<PathCase> {};

TEST_P(LocalContentPath, AnswersOnlyItsOwnOrigin) {
  EXPECT_EQ(local_content_path(GetParam().url, "corvan-app", "localhost"), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Table, LocalContentPath,
                         testing::Values(PathCase{"corvan-app://localhost/index.html", "/index.html"},
                                         PathCase{"CORVAN-APP://localhost/launcher.css", "/launcher.css"},
                                         PathCase{"corvan-app://localhost/", "/"},
                                         PathCase{"corvan-app://localhost", "/"},
                                         PathCase{"corvan-app://localhost?x=1", "/"},
                                         PathCase{"corvan-app://localhost/a/b.js?v=2#top", "/a/b.js"},
                                         PathCase{"corvan-app://localhost/%20space.png", "/%20space.png"},
                                         PathCase{"corvan-app://localhost/#frag", "/"},
                                         PathCase{"corvan-app://other/index.html", std::nullopt},
                                         PathCase{"corvan-app://localhost:8080/index.html", std::nullopt},
                                         PathCase{"corvan-app://user@localhost/index.html", std::nullopt},
                                         PathCase{"corvan-app://LOCALHOST/index.html", std::nullopt},
                                         PathCase{"corvan-app:/localhost/index.html", std::nullopt},
                                         PathCase{"corvan-app:index.html", std::nullopt},
                                         PathCase{"https://localhost/index.html", std::nullopt},
                                         PathCase{"corvan://localhost/index.html", std::nullopt},
                                         PathCase{"", std::nullopt}));

}  // namespace
}  // namespace corvan::host
