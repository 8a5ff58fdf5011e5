// The metadata of one pending recording, as its JSON file and the pages
// carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace vernel::store {

struct PendingMeta {
  std::string id;
  std::string style;
  std::int64_t created_at = 0;  // ms since 1970
  std::uint32_t retry_count = 0;
  std::optional<std::int64_t> last_tried_at;
  std::optional<std::string> last_error;
  std::uint64_t wav_bytes = 0;
  std::optional<std::string> status;  // "pending" or "cached"
  std::optional<double> duration_seconds;
  std::optional<std::string> target_window;
  // Written only when present.
  std::optional<std::string> raw_transcript;
  std::optional<std::string> normalized_text;
  std::optional<std::string> failed_stage;
};

// One JSON object and nothing after it but white space; a key given twice,
// a missing required field or a value of the wrong type is refused with the
// reader's description.
vernel::Result<PendingMeta> pending_meta_from_json(std::string_view text);

// The members in field order: null for an absent optional of the first ten,
// no key for an absent one of the last three.
nlohmann::ordered_json pending_meta_to_json(const PendingMeta& meta);

// The metadata file's text: pretty-printed with a two-space indent, no line
// break after the closing brace.
std::string pending_meta_document(const PendingMeta& meta);

}  // namespace vernel::store
