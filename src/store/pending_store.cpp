/*
 * Keeps pending recordings as pairs of "<id>.wav" and "<id>.json" in the folder "pending" of the
 * data directory, which is created private on each call. Each operation on the folder holds one
 * process-wide mutex from store_state, which also remembers the last id issued per folder, so
 * pending_save never hands out one id twice in a run. Metadata edits go through modify_meta: read,
 * parse, check that the document names this item, apply the change, then rewrite the whole file
 * atomically. Listing starts from the metadata files, skips any that fails to read, parse or match
 * its name, and takes wav_bytes from the WAV's current size.
 */
#include "store/pending_store.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "lib/private_files.h"
#include "store/store_files.h"
#include "store/text_lines.h"

namespace vernel::store {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_SUCH_ITEM = "no such pending item";

// A function-local static in store_state, so it is built on first use and shared by every caller
// in the process.
struct StoreState {
  std::mutex mutex;
  // The last id handed out per folder, as nanoseconds: ids never repeat in a
  // run, also when the clock stands still or goes back.
  std::map<fs::path, std::int64_t> last_issued;
};

StoreState& store_state() {
  static StoreState state;
  return state;
}

// std::mutex is not recursive: code that holds this lock must not call a store operation that
// locks it again.
std::unique_lock<std::mutex> lock_store() { return std::unique_lock<std::mutex>(store_state().mutex); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Called by every operation, so a folder removed between calls is made again.
vernel::Result<fs::path> pending_dir(const fs::path& data_dir) {
  fs::path dir = data_dir / "pending";
  if (auto made = app_lib::ensure_private_dir(dir); !made)
    return vernel::step_error("create pending dir", made.error());
  return dir;
}

fs::path wav_path(const fs::path& dir, std::string_view id) { return dir / (std::string(id) + ".wav"); }
fs::path meta_path(const fs::path& dir, std::string_view id) { return dir / (std::string(id) + ".json"); }

vernel::Result<void> write_pending_meta_json(const fs::path& path, const PendingMeta& meta) {
  if (auto w = app_lib::write_file_atomic(path, pending_meta_document(meta)); !w)
    return vernel::step_error("write meta", w.error());
  return {};
}

// Reads the item's metadata, changes it and writes it back whole.
vernel::Result<void> modify_meta(const fs::path& data_dir, std::string_view id,
                                 const std::function<void(PendingMeta&)>& change) {
  // The lock spans the read and the write, so two edits of one item cannot lose each other's
  // change.
  auto lock = lock_store();
  auto dir = pending_dir(data_dir);
  if (!dir) return std::move(dir).take_error();
  // Ids not of the generated form are refused before any path is built from them, so only digits
  // and one dash ever reach the file name.
  if (!is_pending_id(id)) return vernel::step_error("read meta", NO_SUCH_ITEM);

  const fs::path path = meta_path(*dir, id);
  auto text = files::read_all(path);
  if (!text) return vernel::step_error("read meta", text.error());
  auto meta = pending_meta_from_json(*text);
  if (!meta) return std::move(meta).take_error();
  // A document that names another item would be written back under this
  // name and then stand for that item.
  if (meta->id != id) return vernel::step_error("read meta", "the metadata names another item `" + meta->id + "`");

  // Runs under the store lock; the change must not call back into this store.
  change(*meta);
  return write_pending_meta_json(path, *meta);
}

// Every item whose metadata reads and matches its file name, oldest first.
std::vector<PendingMeta> list_items(const fs::path& dir) {
  // A directory error ends the loop without a report, so an unreadable folder gives fewer items or
  // none.
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) paths.push_back(it->path());
  // Name order makes items of equal `created_at` come out the same way every time.
  std::sort(paths.begin(), paths.end());

  std::vector<PendingMeta> items;
  for (const auto& path : paths) {
    if (path.extension() != ".json") continue;
    auto text = files::read_all(path);
    if (!text) continue;
    auto meta = pending_meta_from_json(*text);
    if (!meta) continue;
    const std::string stem = path.stem().string();
    if (meta->id != stem || !is_pending_id(stem)) continue;
    // The stored wav_bytes is replaced by the WAV's size now, or 0 when the WAV is missing.
    auto size = files::file_size(wav_path(dir, stem));
    meta->wav_bytes = size ? *size : 0;
    items.push_back(std::move(*meta));
  }
  // stable_sort keeps the name order from above among items with the same created_at.
  std::stable_sort(items.begin(), items.end(),
                   [](const PendingMeta& a, const PendingMeta& b) { return a.created_at < b.created_at; });
  return items;
}

}  // namespace

