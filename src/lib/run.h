// Start-up and shutdown of the native host.
#pragma once

#include <cstddef>
#include <optional>

#include "shell/app.h"

namespace app_lib {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

int program_main(int argc, char** argv);
[[noreturn]] void run();

// Builds the application context on a thread with an 8 MiB stack; none when
// the thread cannot be made or the build failed (the line is written).
std::optional<shell::AppContext> build_context_on_thread();

}  // namespace app_lib
