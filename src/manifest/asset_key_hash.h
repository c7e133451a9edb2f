// The hash that places asset keys in the packed table's slots (hash and displace): a key's hash with
// seed 0 picks its bucket, and its hash with that bucket's seed picks its slot. The packer chooses the
// bucket seeds so that every key has a slot of its own, so a lookup is two hashes, one slot read and one
// key comparison whatever the table's size. Shared by the packer (build time) and the table (run time);
// both must compute the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvan::manifest {

constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  // FNV-1a started from the seed, then a 64-bit finaliser so the low bits (the slot index) depend on
  // every byte of the key.
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

// The slot of a key: bucket_seeds and slot_count are powers of two in size.
constexpr std::uint64_t asset_slot(std::string_view key, const std::uint32_t* bucket_seeds,
                                   std::size_t bucket_count, std::size_t slot_count) {
  const std::uint32_t seed = bucket_seeds[asset_key_hash(key, 0) & (bucket_count - 1)];
  return asset_key_hash(key, seed) & (slot_count - 1);
}

}  // namespace corvan::manifest
