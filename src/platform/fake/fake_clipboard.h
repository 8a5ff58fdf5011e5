// An in-memory clipboard for tests, with hooks for another program's writes
// and for failures.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace vernel::platform::fake {

class FakeClipboard : public Clipboard {
 public:
  enum class Op { Set, Read };

  Result<void> set_text(std::string_view text) override;
  Result<std::string> read_text() override;

  // The whole text held, NULs included; nothing when empty.
  std::optional<std::string> content() const;
  // Another program writes the clipboard.
  void replace_by_other(std::string text);
  // Writes (or reads) fail with this description until it is cleared.
  void fail_writes(std::optional<std::string> description);
  void fail_reads(std::optional<std::string> description);
  int sets() const;
  int reads() const;

  // Called after each of the calls above that the code under test makes,
  // outside the lock; set it before the calls begin.
  std::function<void(Op)> observer;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> content_;
  std::optional<std::string> write_failure_;
  std::optional<std::string> read_failure_;
  int sets_ = 0;
  int reads_ = 0;
};

}  // namespace vernel::platform::fake
