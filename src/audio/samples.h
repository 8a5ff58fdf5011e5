// The recording's mono samples, shared by the recorder, the audio callback and
// the live-file flusher.
#pragma once

#include <memory>
#include <vector>

#include "lib/guarded.h"

namespace vernel::audio {

using SampleList = std::vector<float>;
using SharedSamples = std::shared_ptr<vernel::Guarded<SampleList>>;

inline SharedSamples make_shared_samples() { return std::make_shared<vernel::Guarded<SampleList>>(); }

}  // namespace vernel::audio
