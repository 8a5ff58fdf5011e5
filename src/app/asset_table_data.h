// The layout of the asset table that tools/asset_pack generates from the
// front end's build, and the perfect hash that both sides compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vernel::app::generated {

struct PackedAsset {
  const char* key;
  std::size_t key_size;
  const unsigned char* data;  // one brotli stream
  std::size_t data_size;
  std::size_t raw_size;       // bytes once decompressed
};

struct PackedPageHashes {
  const char* page;
  const char* const* hashes;
  std::size_t count;
};

struct PackedTable {
  const PackedAsset* entries;  // in slot order: entry i sits in slot i
  std::size_t count;
  std::uint64_t seed;
  const std::uint32_t* displacements;  // per bucket: d1 << 16 | d2
  std::size_t bucket_count;
  const std::uint32_t* sorted;  // entry indices in ascending key order
  const char* const* csp_script_hashes;
  std::size_t csp_script_hash_count;
  const PackedPageHashes* csp_page_hashes;
  std::size_t csp_page_hash_count;
};

extern const PackedTable kTable;

// Seeded FNV-1a with a splitmix64 finaliser: cheap, and mixes well enough
// for a few dozen short paths.
constexpr std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return mix64(h);
}

constexpr std::size_t bucket_of(std::uint64_t h, std::size_t bucket_count) {
  return static_cast<std::size_t>((h >> 32) % bucket_count);
}

// Hash and displace: the key's bucket picks (d1, d2), which place the key at
// (f1 + d1 * f2 + d2) mod count.
constexpr std::size_t slot_of(std::uint64_t h, std::uint32_t displacement, std::size_t count) {
  const std::uint64_t f1 = h & 0xffffffffULL;
  const std::uint64_t f2 = mix64(h) & 0xffffffffULL;
  const std::uint64_t d1 = displacement >> 16;
  const std::uint64_t d2 = displacement & 0xffffULL;
  return static_cast<std::size_t>((f1 + d1 * f2 + d2) % count);
}

}  // namespace vernel::app::generated
