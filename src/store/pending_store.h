// Recordings not delivered yet: one WAV file and one metadata file per item
// in the folder "pending" of the application data directory. The folder is
// the only state; the operations of this store run one at a time.
//
// Every body takes the application data directory and the clock first, so
// the dispatcher wires them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"
#include "platform/clock.h"
#include "store/pending_meta.h"

namespace vernel::store {

inline constexpr std::size_t PENDING_ERROR_MAX_CHARS = 120;

// "{ms since 1970}-{ns within the second, nine digits}".
std::string pending_id_from_ns(std::int64_t unix_ns);

// Only ids of the generated form: ASCII digits, "-", nine ASCII digits.
bool is_pending_id(std::string_view id);

// Stages a recording with the style; the reply is the new item's id. Two
// saves never share an id, however the clock reads. The start-up recovery
// calls this too.
vernel::Result<std::string> pending_save(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                         std::span<const std::uint8_t> wav, std::string_view style);

// Every readable item, oldest `created_at` first, as `PendingMeta` objects.
vernel::Result<nlohmann::ordered_json> pending_list(const std::filesystem::path& data_dir,
                                                    const platform::Clock& clock);

vernel::Result<std::vector<std::uint8_t>> pending_load(const std::filesystem::path& data_dir,
                                                       const platform::Clock& clock, std::string_view id);

vernel::Result<void> pending_bump_retry(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                        std::string_view id, std::string_view error);

vernel::Result<void> pending_discard(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                     std::string_view id);

vernel::Result<void> pending_update_initial_meta(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                                 std::string_view id, double duration_seconds,
                                                 std::string_view target_window);

vernel::Result<void> pending_update_stage(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                          std::string_view id, std::string_view failed_stage,
                                          const std::optional<std::string>& raw_transcript,
                                          const std::optional<std::string>& normalized_text);

vernel::Result<void> pending_mark_cached(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                         std::string_view id);

}  // namespace vernel::store
