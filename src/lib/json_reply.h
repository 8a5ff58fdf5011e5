// Compact JSON text for the replies of the IPC commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/wav_chunk.h"

namespace app_lib {

// A JSON array of decimal byte values ("[]" when empty). Recordings are
// megabytes, so this writes straight into one buffer instead of a JSON tree.
std::string encode_bytes_json(std::span<const std::uint8_t> bytes);
void append_bytes_json(std::string& out, std::span<const std::uint8_t> bytes);

// A JSON string; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string encode_string_json(std::string_view text);

// Any value, compact; keeps the object order of an ordered_json.
std::string encode_json(const nlohmann::ordered_json& value);

// [wav bytes, next, score], a score that is not finite as null.
std::string encode_wav_chunk_json(const WavChunk& chunk);

}  // namespace app_lib
