// The one managed state object of the native side: one lock per concern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "audio/recorder.h"
#include "inject/capture_target.h"
#include "lib/guarded.h"
#include "shell/global_shortcut.h"

namespace app_lib {

inline constexpr std::uint64_t PREVIEW_TICK_SEC_DEFAULT = 3;

struct AppState {
  vernel::Guarded<vernel::audio::Recorder> recorder;
  vernel::Guarded<std::optional<shell::Shortcut>> hotkey;
  vernel::Guarded<std::uint64_t> preview_tick_sec{PREVIEW_TICK_SEC_DEFAULT};
  vernel::Guarded<std::unordered_map<std::string, vernel::inject::StoredCaptureTarget>> capture_targets;
};

}  // namespace app_lib
