// Recording from a real PulseAudio server whose default source is the monitor
// of a null sink; the test plays a WAV of its own into that sink. Needs
// `source tests/env/pulse.sh && start_pulse` (PULSE_SERVER set).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/live_file.h"
#include "audio/recording_commands.h"
#include "fake_app.h"
#include "lib/app_state.h"
#include "platform/linux/pulse_audio_host.h"
#include "unit/audio/audio_test_support.h"

// The spawned children get this environment, PULSE_SERVER included, plus any extra entries.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using audio_test::lasting_app;
using audio_test::TempDir;
using Clock = std::chrono::steady_clock;

// ---- processes, every wait bounded ----

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  // argv points into args, and env_store is a copy whose buffers stay alive and writable until
  // posix_spawnp returns. The child's stdout goes to /dev/null and stderr is kept; -1 means the
  // spawn failed. posix_spawnp looks the program up in PATH.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_store(extra_env);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// The exit status, or none when it did not end in time (it is then killed).
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  // Polls every 10 ms. On timeout the child is killed and then reaped with a blocking wait, so no
  // zombie stays behind; a limit of 0 ms makes one poll and then kills.
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return std::nullopt;
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// True only for a normal exit with status 0; a timeout, a signal or a failed spawn counts as
// failure.
bool run(const std::vector<std::string>& args, std::chrono::milliseconds limit = 20s) {
  const pid_t pid = spawn(args);
  if (pid < 0) return false;
  auto st = wait_exit(pid, limit);
  return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
}

// Runs through the shell under `timeout 10`. Trailing newlines and spaces are trimmed so that
// pactl's output can be passed on as a module index or a source name.
std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(("timeout 10 " + cmd).c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// ---- audio ----

std::vector<std::uint8_t> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples of a WAV's "data" chunk, walking the chunks.
std::vector<std::int16_t> wav_samples(const std::vector<std::uint8_t>& b) {
  std::vector<std::int16_t> out;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return out;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    // The top byte is widened to uint32 before the 24-bit shift so the shift is done unsigned.
    const std::uint32_t len = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (std::uint32_t(b[at + 7]) << 24);
    if (std::memcmp(b.data() + at, "data", 4) == 0) {
      const std::size_t end = std::min<std::size_t>(b.size(), at + 8 + len);
      for (std::size_t i = at + 8; i + 1 < end; i += 2) out.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)));
      return out;
    }
    // Chunks of odd length are followed by one pad byte.
    at += 8 + len + (len & 1);
  }
  return out;
}

// Where `needle` starts in `hay` within ±tolerance per sample, if anywhere.
std::optional<std::size_t> find_audio(const std::vector<std::int16_t>& hay, const std::vector<std::int16_t>& needle,
                                      int tolerance) {
  if (needle.empty() || hay.size() < needle.size()) return std::nullopt;
  // Tries each offset in turn and returns the first where every sample is within tolerance; with
  // tolerance 1, 100 matches 101.
  for (std::size_t d = 0; d + needle.size() <= hay.size(); ++d) {
    std::size_t i = 0;
    while (i < needle.size() && std::abs(hay[d + i] - needle[i]) <= tolerance) ++i;
    if (i == needle.size()) return d;
  }
  return std::nullopt;
}

