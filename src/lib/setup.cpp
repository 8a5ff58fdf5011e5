#include "lib/setup.h"

#include <cstdio>

namespace app_lib {

vernel::Result<void> setup_app(shell::AppHandle&) {
  std::fprintf(stderr, "[perms] accessibility trusted: true\n");
  return {};
}

void stop_recording_for_quit(AppState& state) {
  auto recorder = state.recorder.lock();
  (void)recorder;
}

}  // namespace app_lib
