/*
 * Tests recover_live_recording, which finds pending/recording.live under a data directory and
 * either deletes it or stages it as a pending item; the results are read back with pending_list.
 * Each test works in its own directory, named by process id and test name, which SetUp recreates
 * empty and TearDown removes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/setup.h"
#include "platform/fake/fake_clock.h"
#include "store/pending_store.h"

namespace {

namespace fs = std::filesystem;

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vernel-recovery-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pending");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path live() const { return dir_ / "pending" / "recording.live"; }

  // Writes the layout the recovery reads: "LIVE", the rate as 4 little-endian bytes, 4 zero bytes,
  // then each sample as a little-endian int16 in a repeating pattern between -1000 and 999.
  void write_live(std::size_t samples, std::uint32_t rate = 48000) {
    std::string bytes = "LIVE";
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((rate >> (8 * i)) & 0xff));
    bytes.append(4, '\0');
    for (std::size_t i = 0; i < samples; ++i) {
      const auto s = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
      bytes.push_back(static_cast<char>(s & 0xff));
      bytes.push_back(static_cast<char>((s >> 8) & 0xff));
    }
    std::ofstream(live(), std::ios::binary) << bytes;
  }

  std::size_t pending_items() {
    auto list = vernel::store::pending_list(dir_, clock_);
    EXPECT_TRUE(list.ok());
    return list.ok() ? list->size() : 0;
  }

  fs::path dir_;
  vernel::platform::FakeClock clock_;
};

TEST_F(Recovery, ATakeOfExactlyTheMinimumIsDiscarded) {
  // 44 + 2 × 8000 = 16044; a take of exactly that size is dropped, so only larger ones are kept.
  write_live(8000);  // a 16,044-byte WAV
  app_lib::recover_live_recording(dir_, clock_);
  EXPECT_FALSE(fs::exists(live()));
  EXPECT_EQ(pending_items(), 0u);
}

TEST_F(Recovery, OneSampleMoreIsStagedInTheCleanStyle) {
  write_live(8001);  // 16,046 bytes
  app_lib::recover_live_recording(dir_, clock_);
  EXPECT_FALSE(fs::exists(live()));
  auto list = vernel::store::pending_list(dir_, clock_);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  // The staged item records its style and the WAV size, here 44 + 2 × 8001.
  EXPECT_EQ((*list)[0]["style"], "clean");
  EXPECT_EQ((*list)[0]["wav_bytes"], 16046);
}

TEST_F(Recovery, AnUnreadableFileIsRemoved) {
  // Sixteen bytes without the "LIVE" start cannot be recovered, yet the file is still deleted.
  std::ofstream(live(), std::ios::binary) << "JUNKJUNKJUNKJUNK";
  app_lib::recover_live_recording(dir_, clock_);
  EXPECT_FALSE(fs::exists(live()));
  EXPECT_EQ(pending_items(), 0u);
}

TEST_F(Recovery, NoLiveFileDoesNothing) {
  app_lib::recover_live_recording(dir_, clock_);
  EXPECT_EQ(pending_items(), 0u);
}

}  // namespace
