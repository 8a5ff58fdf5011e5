/*
 * Maps a request path on the app's custom scheme to an asset from the AssetProvider, and picks the
 * content type to serve it with. resolve_asset percent-decodes the path, trims one trailing and
 * one leading slash, and maps an empty path to index.html. It tries candidate keys only when
 * plain_path accepts the path, and any miss falls back to "/index.html". mime_type_for looks only
 * at the matched key's last segment.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "shell/context.h"

namespace shell {

namespace {

// Accepts a hex digit in either case and returns -1 for anything else, so the caller can tell a
// non-digit from a zero digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The test i + 2 < size ensures both digits exist. For "a%4" (size 3) at i = 1, 3 < 3 fails
    // and the '%' is copied as it is.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example, "%2F" gives hi 2 and lo 15, which is byte 47 ('/'). An encoded slash
        // therefore becomes a real separator before plain_path checks the segments, and "%00"
        // becomes a NUL that plain_path rejects.
        out += static_cast<char>(hi * 16 + lo);
        // Skips the first digit here; the loop's ++i then moves past the second.
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

// Keys are matched exactly, so ".." cannot leave the table; a path with a dot
// segment, a NUL or a backslash is still never looked up as given.
bool plain_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The test start <= size makes the loop also visit the empty segment after a trailing slash. For
  // "a/..", the segments are "a" and "..", and the second is rejected. When no '/' remains, find
  // returns npos and min clamps end to size. Start then becomes size + 1, which ends the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  // The trailing slash goes first, so "/docs/" becomes "docs" and tries "/docs", "/docs.html" and
  // "/docs/index.html".
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  // A request for "/" or "" ends here, so its first candidate is "/index.html".
  if (path.empty()) path = "index.html";

  // Returns the matched key alongside the bytes, because the content type is taken from that key
  // rather than from the request path.
  auto attempt = [&](std::string key) -> std::optional<ResolvedAsset> {
    if (auto bytes = assets.get(key)) return ResolvedAsset{std::move(key), std::move(*bytes)};
    return std::nullopt;
  };
  if (plain_path(path)) {
    const std::string key = "/" + path;
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
      if (auto found = attempt(candidate)) return found;
    }
  }
  // Misses and rejected paths get the main page. For example, "/settings/profile" with no matching
  // key serves "/index.html". The result is none only when that key is missing too.
  return attempt("/index.html");
}

std::string_view mime_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  }};
  // Only the last segment is examined, so a dot in a directory name, as in "/v1.2/app", does not
  // count as an extension.
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name with no dot, and an unknown extension at the end, both get the generic binary type.
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // Lowercasing lets "LOGO.PNG" match the "png" entry.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace shell
