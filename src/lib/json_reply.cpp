/*
 * Turns command results into compact JSON text. Byte buffers go through a compile-time table of
 * each value's digits plus a comma, into a string grown once to the worst case and trimmed
 * afterwards. The wav-chunk reply reuses that writer inside its outer array, and other values go
 * through json_read::dump.
 */
#include "lib/json_reply.h"

#include <array>
#include <cmath>
#include <cstring>

#include "store/json_read.h"

namespace app_lib {
namespace {

// "0," .. "255," padded to 4 bytes: every entry is copied whole and the
// cursor moves on by its real length.
struct DigitTable {
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> len{};

  constexpr DigitTable() {
    for (int v = 0; v < 256; ++v) {
      std::array<char, 4> t{};
      int n = 0;
      if (v >= 100) t[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) t[n++] = static_cast<char>('0' + v / 10 % 10);
      t[n++] = static_cast<char>('0' + v % 10);
      t[n++] = ',';
      text[v] = t;
      len[v] = static_cast<std::uint8_t>(n);
    }
  }
};

constexpr DigitTable kDigits;

}  // namespace

void append_bytes_json(std::string& out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    out += "[]";
    return;
  }
  // Example: bytes {0, 255} on an empty out give size 10. '[' is written, then "0," moves the
  // cursor by 2 and "255," by 4, leaving it at 7. The last comma becomes ']' and out is cut to
  // "[0,255]".
  const std::size_t start = out.size();
  // At most "255," per byte plus the brackets; trimmed to the real end below.
  out.resize(start + 2 + 4 * bytes.size());
  char* p = out.data() + start;
  *p++ = '[';
  for (std::uint8_t b : bytes) {
    // All 4 bytes are copied even for short entries. The worst-case size keeps that copy inside
    // the buffer, and the next entry overwrites the surplus.
    std::memcpy(p, kDigits.text[b].data(), 4);
    p += kDigits.len[b];
  }
  p[-1] = ']';  // the last comma
  out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string encode_bytes_json(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_bytes_json(out, bytes);
  return out;
}

std::string encode_string_json(std::string_view text) {
  return vernel::store::json_read::dump(nlohmann::ordered_json(std::string(text)));
}

std::string encode_json(const nlohmann::ordered_json& value) { return vernel::store::json_read::dump(value); }

std::string encode_wav_chunk_json(const WavChunk& chunk) {
  std::string out;
  out.reserve(2 + 4 * chunk.wav.size() + 48);
  out += '[';
  append_bytes_json(out, chunk.wav);
  out += ',';
  out += std::to_string(chunk.next);
  out += ',';
  out += std::isfinite(chunk.score) ? nlohmann::json(chunk.score).dump() : "null";
  out += ']';
  return out;
}

}  // namespace app_lib
