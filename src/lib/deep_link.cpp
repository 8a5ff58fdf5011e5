#include "lib/deep_link.h"

#include <array>

#include <nlohmann/json.hpp>

#include "lib/auth_session.h"
#include "lib/log_line.h"
#include "lib/settings.h"
#include "lib/utf8_text.h"
#include "lib/windows.h"

namespace app_lib {
namespace {

// ASCII-only tests, so the result never depends on the locale or on the sign of a char holding a
// byte above 0x7F.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the digit value, or -1 for anything that is not a hex digit; for example 'B' gives 11 and
// 'g' gives -1.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Special schemes must have a host, may use '\\' as a slash, and have their host lower-cased; all
// other schemes get opaque handling.
bool is_special(std::string_view scheme) {
  constexpr std::array<std::string_view, 6> special = {"ftp", "file", "http", "https", "ws", "wss"};
  for (auto s : special)
    if (s == scheme) return true;
  return false;
}

bool forbidden_host_char(char c) {
  // The explicit length of 17 is needed because the text starts with a NUL; built from the bare
  // literal, the view would stop at that NUL and be empty.
  constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return forbidden.find(c) != std::string_view::npos;
}

// Decodes "%41" to 'A' but copies a malformed escape such as "%4" or "%zz" unchanged. The check i
// + 2 < size makes sure both hex digits exist before they are read.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "host[:port]" of an authority: the host, or none when the authority is invalid.
std::optional<std::string> authority_host(std::string_view authority, bool special) {
  // Everything up to the last '@' counts as credentials and is dropped, so "a@b@host" yields
  // "host"; having had credentials forbids an empty host later.
  bool has_credentials = false;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    has_credentials = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  size_t search_from = 0;
  // For a bracketed host, the port colon is searched for only from ']' on, so the colons inside
  // "[::1]:8080" stay in the host and the port is "8080".
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    search_from = close;
  }
  if (auto colon = host.find(':', search_from); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  // Longer than 5 characters is rejected before stoul, so the conversion cannot overflow; "65536"
  // passes this length test and is caught by the range check instead. An empty port after "host:"
  // is allowed.
  if (port.size() > 5) return std::nullopt;
  for (char c : port)
    if (!is_digit(c)) return std::nullopt;
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  // An empty host is valid only for a non-special scheme that has no credentials and no port.
  if (host.empty() && (special || has_credentials || !port.empty())) return std::nullopt;
  if (!host.empty() && host.front() == '[') {
    // Only hex digits, ':' and '.' may appear between the brackets; the host is returned with its
    // brackets and original case.
    for (char c : host.substr(1, host.size() - 2))
      if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
    return std::string(host);
  }
  for (char c : host) {
    // Special hosts additionally reject control characters, DEL and '%', so a percent-encoded host
    // is refused rather than decoded.
    if (forbidden_host_char(c) || (special && (static_cast<unsigned char>(c) < 0x20 || c == '%' || c == 0x7F)))
      return std::nullopt;
  }
  std::string out(host);
  if (special)  // domains are case-insensitive; opaque hosts keep their case
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  // Leading and trailing controls and blanks go; tabs and line breaks go anywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // The copy is needed because tabs and line breaks are removed from the middle as well, which a
  // view cannot do.
  std::string in;
  in.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);

  if (in.empty() || !is_alpha(in[0])) return std::nullopt;
  size_t colon = 1;
  while (colon < in.size() && (is_alpha(in[colon]) || is_digit(in[colon]) || in[colon] == '+' ||
                               in[colon] == '-' || in[colon] == '.'))
    ++colon;
  // Text with no ':' after the scheme characters, such as "auth?token=x", is not a URL.
  if (colon >= in.size() || in[colon] != ':') return std::nullopt;

  UrlParts url;
  url.scheme = in.substr(0, colon);
  for (char& c : url.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const bool special = is_special(url.scheme);
  std::string_view rest = std::string_view(in).substr(colon + 1);

  // The fragment is cut off first, so a '?' that only appears after '#' does not start a query:
  // "x:a#b?c" has no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view before_query = rest;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    // The query is kept raw and undecoded; a trailing "?" gives an empty query rather than none.
    url.query = std::string(rest.substr(q + 1));
    before_query = rest.substr(0, q);
  }

