/*
 * Stores history entries as JSON lines in one file under the data directory. Each public operation
 * takes a process-wide mutex, resolves the file path (creating the private directory if needed),
 * and then either appends one line, reads every line, or rewrites the file atomically. After each
 * append a trim drops old entries and keeps only the newest HISTORY_MAX_ENTRIES. Lines that cannot
 * be read are handled differently by each reader: list skips them, trim drops them, and delete
 * keeps them.
 */
#include "store/history_store.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "store/json_read.h"
#include "lib/private_files.h"
#include "store/store_files.h"
#include "store/text_lines.h"

namespace vernel::store {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A trim or a delete reads the file and then replaces it; nothing may come
// in between.
std::unique_lock<std::mutex> lock_store() {
  // One mutex for the whole process, so concurrent calls run in turn even when they name different
  // data directories.
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

// Ensures the directory exists on every call, so any operation can run first.
vernel::Result<fs::path> history_file_path(const fs::path& data_dir) {
  const fs::path dir = data_dir / "history";
  if (auto made = app_lib::ensure_private_dir(dir); !made)
    return vernel::step_error("create history dir", made.error());
  return dir / "history.jsonl";
}

std::string serialize_history_entry(const HistoryEntry& entry) {
  return json_read::dump(history_entry_to_json(entry));
}

// The values the trim keeps: blank and non-JSON lines go (a line that is not
// UTF-8 is not JSON, so it goes alone), and so does an object whose integer
// "created_at" lies before the cutoff; then only the last 200.
std::vector<json> trim_history_filter(std::string_view text, std::int64_t cutoff) {
  std::vector<json> kept;
  // Every line is parsed without the duplicate-key check, so a line with repeated keys still
  // counts here.
  for (const auto line : split_lines(text)) {
    if (is_blank(line)) continue;
    auto value = json_read::parse(line, /*refuse_duplicate_keys=*/false);
    if (!value) continue;
    if (value->is_object()) {
      const auto it = value->find("created_at");
      if (it != value->end()) {
        auto created_at = json_read::as_i64(*it, "created_at");
        // Only a readable integer older than the cutoff drops the line; a missing, non-integer or
        // out-of-range created_at keeps it.
        if (created_at && *created_at < cutoff) continue;
      }
    }
    kept.push_back(std::move(*value));
  }
  // Keeps the newest lines, which are the last in the file; e.g. with 250 kept, the first 50 are
  // erased.
  if (kept.size() > HISTORY_MAX_ENTRIES) kept.erase(kept.begin(), kept.end() - HISTORY_MAX_ENTRIES);
  return kept;
}

// Compact, keys in ascending byte order.
std::vector<std::string> history_values_to_lines(const std::vector<json>& values) {
  std::vector<std::string> lines;
  lines.reserve(values.size());
  // Kept lines are written again as dumped JSON rather than copied, so their formatting may
  // change.
  for (const auto& v : values) lines.push_back(json_read::dump(v));
  return lines;
}

// Trims the file in place; a file that cannot be read is left alone and counts as success.
vernel::Result<void> trim(const fs::path& path, const platform::Clock& clock) {
  auto text = files::read_all(path);
  if (!text) return {};
  // The cutoff is now minus 90 days in milliseconds; a created_at exactly equal to the cutoff
  // stays.
  const auto kept = trim_history_filter(*text, clock.unix_ms() - HISTORY_MAX_AGE_MS);
  if (kept.empty()) {
    // When nothing is kept, the file is rewritten empty rather than removed.
    if (auto w = app_lib::write_file_atomic(path, ""); !w)
      return vernel::step_error("trim history (empty)", w.error());
    return {};
  }
  if (auto w = app_lib::write_file_atomic(path, join_lines(history_values_to_lines(kept))); !w)
    return vernel::step_error("trim history", w.error());
  return {};
}

// Stricter than the trim filter: a line must be a complete entry with no duplicate keys, and any
// other line is skipped in silence.
std::vector<HistoryEntry> parse_history_lines(std::string_view text) {
  std::vector<HistoryEntry> entries;
  for (const auto line : split_lines(text)) {
    if (is_blank(line)) continue;
    if (auto e = history_entry_from_json(line)) entries.push_back(std::move(*e));
  }
  return entries;
}

// The lines `history_delete` keeps, unchanged; a line that is not JSON stays.
std::vector<std::string_view> delete_history_filter(std::string_view text, std::string_view id) {
  std::vector<std::string_view> kept;
  for (const auto line : split_lines(text)) {
    if (is_blank(line)) continue;
    auto value = json_read::parse(line, /*refuse_duplicate_keys=*/false);
    if (value) {
      std::string line_id;
      if (value->is_object()) {
        const auto it = value->find("id");
        // Only a string id is compared; any other id type never matches a string id.
        if (it != value->end() && it->is_string()) line_id = it->get<std::string>();
      }
      if (line_id == id) continue;
    }
    // Lines are kept byte for byte, including lines that are not JSON.
    kept.push_back(line);
  }
  return kept;
}

}  // namespace

// The mutex is held across both the append and the trim, so no other operation can see the file
// between them.
vernel::Result<void> history_append(const fs::path& data_dir, const platform::Clock& clock,
                                    const HistoryEntry& entry) {
  auto lock = lock_store();
  auto path = history_file_path(data_dir);
  if (!path) return std::move(path).take_error();

  // append_synced returns a failure only on error, with the step that failed picking the message.
  if (auto failed = files::append_synced(*path, serialize_history_entry(entry) + "\n")) {
    switch (failed->step) {
      case files::AppendStep::Open: return vernel::step_error("open history for append", failed->cause);
      case files::AppendStep::Write: return vernel::step_error("write history", failed->cause);
      case files::AppendStep::Sync: return vernel::step_error("sync history", failed->cause);
    }
  }
  // Trim failures are reported even though the new line has already been written and synced.
  return trim(*path, clock);
}

// The clock is not used here; it is kept so all operations share one parameter list.
vernel::Result<nlohmann::ordered_json> history_list(const fs::path& data_dir, const platform::Clock&) {
  auto lock = lock_store();
  auto path = history_file_path(data_dir);
  if (!path) return std::move(path).take_error();

  auto reply = nlohmann::ordered_json::array();
  auto text = files::read_all(*path);
  // A file that cannot be read gives an empty list, not an error.
  if (!text) return reply;
  auto entries = parse_history_lines(*text);
  // Lines are appended oldest first, so reversing puts the newest entry first.
  std::reverse(entries.begin(), entries.end());
  for (const auto& e : entries) reply.push_back(history_entry_to_json(e));
  return reply;
}

vernel::Result<void> history_delete(const fs::path& data_dir, const platform::Clock&, std::string_view id) {
  auto lock = lock_store();
  auto path = history_file_path(data_dir);
  if (!path) return std::move(path).take_error();

  auto text = files::read_all(*path);
  // Nothing to delete when the file cannot be read; it is not created.
  if (!text) return {};
  // The rewrite is a single atomic replace, so the file never holds part of the filtered content.
  if (auto w = app_lib::write_file_atomic(*path, join_lines(delete_history_filter(*text, id))); !w)
    return vernel::step_error("rewrite history", w.error());
  return {};
}

vernel::Result<void> history_clear(const fs::path& data_dir, const platform::Clock&) {
  auto lock = lock_store();
  auto path = history_file_path(data_dir);
  if (!path) return std::move(path).take_error();

  // A missing file is already clear; this check avoids creating an empty one.
  if (!files::exists(*path)) return {};
  if (auto w = app_lib::write_file_atomic(*path, ""); !w)
    return vernel::step_error("clear history", w.error());
  return {};
}

}  // namespace vernel::store
