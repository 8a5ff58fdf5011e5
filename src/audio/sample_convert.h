// Device samples to the recorder's mono float list: one value per frame, the
// mean of its channels, all in 32-bit float.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vernel::audio {

// 32767 gives 1.0, -32768 gives -1.000030517578125.
inline float i16_to_f32(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }
// 0 gives -1.0, 32768 gives 0.0, 65535 gives 0.999969482421875.
inline float u16_to_f32(std::uint16_t s) { return (static_cast<float>(s) - 32768.0f) * 0x1p-15f; }

// Appends one mean per frame of `channels` interleaved samples. A last frame
// that is cut short is still divided by the full count. With no channels
// there are no frames, and nothing is appended.
void append_mono(std::span<const float> interleaved, std::uint16_t channels, std::vector<float>& out);
void append_mono(std::span<const std::int16_t> interleaved, std::uint16_t channels, std::vector<float>& out);
void append_mono(std::span<const std::uint16_t> interleaved, std::uint16_t channels, std::vector<float>& out);

}  // namespace vernel::audio
