// The front end's log of transcription events, "transcription-log.jsonl" in
// the application data directory, kept to its last 500 lines. Lines are
// opaque text; nothing here reports a failure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/clock.h"

namespace vernel::store {

inline constexpr std::size_t TRANSCRIPTION_LOG_MAX_LINES = 500;

// Adds the entry as the last line and drops the oldest beyond 500. The
// folder is not created: without it nothing is written.
void append_transcription_log(const std::filesystem::path& data_dir, const platform::Clock& clock,
                              std::string_view entry);

}  // namespace vernel::store
