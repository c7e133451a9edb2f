#include "support/read_file.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace corvan {
namespace {

// What each reader makes of one kind of file: its bytes, none (missing, for read_file_if_present
// only) or a failure.
struct ReadCase {
  const char* name;
  std::string content;  // written to the file unless the case is about a missing file or a folder
  std::size_t max_bytes;
  bool readable;
};

class ReadFile : public ::testing::TestWithParam<ReadCase> {
 protected:
  testing::TempDir folder_;
};

TEST_P(ReadFile, GivesTheBytesUpToTheLimit) {
  const ReadCase& c = GetParam();
  folder_.write("file", c.content);
  const auto whole = read_file(folder_ / "file", c.max_bytes);
  const auto present = read_file_if_present(folder_ / "file", c.max_bytes);
  ASSERT_EQ(whole.has_value(), c.readable) << (whole ? "" : whole.error().message);
  ASSERT_EQ(present.has_value(), c.readable);
  if (c.readable) {
    EXPECT_EQ(*whole, c.content);
    EXPECT_EQ(*present, c.content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadFile,
    ::testing::Values(ReadCase{"empty", "", 0, true}, ReadCase{"text", "a\nb\r\n", no_size_limit, true},
                      ReadCase{"binary_with_nul", std::string("\0\xff\x01", 3), 16, true},
                      // Larger than one read buffer, so the limit is checked across reads.
                      ReadCase{"exactly_the_limit", std::string(40000, 'x'), 40000, true},
                      ReadCase{"one_byte_over_the_limit", std::string(40001, 'x'), 40000, false},
                      ReadCase{"small_limit", "abc", 2, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadFileMissing, IsAFailureOrNone) {
  testing::TempDir folder;
  const auto whole = read_file(folder / "absent");
  ASSERT_FALSE(whole);
  EXPECT_NE(whole.error().message.find("absent"), std::string::npos) << whole.error().message;
  const auto present = read_file_if_present(folder / "absent");
  ASSERT_TRUE(present) << present.error().message;
  EXPECT_EQ(*present, std::nullopt);
  // A missing folder on the way is a missing file too.
  const auto nested = read_file_if_present(folder / "no" / "file");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, std::nullopt);
}

TEST(ReadFileMissing, AFolderIsNoFileAndNotMissing) {
  testing::TempDir folder;
  EXPECT_FALSE(read_file(folder.path()));
  EXPECT_FALSE(read_file_if_present(folder.path()));
}

TEST(ReadFileMissing, ProcFilesWithoutASizeAreReadWhole) {
  // /proc reports a size of 0; the reader must not trust it.
  const auto status = read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

}  // namespace
}  // namespace corvan
