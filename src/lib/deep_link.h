// Sign-ins that come back from the browser as links vernel://auth?token=…&email=….
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/credential_store.h"
#include "shell/app.h"

namespace app_lib {

inline constexpr std::string_view DEEP_LINK_SCHEME = "vernel";
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";
inline constexpr std::string_view AUTH_DEEP_LINK_EVENT = "auth-deep-link";

// The parts of an absolute URL that the sign-in looks at; none for text that
// is not a valid URL.
struct UrlParts {
  std::string scheme;                // lower case
  std::optional<std::string> host;   // as written (an opaque host keeps its case)
  std::optional<std::string> query;  // without the "?"
};
std::optional<UrlParts> parse_url(std::string_view text);

// application/x-www-form-urlencoded pairs, decoded.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query);

struct DeepLinkSignIn {
  std::string token;
  std::optional<std::string> email;  // none: the pair was missing
  bool operator==(const DeepLinkSignIn&) const = default;
};

// The sign-ins of one event's payload (a JSON array of URL texts), in order;
// none when the payload must be ignored as a whole.
std::optional<std::vector<DeepLinkSignIn>> parse_deep_link_payload(std::string_view payload);

// Listener of DEEP_LINK_EVENT: stores each session, tells the main window's
// page and brings the main window forward.
void handle_deep_link_urls(shell::AppHandle& app, vernel::platform::CredentialStore& store,
                           std::string_view payload);

}  // namespace app_lib
