// Shared pieces of the recorder tests: a temporary data directory, a fake
// application that outlives detached threads, WAV parsing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.h"
#include "lib/app_state.h"
#include "platform/fake/fake_audio_host.h"

namespace audio_test {

inline std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Wav {
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

// The samples of a 44-byte-header WAV; fails the test when the header is off.
inline Wav parse_wav(const std::vector<std::uint8_t>& b) {
  Wav w;
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return w;
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
  w.rate = u32_at(b, 24);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<std::int16_t>(u16_at(b, i)));
  return w;
}

inline std::vector<std::int16_t> i16_of(const std::vector<std::uint8_t>& pcm) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) out.push_back(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)));
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("vernel-audio-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Detached tick threads keep using the application handle after a test ends,
// so the handles live as long as the test program.
inline testing_support::FakeApp& lasting_app(std::shared_ptr<app_lib::AppState> state, std::filesystem::path dir) {
  static std::vector<std::unique_ptr<testing_support::FakeApp>> apps;
  apps.push_back(std::make_unique<testing_support::FakeApp>(std::move(dir)));
  apps.back()->manage(std::move(state));
  return *apps.back();
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

}  // namespace audio_test
