// Key strokes through the X server's XTest extension, each injector on a
// connection of its own.
#pragma once

#include <memory>

#include "platform/key_injector.h"

namespace vernel::platform {

Result<std::unique_ptr<KeyInjector>> create_xtest_key_injector();

}  // namespace vernel::platform
