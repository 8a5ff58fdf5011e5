/*
 * Walks UTF-8 byte strings one sequence at a time. sequence_at measures either a well-formed
 * sequence or the ill-formed run to skip. is_valid_utf8 stops at the first ill-formed run, and
 * utf8_lossy copies good sequences while putting one replacement character in place of each
 * ill-formed run.
 */
#include "lib/utf8_text.h"

#include <cstdint>

namespace app_lib {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the
// number of bytes of its maximal subpart (at least 1).
size_t sequence_at(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = b(i);
  if (lead < 0x80) return 1;
  size_t len = 0;
  // Only the second byte gets a narrower range, and only for four lead bytes: E0 and F0 exclude
  // overlong forms, ED excludes surrogates, and F4 excludes code points above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes 80–BF, the leads C0 and C1, and F5 and above each form a one-byte bad
    // run.
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    // Running past the end counts as out of range, so a truncated sequence is also bad.
    const bool in_range = i + k < s.size() && (k == 1 ? (b(i + k) >= lo && b(i + k) <= hi)
                                                      : (b(i + k) >= 0x80 && b(i + k) <= 0xBF));
    if (!in_range) {
      // The k bytes before the failing one are the maximal subpart. For E2 82 41, k is 2, so one
      // replacement covers E2 82 and 41 is read next.
      bad = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 0;
    size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 0;
    size_t n = sequence_at(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // bad is at least 1, so the loop always advances.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace app_lib