// Negative readings are taken as 0. Example: 1,700,000,000,123,456,789 ns gives
// "1700000000123-123456789", milliseconds first, then the nanoseconds within the second.
std::string pending_id_from_ns(std::int64_t unix_ns) {
  if (unix_ns < 0) unix_ns = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld-%09lld", static_cast<long long>(unix_ns / 1'000'000),
                static_cast<long long>(unix_ns % 1'000'000'000));
  return buf;
}

// Only the first dash splits: a second one lands in the tail and fails the digit test.
// "12-123456789" passes; "-123456789" (empty head) and "12-12345678" (eight digits) do not.
bool is_pending_id(std::string_view id) {
  const auto dash = id.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  const auto head = id.substr(0, dash);
  const auto tail = id.substr(dash + 1);
  return tail.size() == 9 && std::all_of(head.begin(), head.end(), is_ascii_digit) &&
         std::all_of(tail.begin(), tail.end(), is_ascii_digit);
}

vernel::Result<std::string> pending_save(const fs::path& data_dir, const platform::Clock& clock,
                                         std::span<const std::uint8_t> wav, std::string_view style) {
  auto lock = lock_store();
  auto dir = pending_dir(data_dir);
  if (!dir) return std::move(dir).take_error();

  // The clock's reading, moved on by a nanosecond while it names an id
  // already given out or files already there.
  auto& state = store_state();
  // t is the clock or one past the last id given out here, whichever is later: with the clock
  // standing at 1000 ns, a second save gets 1001.
  const auto last = state.last_issued.find(*dir);
  std::int64_t t = clock.unix_ns();
  if (last != state.last_issued.end()) t = std::max(t, last->second + 1);
  // When files with that id already stand in the folder, t moves on one nanosecond at a time until
  // neither the .wav nor the .json exists.
  std::string id = pending_id_from_ns(t);
  while (files::exists(wav_path(*dir, id)) || files::exists(meta_path(*dir, id))) id = pending_id_from_ns(++t);

  const std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
  // The WAV is written before the metadata, and last_issued is set only once the WAV is written.
  if (auto w = app_lib::write_file_atomic(wav_path(*dir, id), bytes); !w)
    return vernel::step_error("write wav", w.error());
  state.last_issued[*dir] = t;

  PendingMeta meta;
  meta.id = id;
  meta.style = std::string(style);
  // A clock reading of its own, in milliseconds, separate from the nanosecond reading behind the
  // id.
  meta.created_at = clock.unix_ms();
  meta.retry_count = 0;
  meta.wav_bytes = wav.size();
  meta.status = "pending";
  if (auto w = write_pending_meta_json(meta_path(*dir, id), meta); !w) return std::move(w).take_error();
  return id;
}

vernel::Result<nlohmann::ordered_json> pending_list(const fs::path& data_dir, const platform::Clock&) {
  auto lock = lock_store();
  auto dir = pending_dir(data_dir);
  if (!dir) return std::move(dir).take_error();
  // An array even with no items, so an empty folder gives "[]".
  auto reply = nlohmann::ordered_json::array();
  for (const auto& item : list_items(*dir)) reply.push_back(pending_meta_to_json(item));
  return reply;
}

vernel::Result<std::vector<std::uint8_t>> pending_load(const fs::path& data_dir, const platform::Clock&,
                                                       std::string_view id) {
  auto lock = lock_store();
  auto dir = pending_dir(data_dir);
  if (!dir) return std::move(dir).take_error();
  const std::string step = "load wav " + std::string(id);
  if (!is_pending_id(id)) return vernel::step_error(step, NO_SUCH_ITEM);
  auto bytes = files::read_all(wav_path(*dir, id));
  if (!bytes) return vernel::step_error(step, bytes.error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

vernel::Result<void> pending_bump_retry(const fs::path& data_dir, const platform::Clock& clock, std::string_view id,
                                        std::string_view error) {
  return modify_meta(data_dir, id, [&](PendingMeta& m) {
    // Stops at the largest uint32 instead of wrapping to 0.
    if (m.retry_count < std::numeric_limits<std::uint32_t>::max()) ++m.retry_count;
    m.last_tried_at = clock.unix_ms();
    // The stored error is cut to its first 120 code points.
    m.last_error = first_code_points(error, PENDING_ERROR_MAX_CHARS);
  });
}

vernel::Result<void> pending_discard(const fs::path& data_dir, const platform::Clock&, std::string_view id) {
  auto lock = lock_store();
  auto dir = pending_dir(data_dir);
  if (!dir) return std::move(dir).take_error();
  // A malformed id succeeds with nothing removed, and missing files are ignored too, so discarding
  // twice also succeeds.
  if (!is_pending_id(id)) return {};
  files::remove_quietly(wav_path(*dir, id));
  files::remove_quietly(meta_path(*dir, id));
  return {};
}

vernel::Result<void> pending_update_initial_meta(const fs::path& data_dir, const platform::Clock&,
                                                 std::string_view id, double duration_seconds,
                                                 std::string_view target_window) {
  return modify_meta(data_dir, id, [&](PendingMeta& m) {
    m.duration_seconds = duration_seconds;
    m.target_window = std::string(target_window);
  });
}

vernel::Result<void> pending_update_stage(const fs::path& data_dir, const platform::Clock&, std::string_view id,
                                          std::string_view failed_stage,
                                          const std::optional<std::string>& raw_transcript,
                                          const std::optional<std::string>& normalized_text) {
  return modify_meta(data_dir, id, [&](PendingMeta& m) {
    m.failed_stage = std::string(failed_stage);
    // The transcripts are overwritten only when given; failed_stage is always replaced.
    if (raw_transcript) m.raw_transcript = raw_transcript;
    if (normalized_text) m.normalized_text = normalized_text;
  });
}

vernel::Result<void> pending_mark_cached(const fs::path& data_dir, const platform::Clock&, std::string_view id) {
  return modify_meta(data_dir, id, [](PendingMeta& m) { m.status = "cached"; });
}

}  // namespace vernel::store
