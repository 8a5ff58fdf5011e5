// Audio capture from the default input device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lib/result.h"

namespace vernel::platform {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

inline std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "?";
}

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// One buffer of interleaved samples at a time, on the library's own thread.
// The alternative held must match the configuration's format.
using DataCallback = std::variant<std::function<void(std::span<const float>)>,
                                  std::function<void(std::span<const std::int16_t>)>,
                                  std::function<void(std::span<const std::uint16_t>)>>;
using ErrorCallback = std::function<void(const std::string& message)>;

class InputStream {
 public:
  virtual ~InputStream() = default;  // closes the stream when still open
  virtual vernel::Result<void> start() = 0;
  // When this returns, no callback is running and none will run.
  virtual void close() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual vernel::Result<StreamConfig> default_input_config() = 0;
  // Channel count and rate from `config`, the library's default buffer size.
  virtual vernel::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                          DataCallback on_data,
                                                                          ErrorCallback on_error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Null when the system has no default input device.
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

}  // namespace vernel::platform
