/*
 * Checks the hand-written JSON encoders against nlohmann::json as the reference. Byte vectors
 * become number arrays, appends must extend an existing string, wav chunks become three-element
 * arrays, and strings are escaped.
 */
#include "lib/json_reply.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

using app_lib::append_bytes_json;
using app_lib::encode_bytes_json;
using nlohmann::json;

// The reference output is compact, so the bytes {1, 200} become "[1,200]".
std::string reference(const std::vector<std::uint8_t>& bytes) { return json(bytes).dump(); }

TEST(BytesJson, EveryByteValueMatchesTheReferenceWriter) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(encode_bytes_json(all), reference(all));
  // Single bytes at the one-, two- and three-digit boundaries.
  for (std::uint8_t one : {0, 9, 10, 99, 100, 255}) {
    EXPECT_EQ(encode_bytes_json(std::vector<std::uint8_t>{one}), "[" + std::to_string(one) + "]");
  }
  EXPECT_EQ(encode_bytes_json({}), "[]");
}

TEST(BytesJson, LargeRandomInputMatchesAndHasNoSlack) {
  std::mt19937 rng(7);
  // The fixed seed keeps the data repeatable, and the odd length avoids sizes that are multiples
  // of common block sizes.
  std::vector<std::uint8_t> wav(300'001);
  for (auto& b : wav) b = static_cast<std::uint8_t>(rng());
  const std::string text = encode_bytes_json(wav);
  EXPECT_EQ(text, reference(wav));
  // Fails if the encoder sized the string too large and left zero bytes at its end.
  EXPECT_EQ(text.size(), std::strlen(text.c_str()));  // nothing written past the end
}

TEST(BytesJson, AppendKeepsWhatIsAlreadyThere) {
  std::string out = "[";
  // The reserve makes the append write into spare capacity, and the existing prefix must survive
  // that.
  out.reserve(64);
  append_bytes_json(out, std::vector<std::uint8_t>{1, 200});
  out += ',';
  append_bytes_json(out, {});
  out += ']';
  EXPECT_EQ(out, "[[1,200],[]]");
}

TEST(WavChunkJson, ThreeElementsAndNonFiniteScoreAsNull) {
  EXPECT_EQ(app_lib::encode_wav_chunk_json({{0, 255}, 42, 1.0}), "[[0,255],42,1.0]");
  EXPECT_EQ(app_lib::encode_wav_chunk_json({{}, 0, 0.0}), "[[],0,0.0]");
  // NaN and infinity have no JSON literal, so they are written as null. Whole doubles keep a
  // trailing ".0".
  EXPECT_EQ(app_lib::encode_wav_chunk_json({{}, 1, std::numeric_limits<double>::quiet_NaN()}), "[[],1,null]");
  EXPECT_EQ(app_lib::encode_wav_chunk_json({{}, 1, std::numeric_limits<double>::infinity()}), "[[],1,null]");
  // The whole reply must read back as the array the page expects.
  auto back = json::parse(app_lib::encode_wav_chunk_json({{3}, 18446744073709551615u, 0.5}));
  // The largest 64-bit unsigned value must round-trip exactly.
  EXPECT_EQ(back, json::parse("[[3],18446744073709551615,0.5]"));
}

TEST(StringJson, EscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(app_lib::encode_string_json("q\"\\/\b\f\n\r\t\x1f"), R"("q\"\\/\b\f\n\r\t\u001f")");
  // A valid multi-byte sequence passes through unescaped.
  EXPECT_EQ(app_lib::encode_string_json("\xd0\x92\xd0\x95"), "\"\xd0\x92\xd0\x95\"");
  // The incomplete lead byte 0xC3 is replaced with the UTF-8 encoding of the replacement character
  // U+FFFD.
  EXPECT_EQ(app_lib::encode_string_json("a\xc3"), "\"a\xef\xbf\xbd\"");
}

}  // namespace
