// The single entry point for the pages' calls to the program's own commands:
// matches the name, takes the arguments out of the payload, runs the body and
// settles the call.
#pragma once

#include <memory>

#include "lib/command_bodies.h"
#include "shell/ipc.h"

namespace app_lib {

// False when the name is none of ours; then nothing was read and nothing settled.
bool invoke_handler(shell::InvokeRequest& req, CommandBodies& bodies);

// The handler the shell installs, bound to one set of bodies.
shell::InvokeHandler make_invoke_handler(std::shared_ptr<CommandBodies> bodies);

}  // namespace app_lib
