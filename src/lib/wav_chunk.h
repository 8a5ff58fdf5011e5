// One quiet-point chunk of the recording, as snapshot_chunk_wav answers it.
#pragma once

#include <cstdint>
#include <vector>

namespace app_lib {

struct WavChunk {
  std::vector<std::uint8_t> wav;
  std::uint64_t next = 0;  // sample index where the next chunk starts
  double score = 0;        // 1.0 quiet point, 0.5 cut at the end, 0.0 no chunk yet
};

}  // namespace app_lib
