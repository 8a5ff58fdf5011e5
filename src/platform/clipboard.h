// The system clipboard as text.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace vernel::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces whatever the clipboard holds with the text (UTF-8).
  virtual Result<void> set_text(std::string_view text) = 0;
  // The clipboard's current text as UTF-8, up to its first NUL; fails when it
  // holds no text or its owner does not answer.
  virtual Result<std::string> read_text() = 0;
};

}  // namespace vernel::platform
