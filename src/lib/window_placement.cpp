#include "lib/window_placement.h"

namespace app_lib {

// The monitor's origin counts: on X11 the primary monitor need not sit at
// the desktop's top-left corner.
shell::Position overlay_position(const shell::Monitor& m) {
  return {m.position.x + (m.size.width - OVERLAY_WIDTH) * 0.5, m.position.y + OVERLAY_TOP_MARGIN};
}

shell::Position chip_position(const shell::Monitor& m) {
  return {m.position.x + m.size.width - CHIP_WIDTH - CHIP_MARGIN, m.position.y + CHIP_MARGIN};
}

}  // namespace app_lib
