// The routine the shell runs once the event loop is ready.
#pragma once

#include <filesystem>

#include "lib/result.h"
#include "platform/clock.h"
#include "shell/app.h"

namespace app_lib {

inline constexpr std::size_t RECOVERY_MIN_WAV_BYTES = 16044;

vernel::Result<void> setup_app(shell::AppHandle& app);

// Turns a live recording left by a crash into a pending item, or drops it.
void recover_live_recording(const std::filesystem::path& data_dir, const vernel::platform::Clock& clock);

shell::WindowConfig overlay_window_config();
shell::WindowConfig chip_window_config();

}  // namespace app_lib
