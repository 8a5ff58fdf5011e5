/*
 * Parses JSON text and reads typed values out of nlohmann::json, building error texts in one fixed
 * format such as "invalid type: …, expected … for field `…`". parse refuses a leading byte order
 * mark, can refuse duplicate keys through a parser callback, and removes nlohmann's exception tag
 * from messages. describe renders a found value for these messages, and the as_* readers check
 * both type and range before converting.
 */
#include "store/json_read.h"

#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace vernel::store::json_read {

using nlohmann::json;

namespace {

// nlohmann's messages begin with a "[json.exception.NAME.ID] " tag; the
// rest is the description.
std::string without_tag(std::string_view what) {
  // E.g. "[json.exception.parse_error.101] parse error at …" becomes "parse error at …"; text
  // without the tag, or with no closing "] ", passes through as it is.
  if (what.starts_with("[json.exception.")) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::string integer_text(const json& v) {
  // Unsigned values are printed as unsigned so that numbers above the int64 maximum print
  // correctly.
  return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
}

// "-0" reads as a signed integer; only values below zero are negative.
bool negative(const json& v) { return !v.is_number_unsigned() && v.get<std::int64_t>() < 0; }

// Used when the type fits but the number is out of range, as opposed to invalid_type.
vernel::Error invalid_value(const json& found, std::string_view expected, std::string_view field) {
  return vernel::err("invalid value: " + describe(found) + ", expected " + std::string(expected) + " for field `" +
                     std::string(field) + "`");
}

}  // namespace

vernel::Result<json> parse(std::string_view text, bool refuse_duplicate_keys) {
  // A byte order mark is not JSON, though the library would skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return vernel::err("invalid JSON: byte order mark at line 1, column 1");

  // One key set per open object, so a nested object tracks its own keys and an inner key never
  // clashes with an outer one.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  json::parser_callback_t check_keys = nullptr;
  if (refuse_duplicate_keys) {
    // The callback always returns true, so it only watches keys and never drops a value from the
    // result.
    check_keys = [&](int, json::parse_event_t event, json& parsed) {
      switch (event) {
        case json::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case json::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case json::parse_event_t::key:
          // Records only the first repeated key; parsing runs to the end and the check comes
          // afterwards.
          if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
            duplicate = parsed.get<std::string>();
          break;
        default:
          break;
      }
      return true;
    };
  }
  try {
    // Parses the whole range, so trailing non-JSON text makes it throw.
    json value = json::parse(text.begin(), text.end(), check_keys);
    // A duplicate is reported only when the text was otherwise valid JSON; a syntax error wins.
    if (duplicate) return duplicate_field(*duplicate);
    return value;
  } catch (const json::exception& e) {
    return vernel::err(without_tag(e.what()));
  }
}

// E.g. 5 gives "integer `5`", "a" gives "string \"a\"", and any array or object gives only
// "sequence" or "map".
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + integer_text(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + dump(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

vernel::Error missing_field(std::string_view field) {
  return vernel::err("missing field `" + std::string(field) + "`");
}

vernel::Error duplicate_field(std::string_view field) {
  return vernel::err("duplicate field `" + std::string(field) + "`");
}

vernel::Error invalid_type(const json& found, std::string_view expected, std::string_view field) {
  // Reuses the two-argument form and appends the field name to its message.
  return vernel::err(invalid_type(found, expected).message + " for field `" + std::string(field) + "`");
}

vernel::Error invalid_type(const json& found, std::string_view expected) {
  return vernel::err("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

vernel::Result<std::string> as_string(const json& v, std::string_view field) {
  if (!v.is_string()) return invalid_type(v, "a string", field);
  return v.get<std::string>();
}

vernel::Result<std::int64_t> as_i64(const json& v, std::string_view field) {
  constexpr const char* expected = "a signed 64-bit integer";
  if (!v.is_number_integer()) return invalid_type(v, expected, field);
  // Unsigned values above INT64_MAX, such as 9223372036854775808, are the right type but out of
  // range.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
    return invalid_value(v, expected, field);
  return v.get<std::int64_t>();
}

vernel::Result<std::uint32_t> as_u32(const json& v, std::string_view field) {
  constexpr const char* expected = "an unsigned 32-bit integer";
  if (!v.is_number_integer()) return invalid_type(v, expected, field);
  // The sign is checked first because get<std::uint64_t> on -1 would wrap to a huge value and slip
  // past the upper bound.
  if (negative(v) || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return invalid_value(v, expected, field);
  // The value is known to fit by now, so the cast cannot truncate.
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

vernel::Result<std::uint64_t> as_u64(const json& v, std::string_view field) {
  constexpr const char* expected = "an unsigned 64-bit integer";
  if (!v.is_number_integer()) return invalid_type(v, expected, field);
  // Any non-negative integer fits, whether stored signed or unsigned.
  if (negative(v)) return invalid_value(v, expected, field);
  return v.get<std::uint64_t>();
}

vernel::Result<double> as_f64(const json& v, std::string_view field) {
  // Integers are accepted as well and converted to double, e.g. 3 reads as 3.0.
  if (!v.is_number()) return invalid_type(v, "a number", field);
  return v.get<double>();
}

}  // namespace vernel::store::json_read
