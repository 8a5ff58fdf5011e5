/*
 * Keeps credentials in a map keyed by service and account, all under one mutex. Each interface
 * call is logged by kind and account before any scripted failure is checked, so failed calls still
 * show in take_calls. entry and put reach the map directly and are never logged.
 */
#include "platform/fake/fake_credential_store.h"

namespace vernel::platform {
namespace {
std::pair<std::string, std::string> key(std::string_view s, std::string_view a) {
  return {std::string(s), std::string(a)};
}
}  // namespace

Result<std::optional<std::string>> FakeCredentialStore::get(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> l(mu_);
  // Only the account is logged, so calls for two services with the same account look alike.
  calls_.push_back("get " + std::string(account));
  if (fail_get) return err(*fail_get);
  auto it = entries_.find(key(service, account));
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Result<void> FakeCredentialStore::set(std::string_view service, std::string_view account, std::string_view value) {
  std::lock_guard<std::mutex> l(mu_);
  calls_.push_back("set " + std::string(account));
  if (fail_set) return err(*fail_set);
  // The blanket fail_set is checked first, so its reason wins over this refusal.
  if (fail_set_accounts.count(std::string(account))) return err("refused by the fake store");
  entries_[key(service, account)] = std::string(value);
  return {};
}

Result<DeleteOutcome> FakeCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> l(mu_);
  calls_.push_back("remove " + std::string(account));
  if (fail_remove) return err(*fail_remove);
  // A map erases 0 or 1 entries, which picks the outcome.
  return entries_.erase(key(service, account)) ? DeleteOutcome::Deleted : DeleteOutcome::NotFound;
}

std::optional<std::string> FakeCredentialStore::entry(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = entries_.find(key(service, account));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FakeCredentialStore::put(std::string_view service, std::string_view account, std::string_view value) {
  std::lock_guard<std::mutex> l(mu_);
  entries_[key(service, account)] = std::string(value);
}

std::vector<std::string> FakeCredentialStore::take_calls() {
  std::lock_guard<std::mutex> l(mu_);
  // Hands back the log and leaves it empty, so each call sees only what came since the last one.
  return std::exchange(calls_, {});
}

}  // namespace vernel::platform
