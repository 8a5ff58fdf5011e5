// The operating system's store of secrets, addressed by service and account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace vernel::platform {

enum class DeleteOutcome { Deleted, NotFound };

// Errors carry the store's reason only; callers name the step and account.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when no entry exists.
  virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
  // Overwrites an existing entry.
  virtual Result<void> set(std::string_view service, std::string_view account, std::string_view value) = 0;
  virtual Result<DeleteOutcome> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace vernel::platform
