/*
 * Tests how reserve_package and append_chunk fill the byte vector for a downloaded package.
 * reserve_package sets the capacity from an announced size (nothing for none, zero or above 2
 * GiB), and append_chunk adds bytes in order. The tests check that the reserved room is used
 * without moving the data, that growth at least doubles the capacity, and that resident memory
 * follows the bytes received rather than a large announcement. resident_bytes reads that memory in
 * a platform-specific way.
 */
#include "update_client/package_buffer.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <string>

namespace corvan::update_client {
namespace {

// A view over the string's bytes without copying them, valid only while the string lives.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

#ifdef _WIN32
// This process's resident memory: its working set.
std::size_t resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // Returns 0 when the call fails.
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) return 0;
  return counters.WorkingSetSize;
}
#else
// This process's resident memory, from /proc/self/statm (its second field, in pages).
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size_pages = 0;
  std::size_t resident_pages = 0;
  statm >> size_pages >> resident_pages;
  // The resident count is in pages; for example, 1000 pages of 4096 bytes give 4096000 bytes.
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

TEST(PackageBuffer, MemoryGrowsWithTheBytesReceivedNotWithTheAnnouncement) {
  constexpr std::size_t mib = 1024 * 1024;
  const struct {
    std::uint64_t announced;
    std::size_t received;
  } cases[] = {
      {std::uint64_t{2} * 1024 * mib, 10},  // the largest announcement that is reserved, then 10 bytes
      {std::uint64_t{1} * 1024 * mib, 40 * mib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.announced) + " announced, " + std::to_string(c.received) + " received");
    const std::size_t before = resident_bytes();
    std::vector<std::uint8_t> package;
    reserve_package(package, c.announced);
    // Even 2 GiB is reserved in full here; the check is that untouched reserved room does not
    // become resident.
    ASSERT_EQ(package.capacity(), c.announced);
    // One chunk of at most 256 KiB: the 10-byte case appends once, and the 40 MiB case appends 160
    // times.
    const std::string chunk(std::min<std::size_t>(c.received, 256 * 1024), 'p');
    while (package.size() < c.received) append_chunk(package, bytes(chunk));
    // Taking the smaller of the two readings keeps the unsigned difference at 0 when resident
    // memory has shrunk.
    const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
    // The bytes themselves, plus at most a few steps of room committed ahead of them.
    EXPECT_LT(grown, package.size() + 64 * mib) << grown / mib << " MiB resident";
  }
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
    // Reserving only changes the capacity and never adds bytes.
    EXPECT_TRUE(package.empty());
  }
}

TEST(PackageBuffer, AppendsInOrderAndGrowsByDoubling) {
  std::vector<std::uint8_t> package;
  std::string expected;
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 200; ++i) {
    // Chunk sizes cycle from 1000 to 7000 bytes and the letters cycle through the alphabet, so a
    // chunk in the wrong place changes the compared text.
    const std::string chunk(static_cast<std::size_t>(i % 7 + 1) * 1000, static_cast<char>('a' + i % 26));
    append_chunk(package, bytes(chunk));
    expected += chunk;
    // Records the capacity only when it changes, so the list holds one entry per growth step.
    if (capacities.empty() || capacities.back() != package.capacity())
      capacities.push_back(package.capacity());
  }
  EXPECT_EQ(std::string(package.begin(), package.end()), expected);
  // Few reallocations: each growth at least doubles the room.
  for (std::size_t i = 1; i < capacities.size(); ++i) EXPECT_GE(capacities[i], 2 * capacities[i - 1]);
}

TEST(PackageBuffer, ReservedRoomIsUsedWithoutReallocation) {
  std::vector<std::uint8_t> package;
  // Twelve chunks of 256 KiB make exactly the 3 MiB reserved, so the data pointer must never move.
  reserve_package(package, 3 * 1024 * 1024);
  const std::uint8_t* const start = package.data();
  const std::string chunk(256 * 1024, 'x');
  for (int i = 0; i < 12; ++i) append_chunk(package, bytes(chunk));
  EXPECT_EQ(package.size(), 3u * 1024 * 1024);
  EXPECT_EQ(package.data(), start);
}

}  // namespace
}  // namespace corvan::update_client
