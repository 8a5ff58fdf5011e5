/*
 * Tests the ".live" recording format. read_live_file turns a 12-byte header followed by
 * little-endian 16-bit samples into a WAV, or returns an error text. live_flush_setup writes that
 * header at once, and a background flusher appends converted samples from a shared buffer;
 * live_flush_stop flushes the rest and deletes the file. The tests write raw bytes into a TempDir,
 * call the reader or the flusher, and check the sizes, the error texts, and the samples and rate
 * that parse_wav finds in the result.
 */
#include "audio/live_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/wav.h"
#include "audio_test_support.h"

using namespace std::chrono_literals;
using audio_test::parse_wav;
using audio_test::TempDir;
using vernel::audio::live_flush_setup;
using vernel::audio::live_flush_stop;
using vernel::audio::make_shared_samples;
using vernel::audio::read_live_file;

namespace {

// Builds the 12-byte header the reader expects: four magic bytes, the rate as four little-endian
// bytes, then four zero bytes. For example, header(48000) gives the magic followed by 0x80, 0xBB,
// 0, 0 and then four zeros.
std::vector<std::uint8_t> header(std::uint32_t rate, const char* magic = "LIVE") {
  std::vector<std::uint8_t> b(magic, magic + 4);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
  for (int i = 0; i < 4; ++i) b.push_back(0);
  return b;
}

std::vector<std::uint8_t> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ReadCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string error;         // empty: succeeds
  std::uint32_t rate;        // of the WAV
  // Expected size of the whole WAV: 44 header bytes plus two per sample.
  std::size_t wav_bytes;
};

std::vector<std::uint8_t> with_samples(std::vector<std::uint8_t> b, std::vector<std::uint8_t> tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

class LiveFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LiveFileRead, TurnsTheFileIntoAWavOrSaysWhyNot) {
  const auto& c = GetParam();
  TempDir dir;
  const auto path = dir.path() / "recording.live";
  write_file(path, c.bytes);
  auto wav = read_live_file(path);
  // A case with an error text expects failure and checks only the message; nothing is parsed.
  if (!c.error.empty()) {
    ASSERT_FALSE(wav.ok());
    EXPECT_EQ(wav.error(), c.error);
    return;
  }
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(wav->size(), c.wav_bytes);
  EXPECT_EQ(parse_wav(*wav).rate, c.rate);
}

// The cases set out the reader's rules. Fewer than 12 bytes is too small, and the size is named.
// An odd trailing byte is dropped, so 13 bytes still give 44. A rate of 0 reads as 8000, and a
// rate above the limit comes back as 192000. A rate of 44100 with two samples gives 44 + 2 × 2 =
// 48 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveFileRead,
    ::testing::Values(ReadCase{"empty", {}, "live file too small (0 B)", 0, 0},
                      ReadCase{"eleven_bytes", std::vector<std::uint8_t>(11, 'L'), "live file too small (11 B)", 0, 0},
                      ReadCase{"wrong_magic", header(48000, "LIVF"), "invalid live file magic", 0, 0},
                      ReadCase{"header_only", header(48000), "", 48000, 44},
                      ReadCase{"odd_trailing_byte", with_samples(header(48000), {0x01}), "", 48000, 44},
                      ReadCase{"rate_zero_reads_as_8000", header(0), "", 8000, 44},
                      ReadCase{"rate_above_limit", header(384000), "", 192000, 44},
                      ReadCase{"rate_44100_kept", with_samples(header(44100), {1, 0, 2, 0}), "", 44100, 48}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveFileRead, MissingFileNamesTheStep) {
  TempDir dir;
  auto wav = read_live_file(dir.path() / "nothing.live");
  ASSERT_FALSE(wav.ok());
  // The text puts the step name in front of the operating system's message, so this expectation
  // follows the platform's wording.
  EXPECT_EQ(wav.error(), "read live file: No such file or directory");
}

TEST(LiveFileRead, EverySixteenBitValueComesBackUnchanged) {
  TempDir dir;
  auto bytes = header(16000);
  std::vector<std::int16_t> values;
  // Covers -32767 to 32767, written low byte first, and expects each value back unchanged.
  for (int v = -32767; v <= 32767; ++v) {
    values.push_back(static_cast<std::int16_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  write_file(dir.path() / "r.live", bytes);
  auto wav = read_live_file(dir.path() / "r.live");
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(parse_wav(*wav).samples, values);
}

TEST(LiveFlush, WritesTheHeaderThenBatchesThenTheRestAtStop) {
  TempDir dir;
  const auto path = dir.path() / "recording.live";
  auto samples = make_shared_samples();
  samples->lock()->assign({0.5f, -0.5f});
  auto live = live_flush_setup(path, 44100, samples, 50ms);
  ASSERT_TRUE(live.has_value());
  // Right after setup the file holds only the header, even though two samples already sit in the
  // buffer.
  EXPECT_EQ(slurp(path), header(44100)) << "the header is written at once, samples wait for the first batch";

  // Polls until the first batch lands: 12 header bytes plus the two buffered samples at two bytes
  // each.
  ASSERT_TRUE(audio_test::eventually([&] { return slurp(path).size() == 12 + 4; }));
  samples->lock()->push_back(1.0f);
  ASSERT_TRUE(audio_test::eventually([&] { return slurp(path).size() == 12 + 6; }));

  samples->lock()->push_back(2.0f);  // clamped like the WAV encoder does
  // Stop: the rest is flushed before the done signal; the file is then deleted,
  // so read a hard link to see what the flusher wrote.
  const auto keep = dir.path() / "keep.live";
  std::filesystem::create_hard_link(path, keep);
  live_flush_stop(std::move(*live));
  EXPECT_FALSE(std::filesystem::exists(path));
  auto wav = read_live_file(keep);
  ASSERT_TRUE(wav.ok());
  // 0.5 becomes 16383 because 0.5 × 32767 = 16383.5 is cut toward zero, -0.5 likewise gives
  // -16383, and 2.0 is clamped to 32767.
  EXPECT_EQ(parse_wav(*wav).samples, (std::vector<std::int16_t>{16383, -16383, 32767, 32767}));
}

TEST(LiveFlush, SetupFailureIsReportedOnceAndGivesNoFile) {
  TempDir dir;
  // "pending" is a file, so nothing can be created inside it (also as root).
  write_file(dir.path() / "pending", {1});
  testing::internal::CaptureStderr();
  // Setup prints its own failure to stderr and returns an empty optional, so the caller has
  // nothing to stop.
  auto live = live_flush_setup(dir.path() / "pending" / "recording.live", 48000, make_shared_samples());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(live.has_value());
  EXPECT_EQ(err, "[audio] live flush setup failed: live flush open: Not a directory\n");
}

TEST(LiveFlush, AnExistingFileIsEmptiedFirst) {
  TempDir dir;
  const auto path = dir.path() / "recording.live";
  write_file(path, std::vector<std::uint8_t>(1000, 7));
  auto live = live_flush_setup(path, 48000, make_shared_samples());
  ASSERT_TRUE(live.has_value());
  // The 1000 old bytes are gone; only the new header remains.
  EXPECT_EQ(slurp(path), header(48000));
  live_flush_stop(std::move(*live));
}

}  // namespace
