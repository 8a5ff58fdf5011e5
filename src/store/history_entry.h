// One finished dictation, as the history file and the pages carry it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace vernel::store {

struct HistoryEntry {
  std::string id;
  std::int64_t created_at = 0;  // ms since 1970
  double duration_sec = 0;
  std::string style;
  std::string text_raw;
  std::string text_clean;
  std::string status;
  std::string source;
  std::string device_label;
};

// Reads an entry from a JSON value (object, or array of the field values in
// order); the refusal text names what was wrong.
vernel::Result<HistoryEntry> history_entry_from_value(const nlohmann::json& value);

// Reads one line of JSON text; also refuses duplicate keys and trailing text.
vernel::Result<HistoryEntry> history_entry_from_json(std::string_view text);

// The entry as an object with its nine keys in field order.
nlohmann::ordered_json history_entry_to_json(const HistoryEntry& entry);

}  // namespace vernel::store
