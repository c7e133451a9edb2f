#include "single_instance/posix/instance_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "single_instance/posix/instance_lock.h"
#include "temp_dir.h"

namespace corvan::single_instance {
namespace {

using testing::TempDir;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(InstancePaths, NamesLockAndSocketAfterTheIdentifier) {
  const auto paths = instance_paths("/run/user/1000", "example.corvan.windows");
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->lock_file, "/run/user/1000/example.corvan.windows-sim");
  EXPECT_EQ(paths->socket, "/run/user/1000/example.corvan.windows-siw");
}

TEST(InstancePaths, RefusesIdentifiersThatLeaveTheDirectory) {
  for (const char* identifier : {"", ".", "..", "a/b", "../x"}) {
    EXPECT_FALSE(instance_paths("/run/user/1000", identifier).has_value()) << identifier;
  }
}

TEST(PrivateDirectory, CreatesMissingDirectoryClosedToOthers) {
  TempDir temp;
  const auto directory = temp / "made";
  ASSERT_TRUE(ensure_private_directory(directory).has_value());
  EXPECT_EQ(mode_of(directory), 0700u);
}

TEST(PrivateDirectory, ClosesAnOpenDirectoryOfOurs) {
  TempDir temp;
  const auto directory = temp / "open";
  ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
  ::chmod(directory.c_str(), 0777);
  ASSERT_TRUE(ensure_private_directory(directory).has_value());
  EXPECT_EQ(mode_of(directory), 0700u);
}

TEST(PrivateDirectory, RefusesASymbolicLinkInItsPlace) {
  TempDir temp;
  const auto target = temp / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  const auto link = temp / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ensure_private_directory(link).has_value());
}

TEST(PrivateDirectory, RefusesAFile) {
  TempDir temp;
  temp.write("file", "x");
  EXPECT_FALSE(ensure_private_directory(temp / "file").has_value());
}

TEST(PrivateDirectory, RefusesADirectoryOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  TempDir temp;
  const auto directory = temp / "theirs";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(ensure_private_directory(directory).has_value());
}

TEST(InstanceDirectory, TakesAPrivateRuntimeDirectory) {
  TempDir runtime;
  TempDir fallback;
  const auto directory = instance_directory(runtime.path().string(), fallback.path());
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, runtime.path());
}

TEST(InstanceDirectory, FallsBackWhenTheRuntimeDirectoryIsUnfit) {
  TempDir open_runtime;
  ::chmod(open_runtime.path().c_str(), 0755);
  TempDir fallback;
  const std::filesystem::path expected = fallback.path() / ("corvan-" + std::to_string(::geteuid()));
  const std::optional<std::string> unfit[] = {std::nullopt, std::string(""), std::string("relative/dir"),
                                              open_runtime.path().string(),
                                              (open_runtime.path() / "missing").string()};
  for (const auto& runtime : unfit) {
    const auto directory = instance_directory(runtime, fallback.path());
    ASSERT_TRUE(directory.has_value()) << runtime.value_or("(unset)");
    EXPECT_EQ(*directory, expected) << runtime.value_or("(unset)");
    EXPECT_EQ(mode_of(expected), 0700u);
  }
}

TEST(InstanceLock, OnlyOneHolderAtATime) {
  TempDir temp;
  const auto path = temp / "id-sim";
  auto first = InstanceLock::try_acquire(path);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE((*first)->held());

  auto second = InstanceLock::try_acquire(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value()) << "a second holder while the first holds the lock";

  (*first)->release();
  EXPECT_FALSE((*first)->held());
  EXPECT_TRUE(std::filesystem::exists(path)) << "the lock file stays";
  auto third = InstanceLock::try_acquire(path);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->has_value());
}

TEST(InstanceLock, FailsWhereNoFileCanBeMade) {
  TempDir temp;
  EXPECT_FALSE(InstanceLock::try_acquire(temp / "missing" / "id-sim").has_value());
}

TEST(InstanceLock, DoesNotFollowASymbolicLink) {
  TempDir temp;
  temp.write("elsewhere", "");
  ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), (temp / "id-sim").c_str()), 0);
  EXPECT_FALSE(InstanceLock::try_acquire(temp / "id-sim").has_value());
}

}  // namespace
}  // namespace corvan::single_instance
