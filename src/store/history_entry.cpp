/*
 * Turns one history entry to and from JSON. An entry is read either from an object keyed by
 * FIELD_NAMES or from an array holding the same values in that order, and read_field checks the
 * type of each value. Only device_label may be absent, and it is also the last slot, so an
 * eight-element array simply omits it. Writing always produces the object form with all nine keys.
 */
#include "store/history_entry.h"

#include <array>

#include "store/json_read.h"

namespace vernel::store {

namespace {

using nlohmann::json;

// The order matters: an array entry is read by position, so index i of the array must be
// FIELD_NAMES[i].
constexpr std::array<const char*, 9> FIELD_NAMES = {
    "id", "created_at", "duration_sec", "style", "text_raw", "text_clean", "status", "source", "device_label"};
constexpr std::size_t DEVICE_LABEL = 8;  // the one optional field, last

// Writes the slot only on success, so a failed read leaves the entry as it was and passes the
// error on.
template <typename T>
vernel::Result<void> assign(T& slot, vernel::Result<T> read) {
  if (!read) return std::move(read).take_error();
  slot = std::move(*read);
  return {};
}

// The index picks both the key used in error messages and the checked type, e.g. index 1 must be a
// signed 64-bit integer.
vernel::Result<void> read_field(HistoryEntry& e, std::size_t index, const json& v) {
  const char* name = FIELD_NAMES[index];
  switch (index) {
    case 0: return assign(e.id, json_read::as_string(v, name));
    case 1: return assign(e.created_at, json_read::as_i64(v, name));
    case 2: return assign(e.duration_sec, json_read::as_f64(v, name));
    case 3: return assign(e.style, json_read::as_string(v, name));
    case 4: return assign(e.text_raw, json_read::as_string(v, name));
    case 5: return assign(e.text_clean, json_read::as_string(v, name));
    case 6: return assign(e.status, json_read::as_string(v, name));
    case 7: return assign(e.source, json_read::as_string(v, name));
    // Only index 8 (DEVICE_LABEL) reaches this branch, because both callers stay below
    // FIELD_NAMES.size().
    default: return assign(e.device_label, json_read::as_string(v, name));
  }
}

}  // namespace

vernel::Result<HistoryEntry> history_entry_from_value(const json& value) {
  HistoryEntry entry;
  if (value.is_object()) {
    for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i) {
      const auto it = value.find(FIELD_NAMES[i]);
      if (it == value.end()) {
        // A missing device_label keeps its default, the empty string.
        if (i == DEVICE_LABEL) continue;
        return json_read::missing_field(FIELD_NAMES[i]);
      }
      // The first bad field stops the read; its error is returned as it is.
      if (auto r = read_field(entry, i, *it); !r) return std::move(r).take_error();
    }
    return entry;
  }
  if (value.is_array()) {
    // Accepts 8 or 9 elements; with 8, device_label stays at its default.
    if (value.size() < FIELD_NAMES.size() - 1 || value.size() > FIELD_NAMES.size())
      return vernel::err("invalid length " + std::to_string(value.size()) + ", expected an array of 8 or 9 elements");
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto r = read_field(entry, i, value[i]); !r) return std::move(r).take_error();
    return entry;
  }
  return json_read::invalid_type(value, "a history entry (an object or an array)");
}

vernel::Result<HistoryEntry> history_entry_from_json(std::string_view text) {
  // Duplicate keys are refused here, even though history_entry_from_value on its own never sees
  // them.
  auto value = json_read::parse(text, /*refuse_duplicate_keys=*/true);
  if (!value) return std::move(value).take_error();
  return history_entry_from_value(*value);
}

// ordered_json keeps the keys in insertion order, so the output lists them in field order, and
// device_label is written even when it is empty.
nlohmann::ordered_json history_entry_to_json(const HistoryEntry& e) {
  nlohmann::ordered_json j;
  j["id"] = e.id;
  j["created_at"] = e.created_at;
  j["duration_sec"] = e.duration_sec;
  j["style"] = e.style;
  j["text_raw"] = e.text_raw;
  j["text_clean"] = e.text_clean;
  j["status"] = e.status;
  j["source"] = e.source;
  j["device_label"] = e.device_label;
  return j;
}

}  // namespace vernel::store
