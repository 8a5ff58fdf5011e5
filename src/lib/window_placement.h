// Where the overlay and the chip go on the primary monitor.
#pragma once

#include "shell/window.h"

namespace app_lib {

inline constexpr double OVERLAY_WIDTH = 460;
inline constexpr double OVERLAY_HEIGHT = 122;
inline constexpr double OVERLAY_TOP_MARGIN = 16;
inline constexpr double CHIP_WIDTH = 330;
inline constexpr double CHIP_HEIGHT = 52;
inline constexpr double CHIP_MARGIN = 8;

// Logical pixels. Centred across the monitor's width, 16 from its top.
shell::Position overlay_position(const shell::Monitor& primary);
// Logical pixels. 8 from the monitor's top and right edges.
shell::Position chip_position(const shell::Monitor& primary);

}  // namespace app_lib
