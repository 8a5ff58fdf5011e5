// An in-memory credential store whose operations can be made to fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.h"

namespace vernel::platform {

class FakeCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  Result<void> set(std::string_view service, std::string_view account, std::string_view value) override;
  Result<DeleteOutcome> remove(std::string_view service, std::string_view account) override;

  // Direct access for tests.
  std::optional<std::string> entry(std::string_view service, std::string_view account);
  void put(std::string_view service, std::string_view account, std::string_view value);
  std::vector<std::string> take_calls();  // "get|set|remove ACCOUNT", in order

  // A failure reason for every call of that kind; accounts in the sets fail
  // alone.
  std::optional<std::string> fail_get, fail_set, fail_remove;
  std::set<std::string> fail_set_accounts;

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::vector<std::string> calls_;
};

}  // namespace vernel::platform