  const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (special && url.scheme != "file") {
    size_t i = 0;
    while (i < before_query.size() && is_slash(before_query[i])) ++i;
    std::string_view auth = before_query.substr(i);
    size_t end = 0;
    while (end < auth.size() && !is_slash(auth[end])) ++end;
    auto host = authority_host(auth.substr(0, end), true);
    if (!host) return std::nullopt;
    url.host = std::move(host);
  } else if (before_query.size() >= 2 && is_slash(before_query[0]) && is_slash(before_query[1])) {
    std::string_view auth = before_query.substr(2);
    size_t end = 0;
    while (end < auth.size() && !is_slash(auth[end])) ++end;
    auto host = authority_host(auth.substr(0, end), special);
    if (!host) return std::nullopt;
    url.host = std::move(host);
  }
  return url;
}

// Splits on '&', skips empty pieces and turns '+' into a blank before percent-decoding, so "%2B"
// stays a literal '+'. For example "a=1&&b" gives ("a","1") and ("b","").
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto decode = [](std::string_view s) {
    std::string plus_as_blank(s);
    for (char& c : plus_as_blank)
      if (c == '+') c = ' ';
    return utf8_lossy(percent_decode(plus_as_blank));
  };
  size_t start = 0;
  // The <= lets a trailing '&' produce one last empty piece, which is skipped before the loop
  // breaks.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::optional<std::vector<DeepLinkSignIn>> parse_deep_link_payload(std::string_view payload) {
  // Parsing with exceptions disabled returns a discarded value on malformed JSON instead of
  // throwing.
  nlohmann::json doc = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;

  // Every element is parsed before any is used, so a single non-string element or unparseable URL
  // voids the whole payload, including valid links that came before it.
  std::vector<UrlParts> urls;
  for (const auto& el : doc) {
    if (!el.is_string()) return std::nullopt;
    auto url = parse_url(el.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }

  std::vector<DeepLinkSignIn> out;
  for (const auto& url : urls) {
    if (url.scheme != DEEP_LINK_SCHEME || url.host != "auth") continue;
    std::optional<std::string> token, email;
    // When a name repeats, the last value wins. "email=" gives an empty email, while a missing
    // email pair gives none.
    for (auto& [name, value] : parse_form_pairs(url.query.value_or(""))) {
      if (name == "token") token = std::move(value);
      else if (name == "email") email = std::move(value);
    }
    if (!token) continue;
    out.push_back({std::move(*token), std::move(email)});
  }
  return out;
}

void handle_deep_link_urls(shell::AppHandle& app, vernel::platform::CredentialStore& store,
                           std::string_view payload) {
  auto sign_ins = parse_deep_link_payload(payload);
  if (!sign_ins) return;

  for (auto& link : *sign_ins) {
    // The email comes from the link first, then from the stored email account, then from the
    // settings, and otherwise is empty. A failed read and a missing stored value both fall
    // through.
    std::string email;
    if (link.email) {
      email = *link.email;
    } else if (auto stored = keystore_get(store, EMAIL_ACCOUNT); stored && stored->has_value()) {
      email = **stored;
    } else {
      email = load_settings(app).auth_email.value_or("");
    }

    // The email is written only if the token write succeeded; a keychain failure is only logged,
    // and the settings save and the event still follow.
    auto kept = keystore_set(store, TOKEN_ACCOUNT, link.token);
    if (kept) kept = keystore_set(store, EMAIL_ACCOUNT, email);
    if (!kept) log_line("[deep-link] keychain save failed: " + kept.error());

    // A settings failure skips the event and the window for this link only; later links are still
    // handled.
    if (auto saved = update_settings(app, [&](Settings& s) { s.auth_email = email; }); !saved) {
      log_line("[deep-link] settings save failed: " + saved.error());
      continue;
    }

    // The payload carries the token: only the main window's page gets it.
    app.emit_to(SESSION_WINDOW_LABEL, AUTH_DEEP_LINK_EVENT, shell::Json{{"email", email}, {"token", link.token}});

    // Runs once per sign-in, so a payload with two auth links shows the window twice.
    show_main_window(app);
  }
}

}  // namespace app_lib
