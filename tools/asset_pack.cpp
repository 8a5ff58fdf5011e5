// Packs the front end's build folder into a C++ source: every file as one
// brotli stream under the key "/" + its path, a perfect-hash index over the
// keys, and the SHA-256 script hashes of the scripts.
//
//   asset_pack DIST_DIR OUT_CPP

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/asset_table_data.h"

namespace fs = std::filesystem;
using vernel::app::generated::bucket_of;
using vernel::app::generated::key_hash;
using vernel::app::generated::slot_of;

namespace {

// Fixed so that the same build folder always yields the same table.
constexpr std::uint64_t kSeed = 0x5645524e454c0001ULL;
constexpr std::size_t kKeysPerBucket = 4;
constexpr std::size_t kMaxDisplacement = 1 << 16;

struct Asset {
  std::string key;
  std::string raw;
  std::string packed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli(const std::string& raw, const std::string& key) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed on " + key);
  }
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& raw) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<Asset> collect(const fs::path& dist) {
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    Asset a;
    a.key = "/" + fs::relative(entry.path(), dist).generic_string();
    a.raw = read_file(entry.path());
    a.packed = brotli(a.raw, a.key);
    assets.push_back(std::move(a));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& x, const Asset& y) { return x.key < y.key; });
  return assets;
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::size_t> slot_of_key;  // by key index
};

std::optional<PerfectHash> try_seed(const std::vector<Asset>& assets, std::uint64_t seed) {
  const std::size_t n = assets.size();
  const std::size_t buckets = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::uint64_t> hashes(n);
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = key_hash(assets[i].key, seed);
    members[bucket_of(hashes[i], buckets)].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  PerfectHash ph{seed, std::vector<std::uint32_t>(buckets, 0), std::vector<std::size_t>(n, 0)};
  std::vector<bool> taken(n, false);
  const std::size_t limit = std::min(n, kMaxDisplacement);
  for (std::size_t b : order) {
    if (members[b].empty()) continue;
    bool placed = false;
    for (std::size_t d1 = 0; d1 < limit && !placed; ++d1) {
      for (std::size_t d2 = 0; d2 < limit && !placed; ++d2) {
        const auto d = static_cast<std::uint32_t>(d1 << 16 | d2);
        std::vector<std::size_t> slots;
        bool ok = true;
        for (std::size_t k : members[b]) {
          const std::size_t s = slot_of(hashes[k], d, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t j = 0; j < slots.size(); ++j) {
          taken[slots[j]] = true;
          ph.slot_of_key[members[b][j]] = slots[j];
        }
        ph.displacements[b] = d;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return ph;
}

PerfectHash build_hash(const std::vector<Asset>& assets) {
  // Two keys with the same full hash fail every seed; a few tries suffice otherwise.
  for (std::uint64_t seed = kSeed; seed < kSeed + 64; ++seed) {
    if (auto ph = try_seed(assets, seed)) return *ph;
  }
  throw std::runtime_error("no perfect hash found for the assets");
}

// The inside of a C++ string literal. Octal escapes take at most three
// digits, so a digit after one cannot extend it, and no backslash is left
// bare (it would splice the line of a comment).
std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out;
}

// Long data as adjacent literals, one line each.
void put_literal(std::ostream& out, std::string_view bytes) {
  constexpr std::size_t kBytesPerLine = 48;
  std::size_t i = 0;
  do {
    out << "  \"" << escaped(bytes.substr(i, kBytesPerLine)) << "\"\n";
    i += kBytesPerLine;
  } while (i < bytes.size());
}

std::string generate(const std::vector<Asset>& assets, const PerfectHash& ph) {
  const std::size_t n = assets.size();
  std::ostringstream out;
  out << "// Generated by asset_pack from the front end's build; do not edit.\n"
         "#include \"app/asset_table_data.h\"\n\n"
         "namespace vernel::app::generated {\n"
         "namespace {\n\n";
  for (std::size_t i = 0; i < n; ++i) {
    out << "// " << escaped(assets[i].key) << "\n";
    out << "const unsigned char kData" << i << "[] =\n";
    put_literal(out, assets[i].packed);
    out << "  ;\n\n";
  }

  std::vector<std::size_t> key_at_slot(n);
  for (std::size_t k = 0; k < n; ++k) key_at_slot[ph.slot_of_key[k]] = k;

  std::vector<std::string> script_hashes;
  for (const auto& a : assets) {
    if (ends_with(a.key, ".js") || ends_with(a.key, ".mjs")) script_hashes.push_back(script_hash(a.raw));
  }

  if (n > 0) {
    out << "const PackedAsset kEntries[] = {\n";
    for (std::size_t s = 0; s < n; ++s) {
      const Asset& a = assets[key_at_slot[s]];
      out << "  {\"" << escaped(a.key) << "\", " << a.key.size() << ", kData" << key_at_slot[s] << ", "
          << a.packed.size() << ", " << a.raw.size() << "},\n";
    }
    out << "};\n\nconst std::uint32_t kDisplacements[] = {";
    for (std::size_t b = 0; b < ph.displacements.size(); ++b) out << (b % 8 ? " " : "\n  ") << ph.displacements[b] << "U,";
    out << "\n};\n\nconst std::uint32_t kSorted[] = {";
    for (std::size_t k = 0; k < n; ++k) out << (k % 16 ? " " : "\n  ") << ph.slot_of_key[k] << "U,";
    out << "\n};\n\n";
  }
  if (!script_hashes.empty()) {
    out << "const char* const kCspScriptHashes[] = {\n";
    for (const auto& h : script_hashes) out << "  \"" << h << "\",\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n";

  char seed[32];
  std::snprintf(seed, sizeof seed, "0x%016llxULL", static_cast<unsigned long long>(ph.seed));
  out << "extern const PackedTable kTable = {\n"
      << "  " << (n ? "kEntries" : "nullptr") << ", " << n << ",\n"
      << "  " << seed << ",\n"
      << "  " << (n ? "kDisplacements" : "nullptr") << ", " << ph.displacements.size() << ",\n"
      << "  " << (n ? "kSorted" : "nullptr") << ",\n"
      << "  " << (script_hashes.empty() ? "nullptr" : "kCspScriptHashes") << ", " << script_hashes.size() << ",\n"
      << "  nullptr, 0,\n"
      << "};\n\n"
      << "}  // namespace vernel::app::generated\n";
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_pack DIST_DIR OUT_CPP\n";
    return 2;
  }
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    const fs::path dist = argv[1];
    if (!fs::is_directory(dist)) throw std::runtime_error("not a folder: " + dist.string());
    const auto assets = collect(dist);
    if (assets.size() >= kMaxDisplacement) throw std::runtime_error("too many assets for the index");
    const auto ph = build_hash(assets);
    if (const auto dir = fs::path(argv[2]).parent_path(); !dir.empty()) fs::create_directories(dir);
    write_file(argv[2], generate(assets, ph));
  } catch (const std::exception& e) {
    std::cerr << "asset_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
