// Capture targets: where the text of a recording was meant to go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vernel::inject {

struct StoredCaptureTarget {
  std::optional<std::uint32_t> pid;
  std::string window_title;
};

}  // namespace vernel::inject
