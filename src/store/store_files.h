// File operations of the stores beyond the private atomic writes of
// lib/private_files.h: whole reads with their cause, synced appends, sizes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace vernel::store::files {

// The whole file; a missing one is an error like any other, with the
// system's description of the cause.
vernel::Result<std::string> read_all(const std::filesystem::path& path);

// Appends to the file (created 0600), then flushes it to disk. The error
// names which of the three steps failed.
enum class AppendStep { Open, Write, Sync };
struct AppendError {
  AppendStep step;
  std::string cause;
};
std::optional<AppendError> append_synced(const std::filesystem::path& path, std::string_view bytes);

vernel::Result<std::uint64_t> file_size(const std::filesystem::path& path);

// Whether anything stands at the path (a dangling link included).
bool exists(const std::filesystem::path& path);

// Removes a file; a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

}  // namespace vernel::store::files
