// The routine the shell runs once the event loop is ready.
#pragma once

#include "lib/app_state.h"
#include "lib/result.h"
#include "shell/app.h"

namespace app_lib {

vernel::Result<void> setup_app(shell::AppHandle& app);

// Stops a running recording and drops its audio (quitting through the tray).
void stop_recording_for_quit(AppState& state);

}  // namespace app_lib