// No bounds check: the caller keeps from + count within the vector.
std::vector<std::int16_t> slice(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count) {
  return {s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// 24000 samples at 48 kHz, the same half second that the sox command's "pad 0.5" puts in front.
constexpr std::size_t LEAD_IN = 24000;  // half a second of silence before the sweep

// Silence, then a sweep: no stretch of it repeats, so it is found at one place
// only. A stream's first milliseconds can be lost where it joins the sink,
// which the silence absorbs.
std::vector<std::int16_t> make_take(const std::filesystem::path& wav, double seconds) {
  // 48 kHz mono 16-bit, a sweep from 150 Hz to 5000 Hz at 0.6 volume after half a second of
  // padding. -D turns off dither, so the padding stays exact zeros, which the silence checks
  // depend on. A 6 s take has 24000 + 288000 samples.
  EXPECT_TRUE(run({"sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", wav.string(), "synth",
                   std::to_string(seconds), "sine", "150-5000", "vol", "0.6", "pad", "0.5", "0"}))
      << "sox could not make the take";
  return wav_samples(slurp(wav));
}

// A null sink of its own whose monitor is the default source while it lives,
// with a silent stream keeping it running as a microphone would.
class VirtualMic {
 public:
  // Waits up to 120 s for the lock; if it is never taken, nothing is loaded and ok() stays false.
  VirtualMic(const std::string& name, const std::string& format, int channels) : sink_(name) {
    // The default source is the server's one setting: tests run in parallel
    // processes take turns with it.
    lock_fd_ = open("/tmp/vernel-pulse-default-source.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const auto until = Clock::now() + 120s;
    bool locked = false;
    while (lock_fd_ >= 0 && !(locked = flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) && Clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    if (!locked) return;
    module_ = capture("pactl load-module module-null-sink sink_name=" + name + " rate=48000 format=" + format +
                      " channels=" + std::to_string(channels));
    old_source_ = capture("pactl get-default-source");
    // module_ holds the index that load-module printed; empty output means no sink was made.
    ok_ = !module_.empty() && run({"pactl", "set-default-source", name + ".monitor"});
    // pacat plays /dev/zero into the sink, so the monitor carries exact silence whenever the take
    // is not playing.
    feeder_ = spawn({"pacat", "--playback", "--device=" + name, "--raw", "--format=" + format, "--rate=48000",
                     "--channels=" + std::to_string(channels), "--latency-msec=20", "/dev/zero"});
    ok_ = ok_ && feeder_ > 0;
    std::this_thread::sleep_for(2500ms);  // past the sink's first long block
  }
  // Undoes the setup in reverse: stop the feeder, restore the previous default source, unload the
  // sink, then close the file, which releases the flock for the next process.
  ~VirtualMic() {
    if (feeder_ > 0) {
      kill(feeder_, SIGTERM);
      wait_exit(feeder_, 3s);
    }
    if (!old_source_.empty()) run({"pactl", "set-default-source", old_source_});
    if (!module_.empty()) run({"pactl", "unload-module", module_});
    if (lock_fd_ >= 0) close(lock_fd_);
  }
  bool ok() const { return ok_; }
  const std::string& sink() const { return sink_; }

 private:
  std::string sink_;
  std::string module_;
  std::string old_source_;
  pid_t feeder_ = -1;
  int lock_fd_ = -1;
  bool ok_ = false;
};

// Everything outside [at, at + len) is silence.
void expect_silent_around(const std::vector<std::int16_t>& s, std::size_t at, std::size_t len) {
  // Any non-zero sample outside the window counts, since the feeder and the take's padding are
  // exact zeros; the message gives the first and last such index.
  std::size_t loud = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((i < at || i >= at + len) && s[i] != 0) {
      if (loud++ == 0) first = i;
      last = i;
    }
  }
  EXPECT_EQ(loud, 0u) << "samples that were never played, from " << first << " to " << last << "; the take is at "
                      << at << " to " << at + len << " of " << s.size();
}

class PulseCapture : public ::testing::Test {
 protected:
  // An ASSERT failing in SetUp ends the test before its body runs.
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
        << "no sound server for the test: run `source tests/env/pulse.sh && start_pulse` first";
    ASSERT_TRUE(run({"pactl", "info"}, 5s)) << "the sound server does not answer";
    state->recorder.lock()->host = vernel::platform::make_pulse_audio_host();
  }

  TempDir dir;
  // Declared before app, which is built from state and dir in declaration order.
  std::shared_ptr<app_lib::AppState> state = std::make_shared<app_lib::AppState>();
  testing_support::FakeApp& app = lasting_app(state, dir.path());
};

struct SinkCase {
  const char* name;
  const char* format;
  int channels;
  // Float cases get a tolerance of 1 for the rounding in that scaling; s16 must match exactly.
  int tolerance;  // float sources are scaled by 1/32768 on the way, then by 32767
};

class PulseCaptureFormats : public PulseCapture, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(PulseCaptureFormats, TheTakeIsInTheLiveFileWhileRecordingAndInTheStopWav) {
  const auto& c = GetParam();
  VirtualMic mic(std::string("vt_") + c.name, c.format, c.channels);
  ASSERT_TRUE(mic.ok());
  const auto take = make_take(dir.path() / "take.wav", 6);
  // 24000 + 6 × 48000 = 312000 samples.
  ASSERT_EQ(take.size(), LEAD_IN + 6 * 48000);
  // The sweep without its lead-in, which is where matching starts in the recording.
  const auto sweep = slice(take, LEAD_IN, take.size() - LEAD_IN);

  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  const auto started = Clock::now();
  EXPECT_EQ(state->recorder.lock()->sample_rate, 48000u);
  const auto live = dir.path() / "pending" / "recording.live";
  EXPECT_TRUE(std::filesystem::exists(live));
  const pid_t player = spawn({"paplay", "--device=" + mic.sink(), (dir.path() / "take.wav").string()});
  ASSERT_GT(player, 0);

  // The first batch reaches the file about 5 s after the start.
  std::this_thread::sleep_until(started + 5700ms);
  auto during = vernel::audio::read_live_file(live);
  ASSERT_TRUE(during.ok()) << during.error();
  const auto live_samples = wav_samples(*during);
  // One sample per frame: 4.8 to 5.3 s at 48 kHz is 230,400 to 254,400 samples.
  EXPECT_GE(live_samples.size(), 4.8 * 48000);
  EXPECT_LE(live_samples.size(), 5.3 * 48000);
  // The sweep's first two seconds, 96,000 samples, must already be in the live file.
  EXPECT_TRUE(find_audio(live_samples, slice(sweep, 0, 2 * 48000), c.tolerance).has_value())
      << "the live file does not hold the take's first seconds";

  auto played = wait_exit(player, 15s);
  ASSERT_TRUE(played && WIFEXITED(*played) && WEXITSTATUS(*played) == 0) << "paplay failed";
  // Gives the take's last samples time to reach the recorder before the stop.
  std::this_thread::sleep_for(150ms);
  auto wav = vernel::audio::stop_recording(*state);
  const auto stopped = Clock::now();
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_FALSE(std::filesystem::exists(live));

  const auto recorded = wav_samples(*wav);
  // Real time: one sample per frame at 48 kHz, give or take the stream's latency.
  const double seconds = std::chrono::duration<double>(stopped - started).count();
  // The WAV's length must match the time between start and stop within a quarter second.
  EXPECT_NEAR(recorded.size() / 48000.0, seconds, 0.25);
  const auto at = find_audio(recorded, sweep, c.tolerance);
  ASSERT_TRUE(at.has_value()) << "the whole take, to its last sample, is not in the WAV of " << recorded.size()
                              << " samples";
  expect_silent_around(recorded, *at, sweep.size());
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Sinks, PulseCaptureFormats,
                         ::testing::Values(SinkCase{"s16_stereo", "s16le", 2, 0},
                                           SinkCase{"float_mono", "float32le", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseCapture, StopRightAfterStartGivesAShortWavAndAFreshStartWorks) {
  VirtualMic mic("vt_quick", "s16le", 2);
  ASSERT_TRUE(mic.ok());
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  auto wav = vernel::audio::stop_recording(*state);
  ASSERT_TRUE(wav.ok());
  // 44 header bytes plus 2 × 4800 bytes: under a tenth of a second of 16-bit samples.
  EXPECT_LT(wav->size(), 44u + 2 * 4800);
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  std::this_thread::sleep_for(300ms);
  auto second = vernel::audio::stop_recording(*state);
  ASSERT_TRUE(second.ok());
  // 300 ms should give at least 9600 samples, 0.2 s, and fewer than 24000, 0.5 s.
  EXPECT_GT(second->size(), 44u + 2 * 9600) << "silence arrives as samples too";
  EXPECT_LT(second->size(), 44u + 2 * 24000);
}

TEST_F(PulseCapture, WithoutAReachableServerThereIsNoInputDevice) {
  const std::string saved = std::getenv("PULSE_SERVER");
  // A socket path that does not exist in the temporary folder; the old value is put back before
  // the assertions, since a failing ASSERT returns early.
  setenv("PULSE_SERVER", ("unix:" + (dir.path() / "no-such-socket").string()).c_str(), 1);
  const auto t0 = Clock::now();
  auto started = vernel::audio::start_recording(*state, app, false);
  const auto waited = Clock::now() - t0;
  setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "no input device");
  // Bounds how long the failure takes: under 3 s.
  EXPECT_LT(waited, 3s);
  EXPECT_FALSE(vernel::audio::is_recording(*state));
}

// Runs only as the child of the SIGKILL test.
TEST(PulseCaptureChild, RecordUntilKilled) {
  // Set only by the parent test; in a normal run this test is skipped.
  const char* dir = std::getenv("VERNEL_TEST_CHILD_DATA_DIR");
  if (!dir) GTEST_SKIP() << "only as the recording process of the SIGKILL test";
  auto state = std::make_shared<app_lib::AppState>();
  state->recorder.lock()->host = vernel::platform::make_pulse_audio_host();
  auto& app = lasting_app(state, dir);
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  // The file tells the parent that recording has started.
  std::ofstream(std::filesystem::path(dir) / "started") << "1";
  std::this_thread::sleep_for(30s);  // the parent kills us long before
  FAIL() << "not killed";
}

TEST_F(PulseCapture, ARecordingKilledWithSigkillLeavesALiveFileWithTheTake) {
  VirtualMic mic("vt_kill", "s16le", 2);
  ASSERT_TRUE(mic.ok());
  const auto take = make_take(dir.path() / "take.wav", 10);
  const auto data = dir.path() / "child";
  std::filesystem::create_directories(data);
  // Runs this same test binary again, filtered to the child test, with the data folder passed
  // through the environment.
  const pid_t child = spawn({"/proc/self/exe", "--gtest_filter=PulseCaptureChild.RecordUntilKilled"},
                            {"VERNEL_TEST_CHILD_DATA_DIR=" + data.string()});
  ASSERT_GT(child, 0);
  const auto deadline = Clock::now() + 10s;
  while (!std::filesystem::exists(data / "started") && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  if (!std::filesystem::exists(data / "started")) {
    // A limit of 0 ms kills the child and reaps it before the test fails.
    wait_exit(child, 0ms);
    FAIL() << "the recording process did not start";
  }
  const auto started = Clock::now();
  const pid_t player = spawn({"paplay", "--device=" + mic.sink(), (dir.path() / "take.wav").string()});
  ASSERT_GT(player, 0);

  std::this_thread::sleep_until(started + 7s);
  // SIGKILL leaves the child no way to finish the live file, so what is on disk is only what it
  // had written by then.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  auto st = wait_exit(child, 5s);
  ASSERT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGKILL);
  kill(player, SIGKILL);
  wait_exit(player, 5s);

  const auto live = data / "pending" / "recording.live";
  ASSERT_TRUE(std::filesystem::exists(live));
  const auto size = std::filesystem::file_size(live);
  // One batch, at about 5 s: 12 + 2 × about 240,000 bytes.
  EXPECT_GE(size, 12 + 2 * 4.8 * 48000);
  EXPECT_LE(size, 12 + 2 * 5.3 * 48000);

  auto wav = vernel::audio::read_live_file(live);
  ASSERT_TRUE(wav.ok()) << wav.error();
  const auto recorded = wav_samples(*wav);
  // A 12-byte header and 2 bytes per sample, so the read-back count must be (size − 12) / 2.
  EXPECT_EQ(recorded.size(), (size - 12) / 2);
  // The take began right after the start: its first three seconds of sweep are
  // there sample for sample, and nothing else.
  const auto sweep = slice(take, LEAD_IN, 3 * 48000);
  const auto at = find_audio(recorded, sweep, 0);
  ASSERT_TRUE(at.has_value());
  // Every sample before the sweep must be exact silence.
  for (std::size_t i = 0; i < *at; ++i) ASSERT_EQ(recorded[i], 0) << i;
}

}  // namespace
