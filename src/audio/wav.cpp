/*
 * Encodes mono float samples as a 16-bit PCM, one-channel WAV file. It writes a RIFF header at
 * fixed offsets 0 to 43, followed by each sample as a little-endian signed 16-bit value.
 */
#include "audio/wav.h"

#include <cstring>

namespace vernel::audio {

namespace {

// The lowest byte is written first. For example, 0x12345678 becomes 78 56 34 12.
void put_u32_le(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

void put_u16_le(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v & 0xFF);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void put_samples_i16_le(std::uint8_t* out, std::span<const float> samples) {
  for (float s : samples) {
    put_i16_le(out, sample_to_i16(s));
    out += 2;
  }
}

vernel::Result<std::vector<std::uint8_t>> encode_wav(std::span<const float> samples, std::uint32_t sample_rate) {
  // Beyond this the length fields would wrap and the file would lie about its size.
  if (samples.size() > WAV_MAX_SAMPLES) return vernel::err("wav data too long for 32-bit length fields");
  const auto n = static_cast<std::uint32_t>(samples.size());
  std::vector<std::uint8_t> out(WAV_HEADER_BYTES + 2 * static_cast<std::size_t>(n));
  std::uint8_t* h = out.data();
  std::memcpy(h + 0, "RIFF", 4);
  // The RIFF size counts everything after its own field: 36 header bytes plus the data. For 1000
  // samples it is 2036.
  put_u32_le(h + 4, 36 + 2 * n);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32_le(h + 16, 16);
  // The format tag is 1 (integer PCM), followed by a channel count of 1.
  put_u16_le(h + 20, 1);
  put_u16_le(h + 22, 1);
  put_u32_le(h + 24, sample_rate);
  // The byte rate is the rate times 2 bytes per frame, so 48000 Hz gives 96000.
  put_u32_le(h + 28, sample_rate * 2);
  // The block alignment is 2 bytes per frame, followed by 16 bits per sample.
  put_u16_le(h + 32, 2);
  put_u16_le(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32_le(h + 40, 2 * n);
  put_samples_i16_le(h + WAV_HEADER_BYTES, samples);
  return out;
}

}  // namespace vernel::audio
