#include "update_client/package_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::update_client {
namespace {

std::span<const std::uint8_t> bytes(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(PackageBuffer, ReservesTheAnnouncedSize) {
  const struct {
    std::optional<std::uint64_t> announced;
    std::size_t min_capacity;
    std::size_t max_capacity;
  } cases[] = {
      {std::nullopt, 0, 0},
      {0, 0, 0},
      {5 * 1024 * 1024 + 3, 5 * 1024 * 1024 + 3, 5 * 1024 * 1024 + 3},
      // An announcement above 2 GiB reserves nothing; the bytes decide.
      {std::uint64_t{2} * 1024 * 1024 * 1024 + 1, 0, 0},
      {UINT64_MAX, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced ? std::to_string(*c.announced) : "none");
    std::vector<std::uint8_t> package;
    reserve_package(package, c.announced);
    EXPECT_GE(package.capacity(), c.min_capacity);
    EXPECT_LE(package.capacity(), c.max_capacity);
    EXPECT_TRUE(package.empty());
  }
}

TEST(PackageBuffer, AppendsInOrderAndGrowsByDoubling) {
  std::vector<std::uint8_t> package;
  std::string expected;
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 200; ++i) {
    const std::string chunk(static_cast<std::size_t>(i % 7 + 1) * 1000, static_cast<char>('a' + i % 26));
    append_chunk(package, bytes(chunk));
    expected += chunk;
    if (capacities.empty() || capacities.back() != package.capacity())
      capacities.push_back(package.capacity());
  }
  EXPECT_EQ(std::string(package.begin(), package.end()), expected);
  // Few reallocations: each growth at least doubles the room.
  for (std::size_t i = 1; i < capacities.size(); ++i) EXPECT_GE(capacities[i], 2 * capacities[i - 1]);
}

TEST(PackageBuffer, ReservedRoomIsUsedWithoutReallocation) {
  std::vector<std::uint8_t> package;
  reserve_package(package, 3 * 1024 * 1024);
  const std::uint8_t* const start = package.data();
  const std::string chunk(256 * 1024, 'x');
  for (int i = 0; i < 12; ++i) append_chunk(package, bytes(chunk));
  EXPECT_EQ(package.size(), 3u * 1024 * 1024);
  EXPECT_EQ(package.data(), start);
}

}  // namespace
}  // namespace corvan::update_client
