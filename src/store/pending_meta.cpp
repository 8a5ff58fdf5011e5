/*
 * Turns a pending item's metadata text into a PendingMeta and back. Reading parses with duplicate
 * keys refused, requires an object, then lets one MemberReader walk the members in field order:
 * the first value whose typed read fails stops every later read, and otherwise the first missing
 * required key is reported. Writing builds an ordered_json in the same order, so the file always
 * has the same key layout: the first ten members are always written, with null for an absent
 * optional, and the last three only when present. pending_meta_document pretty-prints that object
 * with a two-space indent.
 */
#include "store/pending_meta.h"

#include <cmath>

#include "store/json_read.h"

namespace vernel::store {

namespace {

using nlohmann::json;

// Reads one member into `slot`: a required one must be present and not
// null, an optional one may be either.
class MemberReader {
 public:
  explicit MemberReader(const json& object) : object_(object) {}

  // A missing key only records its name, the first one, and does not stop later reads, so a wrong
  // value further down still takes precedence in error().
  template <typename T, typename Read>
  void required(T& slot, const char* key, Read read) {
    // Once a read has failed, every later call returns here, which makes the reported error the
    // first wrong value in call order.
    if (failed()) return;
    const auto it = object_.find(key);
    if (it == object_.end()) {
      if (!missing_) missing_ = key;
      return;
    }
    store(slot, read(*it, key));
  }

  // Absent and null both leave the slot as it was. The read goes into a plain T because store
  // works on T, and the slot is set only when that read succeeds.
  template <typename T, typename Read>
  void optional(std::optional<T>& slot, const char* key, Read read) {
    if (failed()) return;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return;
    T value{};
    if (store(value, read(*it, key))) slot = std::move(value);
  }

  // A member that may be missing but, when present, not null.
  template <typename T, typename Read>
  void defaulted(T& slot, const char* key, Read read) {
    if (failed()) return;
    const auto it = object_.find(key);
    if (it != object_.end()) store(slot, read(*it, key));
  }

  // The first wrong value found, else the first required member missing.
  std::optional<vernel::Error> error() const {
    if (error_) return error_;
    if (missing_) return json_read::missing_field(missing_);
    return std::nullopt;
  }

 private:
  bool failed() const { return error_.has_value(); }

  template <typename T>
  bool store(T& slot, vernel::Result<T> read) {
    // On failure the error is moved out of the result and kept, and the slot is not touched.
    if (!read) {
      error_ = std::move(read).take_error();
      return false;
    }
    slot = std::move(*read);
    return true;
  }

  // A reference: the reader must not outlive the parsed document, which in pending_meta_from_json
  // lives until the function returns.
  const json& object_;
  std::optional<vernel::Error> error_;
  // Points at a key that the caller passes as a string literal, which stays valid for the whole
  // run.
  const char* missing_ = nullptr;
};

// Gives JSON null for an absent value, so the key is still written.
template <typename T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

}  // namespace

vernel::Result<PendingMeta> pending_meta_from_json(std::string_view text) {
  auto value = json_read::parse(text, /*refuse_duplicate_keys=*/true);
  if (!value) return std::move(value).take_error();
  if (!value->is_object())
    return json_read::invalid_type(*value, "a pending item's metadata (a map)");

  PendingMeta m;
  MemberReader r(*value);
  r.required(m.id, "id", json_read::as_string);
  r.required(m.style, "style", json_read::as_string);
  r.required(m.created_at, "created_at", json_read::as_i64);
  r.required(m.retry_count, "retry_count", json_read::as_u32);
  r.optional(m.last_tried_at, "last_tried_at", json_read::as_i64);
  r.optional(m.last_error, "last_error", json_read::as_string);
  r.defaulted(m.wav_bytes, "wav_bytes", json_read::as_u64);
  r.optional(m.status, "status", json_read::as_string);
  r.optional(m.duration_seconds, "duration_seconds", json_read::as_f64);
  r.optional(m.target_window, "target_window", json_read::as_string);
  r.optional(m.raw_transcript, "raw_transcript", json_read::as_string);
  r.optional(m.normalized_text, "normalized_text", json_read::as_string);
  r.optional(m.failed_stage, "failed_stage", json_read::as_string);
  // Checked only after every member has been read, so the error follows the
  // first-wrong-value-then-first-missing order.
  if (auto e = r.error()) return std::move(*e);
  return m;
}

// ordered_json keeps insertion order, so the keys come out in the order written here rather than
// sorted.
nlohmann::ordered_json pending_meta_to_json(const PendingMeta& m) {
  nlohmann::ordered_json j;
  j["id"] = m.id;
  j["style"] = m.style;
  j["created_at"] = m.created_at;
  j["retry_count"] = m.retry_count;
  j["last_tried_at"] = or_null(m.last_tried_at);
  j["last_error"] = or_null(m.last_error);
  j["wav_bytes"] = m.wav_bytes;
  j["status"] = or_null(m.status);
  // NaN or infinity is written as null, which reads back as an absent duration.
  j["duration_seconds"] =
      m.duration_seconds && std::isfinite(*m.duration_seconds) ? json(*m.duration_seconds) : json(nullptr);
  j["target_window"] = or_null(m.target_window);
  // These three get no key at all when absent, unlike the ones above.
  if (m.raw_transcript) j["raw_transcript"] = *m.raw_transcript;
  if (m.normalized_text) j["normalized_text"] = *m.normalized_text;
  if (m.failed_stage) j["failed_stage"] = *m.failed_stage;
  return j;
}

std::string pending_meta_document(const PendingMeta& meta) { return json_read::dump(pending_meta_to_json(meta), 2); }

}  // namespace vernel::store
