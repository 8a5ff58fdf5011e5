/*
 * Hands out copies of the shared list, whole, recent or as a planned chunk, taken under the sample
 * lock and encoded as WAV after the lock is released. The 16 kHz pull converts inside the lock
 * instead and advances rec.pull_pos, so each sample is handed out by a pull at most once.
 */
#include "audio/snapshots.h"

#include <algorithm>

#include "audio/quiet_point.h"
#include "audio/wav.h"

namespace vernel::audio {

namespace {

// Requires begin <= end <= list.size(). Every caller derives the bounds from the same locked list.
SampleList copy_range(const SampleList& list, std::size_t begin, std::size_t end) {
  return SampleList(list.begin() + static_cast<std::ptrdiff_t>(begin), list.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

vernel::Result<std::vector<std::uint8_t>> recorder_snapshot_wav(Recorder& rec) {
  SampleList copy;
  {
    auto list = rec.samples->lock();
    copy = *list;
  }
  return encode_wav(copy, rec.sample_rate);
}

vernel::Result<std::vector<std::uint8_t>> recorder_recent_wav(Recorder& rec, std::uint32_t seconds) {
  SampleList copy;
  {
    auto list = rec.samples->lock();
    const std::uint64_t n = list->size();
    // The product is taken in 64 bits, so a large seconds value cannot wrap. With 48000 Hz and 2
    // s, want is 96000, and a list of 50000 samples is copied whole.
    const std::uint64_t want = static_cast<std::uint64_t>(seconds) * rec.sample_rate;
    const std::uint64_t start = n > want ? n - want : 0;
    copy = copy_range(*list, static_cast<std::size_t>(start), list->size());
  }
  return encode_wav(copy, rec.sample_rate);
}

vernel::Result<WavChunk> recorder_chunk_wav(Recorder& rec, std::uint64_t since_samples, std::uint32_t max_window_sec) {
  SampleList copy;
  ChunkPlan plan;
  {
    auto list = rec.samples->lock();
    // Planning and copying happen under one lock, so the plan's bounds match the list that is
    // copied while callbacks keep appending.
    plan = plan_chunk(*list, since_samples, rec.sample_rate, max_window_sec);
    copy = copy_range(*list, plan.begin, plan.end);
  }
  auto wav = encode_wav(copy, rec.sample_rate);
  // On an encoding error plan.next is not returned, so the caller keeps its own start position.
  if (!wav) return std::move(wav).take_error();
  return WavChunk{std::move(*wav), plan.next, plan.score};
}

std::vector<std::uint8_t> recorder_pull_pcm16(Recorder& rec) {
  std::vector<std::uint8_t> out;
  // Integer decimation with no averaging. At 48000 Hz k is 3. At 44100 Hz k is 2, giving 22050
  // samples a second. At rates below 16000 k is 1.
  const std::uint64_t k = std::max<std::uint64_t>(rec.sample_rate / PULL_TARGET_RATE, 1);
  {
    auto list = rec.samples->lock();
    const std::uint64_t n = list->size();
    const std::uint64_t p = rec.pull_pos;
    if (p >= n) return out;
    // The count rounds up. With n - p = 10 and k = 3 it takes p, p+3, p+6 and p+9, which is 4
    // samples or 8 bytes.
    out.resize(static_cast<std::size_t>((n - p + k - 1) / k) * 2);
    std::uint8_t* at = out.data();
    for (std::uint64_t i = p; i < n; i += k, at += 2) put_i16_le(at, sample_to_i16((*list)[static_cast<std::size_t>(i)]));
    // The position is set to n, not to the last index plus k, so each pull starts its decimation
    // phase afresh.
    rec.pull_pos = n;
  }
  return out;
}

}  // namespace vernel::audio
