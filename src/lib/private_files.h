// Files of the application data directory: private to the user, replaced
// atomically so a crash or a full disk never leaves half a document.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "lib/result.h"

namespace app_lib {

inline constexpr mode_t PRIVATE_DIR_MODE = 0700;
inline constexpr mode_t PRIVATE_FILE_MODE = 0600;

// Creates `dir` (missing parents with the default mode) as 0700, and narrows an
// existing directory of ours to 0700. The error is the system's reason.
vernel::Result<void> ensure_private_dir(const std::filesystem::path& dir);

// Replaces `path` with `bytes`: a temporary file beside it, fsync, rename,
// fsync of the directory. The file gets `mode` whatever the umask. On failure
// the old file is untouched and the error is the system's reason.
vernel::Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t mode = PRIVATE_FILE_MODE);

// The whole file; none when it does not exist (nor can, under a non-directory).
// Any other failure to read (permission, I/O error, a directory in its place)
// is an error, so callers can tell "nothing stored" from "could not look".
vernel::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

}  // namespace app_lib
