#include "store/transcription_log.h"

#include <mutex>
#include <vector>

#include "lib/private_files.h"
#include "store/store_files.h"
#include "store/text_lines.h"

namespace vernel::store {

void append_transcription_log(const std::filesystem::path& data_dir, const platform::Clock&,
                              std::string_view entry) {
  // Each call reads the file and replaces it; two must not interleave.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);

  const auto path = data_dir / "transcription-log.jsonl";
  // Lines are kept as bytes: one damaged line costs only itself.
  auto text = files::read_all(path);
  std::vector<std::string_view> lines;
  if (text) lines = split_lines(*text);
  lines.push_back(entry);
  if (lines.size() > TRANSCRIPTION_LOG_MAX_LINES)
    lines.erase(lines.begin(), lines.end() - TRANSCRIPTION_LOG_MAX_LINES);
  (void)app_lib::write_file_atomic(path, join_lines(lines));
}

}  // namespace vernel::store
