// Finished dictations, one JSON line each, in "history/history.jsonl" of the
// application data directory; trimmed after every append to the last 90
// days and the last 200 lines. The operations of this store run one at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"
#include "platform/clock.h"
#include "store/history_entry.h"

namespace vernel::store {

inline constexpr std::int64_t HISTORY_MAX_AGE_MS = 7'776'000'000;  // 90 days
inline constexpr std::size_t HISTORY_MAX_ENTRIES = 200;

vernel::Result<void> history_append(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                    const HistoryEntry& entry);

// The readable entries, the last line of the file first.
vernel::Result<nlohmann::ordered_json> history_list(const std::filesystem::path& data_dir,
                                                    const platform::Clock& clock);

// Removes every line whose "id" is `id`.
vernel::Result<void> history_delete(const std::filesystem::path& data_dir, const platform::Clock& clock,
                                    std::string_view id);

vernel::Result<void> history_clear(const std::filesystem::path& data_dir, const platform::Clock& clock);

}  // namespace vernel::store
