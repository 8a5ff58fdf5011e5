/*
 * Streams a recording to disk while it runs and later turns that file into WAV. live_flush_setup
 * creates the file with a 12-byte header ("LIVE", the little-endian sample rate, then four zero
 * bytes). It then starts a detached thread that, every interval, appends the samples added to the
 * shared list since its last pass, written as 16-bit little-endian values. live_flush_stop signals
 * that thread, waits a bounded time for its final write and deletes the file. read_live_file reads
 * such a file back, clamps the rate and encodes the samples as WAV.
 */
#include "audio/live_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "audio/sample_convert.h"
#include "audio/wav.h"

namespace vernel::audio {

namespace {

std::string os_error(int code) { return std::strerror(code); }

// Writes every byte or gives the cause; a write that makes no progress fails.
std::optional<std::string> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  // Retries a write interrupted by a signal and advances past partial writes until every byte is
  // written.
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (w == 0) return std::string("failed to write whole buffer");
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return std::nullopt;
}

class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) {}
  void put_sample(float s) {
    // Flushes first when the next 2-byte sample would not fit, so the buffer never overruns.
    if (used_ + 2 > buf_.size()) flush();
    put_i16_le(buf_.data() + used_, sample_to_i16(s));
    used_ += 2;
  }
  // Errors are dropped: the next batch tries again with its own samples.
  void flush() {
    if (used_ > 0) (void)write_all(fd_, buf_.data(), used_);
    used_ = 0;
  }

 private:
  int fd_;
  std::array<std::uint8_t, LIVE_FLUSH_BUFFER_BYTES> buf_{};
  std::size_t used_ = 0;
};

// Under the list's lock, copies only the samples past the written index and moves written to the
// current length, so each sample is written once. If the list has shrunk below written, nothing is
// copied and written drops to the new size.
std::vector<float> copy_new(const SharedSamples& samples, std::uint64_t& written) {
  std::vector<float> out;
  auto list = samples->lock();
  if (list->size() > written) out.assign(list->begin() + static_cast<std::ptrdiff_t>(written), list->end());
  written = list->size();
  return out;
}

void write_batch(BufferedWriter& writer, const std::vector<float>& batch) {
  for (float s : batch) writer.put_sample(s);
  writer.flush();
}

// Waits up to interval for a stop. On a timeout it writes any new samples and loops. On a stop
// message, or when the stop sender has gone (Disconnected), it makes a last write, signals done
// and closes the descriptor, which this thread owns from setup onward.
void live_flush_thread_main(Receiver<Signal> stop, Sender<Signal> done, SharedSamples samples, int fd,
                            std::chrono::milliseconds interval) {
  BufferedWriter writer(fd);
  std::uint64_t written = 0;
  for (;;) {
    auto got = stop.recv_timeout(interval);
    if (got.status == RecvStatus::TimedOut) {
      auto batch = copy_new(samples, written);
      if (!batch.empty()) write_batch(writer, batch);
      continue;
    }
    write_batch(writer, copy_new(samples, written));
    done.send(Signal{});
    ::close(fd);
    return;
  }
}

void put_u32_le(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<LiveFlush> live_flush_setup(const std::filesystem::path& path, std::uint32_t sample_rate,
                                          SharedSamples samples, std::chrono::milliseconds interval) {
  std::string failure;
  // On Linux an open file can be deleted by name, which the stop relies on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = "live flush open: " + os_error(errno);
  } else {
    std::uint8_t rate[4];
    std::uint8_t reserved[4];
    put_u32_le(rate, sample_rate);
    put_u32_le(reserved, 0);
    if (auto e = write_all(fd, reinterpret_cast<const std::uint8_t*>("LIVE"), 4)) {
      failure = "live flush header: " + *e;
    } else if (auto e2 = write_all(fd, rate, 4)) {
      failure = "live flush sr: " + *e2;
    } else if (auto e3 = write_all(fd, reserved, 4)) {
      failure = "live flush reserved: " + *e3;
    }
    // Closes the descriptor when the header fails, because no thread will take ownership of it.
    if (!failure.empty()) ::close(fd);
  }
  if (!failure.empty()) {
    std::cerr << "[audio] live flush setup failed: " << failure << std::endl;
    return std::nullopt;
  }

  auto [stop_tx, stop_rx] = make_channel<Signal>();
  auto [done_tx, done_rx] = make_channel<Signal>();
  // The detached thread holds the receiving stop end, so sending on LiveFlush's stop, or
  // destroying it, ends the thread.
  std::thread(live_flush_thread_main, std::move(stop_rx), std::move(done_tx), std::move(samples), fd, interval)
      .detach();
  return LiveFlush{std::move(stop_tx), std::move(done_rx), path};
}

void live_flush_stop(LiveFlush live) {
  live.stop.send(Signal{});
  (void)live.done.recv_timeout(LIVE_DONE_TIMEOUT_SEC);
  std::error_code ec;
  std::filesystem::remove(live.path, ec);
}

vernel::Result<std::vector<std::uint8_t>> read_live_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return vernel::step_error("read live file", os_error(errno));
    std::array<std::uint8_t, 65536> buf;
    for (;;) {
      const ssize_t r = ::read(fd, buf.data(), buf.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        ::close(fd);
        return vernel::step_error("read live file", os_error(code));
      }
      if (r == 0) break;
      bytes.insert(bytes.end(), buf.begin(), buf.begin() + r);
    }
    ::close(fd);
  }
  if (bytes.size() < LIVE_HEADER_BYTES) {
    return vernel::err("live file too small (" + std::to_string(bytes.size()) + " B)");
  }
  if (std::memcmp(bytes.data(), "LIVE", 4) != 0) return vernel::err("invalid live file magic");
  std::uint32_t rate = 0;
  for (int i = 0; i < 4; ++i) rate |= static_cast<std::uint32_t>(bytes[4 + i]) << (8 * i);
  // Clamps the stored rate into [LIVE_RATE_MIN, LIVE_RATE_MAX] before encoding.
  if (rate < LIVE_RATE_MIN) rate = LIVE_RATE_MIN;
  if (rate > LIVE_RATE_MAX) rate = LIVE_RATE_MAX;

  // Integer division drops an odd trailing byte, so seven data bytes after the header give three
  // samples.
  const std::size_t n = (bytes.size() - LIVE_HEADER_BYTES) / 2;
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = LIVE_HEADER_BYTES + 2 * i;
    // Reassembles each signed little-endian sample: the bytes 0x00 then 0x80 give 0x8000, which is
    // -32768.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
    samples[i] = i16_to_f32(v);
  }
  return encode_wav(samples, rate);
}

}  // namespace vernel::audio
