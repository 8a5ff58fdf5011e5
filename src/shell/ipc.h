// Calls from the pages to the native side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::json;
class AppHandle;

// What a page sent with a call: a JSON value, or a raw byte body.
struct Payload {
  bool is_raw = false;
  Json json;                       // when !is_raw
  std::vector<std::uint8_t> raw;   // when is_raw
};

// Settles one page call exactly once.
class Responder {
 public:
  virtual ~Responder() = default;
  // Resolves the call with JSON text that is already encoded (compact).
  virtual void resolve_json(std::string json_text) = 0;
  // Rejects the call; the page's promise rejects with this JSON value.
  virtual void reject_json(std::string json_text) = 0;

  // Rejects with a bare error string; bytes that are not UTF-8 become U+FFFD.
  void reject(std::string_view message) {
    reject_json(Json(std::string(message)).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
};

struct InvokeRequest {
  std::string_view command;
  const Payload& payload;
  AppHandle& app;                  // the application of the calling web view
  std::string_view window_label;   // the calling window
  Responder& responder;
};

// Returns false when the command is not the handler's; the shell then
// rejects the call with "Command NAME not found".
using InvokeHandler = std::function<bool(InvokeRequest&)>;

}  // namespace shell
