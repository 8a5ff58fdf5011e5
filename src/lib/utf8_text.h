// UTF-8 checks for bytes that come from outside (child output, URLs).
#pragma once

#include <string>
#include <string_view>

namespace app_lib {

bool is_valid_utf8(std::string_view bytes);

// Every ill-formed sequence replaced by U+FFFD, one per maximal subpart, as
// the URL standard's decoders do.
std::string utf8_lossy(std::string_view bytes);

}  // namespace app_lib
