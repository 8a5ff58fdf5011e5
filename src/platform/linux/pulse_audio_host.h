// Audio capture from the sound server's default source.
#pragma once

#include <memory>

#include "platform/audio_capture.h"

namespace vernel::platform {

std::shared_ptr<AudioHost> make_pulse_audio_host();

}  // namespace vernel::platform
