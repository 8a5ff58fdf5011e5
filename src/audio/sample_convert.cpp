/*
 * Implements the three append_mono overloads through one template. The template walks the
 * interleaved frames, converts each sample to float and pushes the mean of each frame.
 */
#include "audio/sample_convert.h"

namespace vernel::audio {

namespace {

template <typename T, typename Convert>
void mix(std::span<const T> in, std::uint16_t channels, std::vector<float>& out, Convert convert) {
  // Without this guard, i += 0 would never advance and the loop would not end.
  if (channels == 0) return;
  const float count = static_cast<float>(channels);
  for (std::size_t i = 0; i < in.size(); i += channels) {
    // With 5 samples and 2 channels the frames are [0,2), [2,4) and [4,5). A lone 0.8 in the last
    // frame is divided by 2 and gives 0.4.
    const std::size_t end = i + channels < in.size() ? i + channels : in.size();
    float sum = 0.0f;
    for (std::size_t j = i; j < end; ++j) sum += convert(in[j]);
    out.push_back(sum / count);
  }
}

}  // namespace

void append_mono(std::span<const float> in, std::uint16_t channels, std::vector<float>& out) {
  mix(in, channels, out, [](float s) { return s; });
}

void append_mono(std::span<const std::int16_t> in, std::uint16_t channels, std::vector<float>& out) {
  mix(in, channels, out, i16_to_f32);
}

void append_mono(std::span<const std::uint16_t> in, std::uint16_t channels, std::vector<float>& out) {
  mix(in, channels, out, u16_to_f32);
}

}  // namespace vernel::audio
