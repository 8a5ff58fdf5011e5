/*
 * Stores credentials through libsecret's synchronous password calls under one schema with service
 * and account attributes. Each call builds a Deadline, whose watcher thread cancels that call's
 * GCancellable once the timeout passes. take then reports such a call as "timed out" rather than
 * with libsecret's own message.
 */
#include "platform/linux/secret_credential_store.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <libsecret/secret.h>

namespace vernel::platform {
namespace {

const SecretSchema* schema() {
  // The attribute list ends with a null name.
  static const SecretSchema s = {
      "app.vernel.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

// Cancels the call in flight once the time is up; libsecret's own waits have
// no limit when the store shows a prompt.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    // The watcher waits on done_ for at most the limit; the destructor sets done_, so it ends
    // early when the call returns in time.
    watcher_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> l(mu_);
      if (!cv_.wait_for(l, limit, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> l(mu_);
      done_ = true;
    }
    cv_.notify_all();
    // Joining before the unref keeps the watcher from cancelling a cancellable that has already
    // been released.
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() {
    std::lock_guard<std::mutex> l(mu_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;
};

Error take(GError* e, Deadline& d) {
  // After expiry the cancellation error's own message is replaced by "timed out"; a missing GError
  // gives "unknown error".
  std::string m = d.expired() ? "timed out" : (e && e->message ? e->message : "unknown error");
  if (e) g_error_free(e);
  return err(std::move(m));
}

class SecretCredentialStore : public CredentialStore {
 public:
  explicit SecretCredentialStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
    // The copies give the C calls NUL-terminated strings; a string_view need not end in one.
    const std::string s(service), a(account);
    Deadline d(timeout_);
    GError* e = nullptr;
    gchar* v = secret_password_lookup_sync(schema(), d.cancellable(), &e, "service", s.c_str(), "account",
                                           a.c_str(), nullptr);
    if (e) {
      if (v) secret_password_free(v);
      return take(e, d);
    }
    // A null result with no error means no matching entry.
    if (!v) return std::optional<std::string>{};
    std::string out(v);
    secret_password_free(v);
    return std::optional<std::string>(std::move(out));
  }

  Result<void> set(std::string_view service, std::string_view account, std::string_view value) override {
    // The store keeps C strings: a NUL would cut the secret short unnoticed.
    if (value.find('\0') != std::string_view::npos) return err("value contains a NUL character");
    const std::string s(service), a(account), v(value);
    // The label joins both with a space, e.g. service "mail" and account "alice" give "mail
    // alice".
    const std::string label = s + " " + a;
    Deadline d(timeout_);
    GError* e = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                             d.cancellable(), &e, "service", s.c_str(), "account", a.c_str(),
                                             nullptr);
    if (!ok || e) return take(e, d);
    return {};
  }

  Result<DeleteOutcome> remove(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    Deadline d(timeout_);
    GError* e = nullptr;
    gboolean removed =
        secret_password_clear_sync(schema(), d.cancellable(), &e, "service", s.c_str(), "account", a.c_str(), nullptr);
    // A false result means both failure and no match, so the error is checked first.
    if (e) return take(e, d);
    return removed ? DeleteOutcome::Deleted : DeleteOutcome::NotFound;
  }

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_credential_store(std::chrono::milliseconds timeout) {
  return std::make_unique<SecretCredentialStore>(timeout);
}

}  // namespace vernel::platform
