// Strict reading of the stores' JSON documents and of their fields, with
// refusal texts that say what was found and what was expected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace vernel::store::json_read {

// One JSON document, optionally surrounded by JSON white space. With
// `refuse_duplicate_keys` a key given twice in one object is refused;
// without it the last one wins.
vernel::Result<nlohmann::json> parse(std::string_view text, bool refuse_duplicate_keys);

// "null", "boolean `true`", "integer `5`", "string \"x\"", ...
std::string describe(const nlohmann::json& value);

vernel::Error missing_field(std::string_view field);
vernel::Error duplicate_field(std::string_view field);
vernel::Error invalid_type(const nlohmann::json& found, std::string_view expected, std::string_view field);
// For the document as a whole.
vernel::Error invalid_type(const nlohmann::json& found, std::string_view expected);

// Typed reads of one field's value; `field` names it in the refusal.
vernel::Result<std::string> as_string(const nlohmann::json& v, std::string_view field);
vernel::Result<std::int64_t> as_i64(const nlohmann::json& v, std::string_view field);
vernel::Result<std::uint32_t> as_u32(const nlohmann::json& v, std::string_view field);
vernel::Result<std::uint64_t> as_u64(const nlohmann::json& v, std::string_view field);
vernel::Result<double> as_f64(const nlohmann::json& v, std::string_view field);

// Compact JSON text; text that is not UTF-8 is written with replacement
// characters instead of failing.
template <typename Json>
std::string dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vernel::store::json_read
