/*
 * Dispatches the pages' invoke requests to CommandBodies through the constant table kCommands.
 * Each entry pairs a command name with a handler that calls run with a member pointer and a list
 * of parameter descriptors. with_args obtains the parameters one after another by nesting lambdas;
 * the first failure rejects the call with an "invalid args" message. Otherwise the body's Result
 * is encoded to JSON by Call::reply and resolves or rejects the request. find_command does a
 * linear search after a length check computed at compile time.
 */
#include "lib/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "lib/json_reply.h"
#include "store/json_read.h"

namespace app_lib {
namespace {

using shell::Json;
using vernel::Error;
using vernel::Result;

// Borrows one request and the bodies for a single dispatch. Each shown path through a handler
// resolves or rejects the responder exactly once.
struct Call {
  shell::InvokeRequest& req;
  CommandBodies& bodies;

  void resolve(std::string json_text) { req.responder.resolve_json(std::move(json_text)); }
  // A rejection's payload is the message encoded as a JSON string.
  void reject(std::string_view message) { req.responder.reject_json(encode_string_json(message)); }
  // Gives, for example, "invalid args `seconds` for command `snapshot_recent`: " followed by the
  // converter's error text.
  void reject_arg(std::string_view key, std::string_view cause) {
    std::string m = "invalid args `";
    m.append(key).append("` for command `").append(req.command).append("`: ").append(cause);
    reject(m);
  }

  // The encode overload is chosen by T, so a body result type without a matching encode fails to
  // compile.
  template <typename T>
  void reply(const Result<T>& r) {
    if (!r.ok()) return reject(r.error());
    resolve(encode(r.value()));
  }
  // Successful bodies that return nothing resolve with JSON null.
  void reply(const Result<void>& r) {
    if (!r.ok()) return reject(r.error());
    resolve("null");
  }

  static std::string encode(bool b) { return b ? "true" : "false"; }
  static std::string encode(const Text& s) { return encode_string_json(s); }
  static std::string encode(const OptText& s) { return s ? encode_string_json(*s) : "null"; }
  static std::string encode(const Bytes& b) { return encode_bytes_json(b); }
  static std::string encode(const WavChunk& c) { return encode_wav_chunk_json(c); }
  static std::string encode(const OrderedJson& j) { return encode_json(j); }
};

// ---- mismatch texts, in the same words as the stores' reader ----

Error mismatch(std::string_view what, const Json& found, std::string_view expected) {
  // The message is what, then the description of the found value, then ", expected" and the
  // expected kind.
  std::string m(what);
  m.append(vernel::store::json_read::describe(found)).append(", expected ").append(expected);
  return Error{std::move(m)};
}
Error invalid_type(const Json& found, std::string_view expected) { return mismatch("invalid type: ", found, expected); }
Error invalid_value(const Json& found, std::string_view expected) { return mismatch("invalid value: ", found, expected); }

// ---- converters: one JSON value to one argument kind ----

Result<Text> to_text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> to_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<double> to_number(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "a number");
  return v.get<double>();
}

// Only integers written as such: the reader keeps 3.0 and 1e3 as floats.
template <typename U>
Result<U> to_unsigned(const Json& v, std::string_view kind) {
  // Range checks use the largest value of U widened to 64 bits, so one template serves both 8-bit
  // and 64-bit targets.
  constexpr std::uint64_t max = std::numeric_limits<U>::max();
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return invalid_value(v, kind);
    return static_cast<U>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is checked before the cast, so -1 is reported as an invalid value instead of
    // wrapping around to a huge unsigned number.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(v, kind);
    return static_cast<U>(n);
  }
  return invalid_type(v, kind);
}

Result<std::uint32_t> to_u32(const Json& v) { return to_unsigned<std::uint32_t>(v, "an unsigned 32-bit integer"); }
Result<std::uint64_t> to_u64(const Json& v) { return to_unsigned<std::uint64_t>(v, "an unsigned 64-bit integer"); }

// The first element that is not a byte fails the whole array.
Result<Bytes> to_bytes(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  const auto& items = v.get_ref<const Json::array_t&>();
  Bytes out;
  out.reserve(items.size());
  for (const Json& e : items) {
    // Fast path for the common case. Anything else, such as 256, -1 or "a", goes through
    // to_unsigned so that it gets the same error text as other integers: invalid value for 256 and
    // -1, invalid type for "a".
    if (e.is_number_unsigned()) {
      const auto n = e.get_ref<const Json::number_unsigned_t&>();
      if (n <= 255) {
        out.push_back(static_cast<std::uint8_t>(n));
        continue;
      }
    }
    auto b = to_unsigned<std::uint8_t>(e, "a byte value from 0 to 255");
    if (!b.ok()) return std::move(b).take_error();
    out.push_back(*b);
  }
  return out;
}

// ---- parameters: how each one is obtained ----

// The key's value in the payload, or null when absent; an error for a raw body.
Result<const Json*> lookup(const Call& c, std::string_view key) {
  const shell::Payload& p = c.req.payload;
  if (p.is_raw) {
    std::string m = "command ";
    m.append(c.req.command).append(" expected a value for key ").append(key).append(
        " but the IPC call used a bytes payload");
    return Error{std::move(m)};
  }
  // A payload that is not an object, such as an array or null, makes every key absent, so required
  // keys report "missing required key".
  if (!p.json.is_object()) return static_cast<const Json*>(nullptr);
  auto it = p.json.find(key);
  return it == p.json.end() ? nullptr : &*it;
}

Error missing_key(const Call& c, std::string_view key) {
  std::string m = "command ";
  m.append(c.req.command).append(" missing required key ").append(key);
  return Error{std::move(m)};
}

// A plain function pointer, not a std::function, so the parameter descriptors and the command
// table can be constexpr.
template <typename T>
using Converter = Result<T> (*)(const Json&);

// An absent key is a missing-key error, but a present null is passed to the converter, which
// rejects it as an invalid type.
template <typename T>
struct Required {
  std::string_view key;
  Converter<T> convert;

  Result<T> get(const Call& c) const {
    auto found = lookup(c, key);
    if (!found.ok()) return std::move(found).take_error();
    if (*found == nullptr) return missing_key(c, key);
    return convert(**found);
  }
};

// An absent key and an explicit null both give an empty optional; any other value must convert.
template <typename T>
struct Optional {
  std::string_view key;
  Converter<T> convert;

  Result<std::optional<T>> get(const Call& c) const {
    auto found = lookup(c, key);
    if (!found.ok()) return std::move(found).take_error();
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto v = convert(**found);
    if (!v.ok()) return std::move(v).take_error();
    return std::optional<T>(std::move(*v));
  }
};

// Keeps the managed state alive while the body runs.
struct StateRef {
  // The shared_ptr stays in with_args' frame until the body returns, so the state cannot be
  // released mid-call.
  std::shared_ptr<AppState> state;
  // The implicit conversion lets a body take AppState& directly.
  operator AppState&() const { return *state; }  // NOLINT(google-explicit-constructor)
};

// Never returns an error: a missing state ends the process instead, so its empty key never shows
// up in a message.
struct StateParam {
  std::string_view key;
  Result<StateRef> get(const Call& c) const {
    auto s = c.req.app.state<AppState>();
    if (!s) {
      // Registered before the loop starts; missing means a broken start-up.
      std::fputs("[lifecycle] managed state missing in a command call\n", stderr);
      std::abort();
    }
    return StateRef{std::move(s)};
  }
};

// Never fails; the handle is passed by reference so the body works on the request's own AppHandle.
struct AppParam {
  std::string_view key;
  Result<std::reference_wrapper<shell::AppHandle>> get(const Call& c) const { return std::ref(c.req.app); }
};

// Built with an empty key, which no error message uses because these two never fail.
constexpr StateParam state{};
constexpr AppParam app{};
// Each factory binds a payload key to a converter; the same converter serves the required and
// optional forms.
constexpr Required<Text> text(std::string_view key) { return {key, to_text}; }
constexpr Optional<Text> opt_text(std::string_view key) { return {key, to_text}; }
constexpr Required<bool> boolean(std::string_view key) { return {key, to_bool}; }
constexpr Optional<bool> opt_boolean(std::string_view key) { return {key, to_bool}; }
constexpr Required<double> number(std::string_view key) { return {key, to_number}; }
constexpr Required<std::uint32_t> u32(std::string_view key) { return {key, to_u32}; }
constexpr Optional<std::uint32_t> opt_u32(std::string_view key) { return {key, to_u32}; }
constexpr Required<std::uint64_t> u64(std::string_view key) { return {key, to_u64}; }
constexpr Required<Bytes> bytes(std::string_view key) { return {key, to_bytes}; }
constexpr Required<vernel::store::HistoryEntry> history_entry(std::string_view key) {
  return {key, vernel::store::history_entry_from_value};
}

// Obtains the parameters in order; the first that fails settles the call and
// the rest are not looked at.
template <typename Body>
void with_args(Call&, Body&& body) {
  // Reached once every parameter has been obtained; body then holds all values in declaration
  // order.
  body();
}

// Each level obtains one value and recurses with a lambda that puts that value in front of the
// later ones. For run(c, m, state, u32("seconds")) the base case calls m(stateRef, seconds). Each
// value lives in its level's frame, so the references stay valid until the body returns.
template <typename Body, typename Param, typename... Rest>
void with_args(Call& c, Body&& body, const Param& param, const Rest&... rest) {
  auto value = param.get(c);
  if (!value.ok()) return c.reject_arg(param.key, value.error());
  with_args(c, [&](auto&... later) { body(*value, later...); }, rest...);
}

template <typename Method, typename... Params>
void run(Call& c, Method method, const Params&... params) {
  // The arguments are passed as lvalues, so StateRef converts to AppState& and the
  // reference_wrapper converts to AppHandle&.
  with_args(c, [&](auto&... args) { c.reply((c.bodies.*method)(args...)); }, params...);
}

// ---- the command table, in registration order ----

using B = CommandBodies;

struct Command {
  std::string_view name;
  void (*handle)(Call&);
};

// find_command returns the first entry whose name matches, so a duplicate name would shadow any
// later entry.
constexpr Command kCommands[] = {
    {"start_recording", [](Call& c) { run(c, &B::start_recording, state, app, opt_boolean("streaming")); }},
    {"snapshot_recording", [](Call& c) { run(c, &B::snapshot_recording, state); }},
    {"snapshot_recent", [](Call& c) { run(c, &B::snapshot_recent, state, u32("seconds")); }},
    {"client_meta", [](Call& c) { run(c, &B::client_meta, app); }},
    {"snapshot_chunk_wav",
     [](Call& c) { run(c, &B::snapshot_chunk_wav, state, u64("sinceSamples"), opt_u32("maxWindowSec")); }},
    {"pull_pcm16_chunk", [](Call& c) { run(c, &B::pull_pcm16_chunk, state); }},
    {"is_recording", [](Call& c) { run(c, &B::is_recording, state); }},
    {"capture_target", [](Call& c) { run(c, &B::capture_target, state, text("requestId")); }},
    {"direct_insert_to_target",
     [](Call& c) { run(c, &B::direct_insert_to_target, state, text("requestId"), text("text")); }},
    {"cancel_target", [](Call& c) { run(c, &B::cancel_target, state, text("requestId")); }},
    {"paste", [](Call& c) { run(c, &B::paste, text("text")); }},
    {"append_transcription_log", [](Call& c) { run(c, &B::append_transcription_log, app, text("entry")); }},
    {"stop_recording", [](Call& c) { run(c, &B::stop_recording, state); }},
    {"clipboard_set", [](Call& c) { run(c, &B::clipboard_set, text("text")); }},
    {"configure_overlay", [](Call& c) { run(c, &B::configure_overlay, app); }},
    {"get_hotkey", [](Call& c) { run(c, &B::get_hotkey, app); }},
    {"set_hotkey", [](Call& c) { run(c, &B::set_hotkey, app, state, text("combo")); }},
    {"get_style", [](Call& c) { run(c, &B::get_style, app); }},
    {"set_style", [](Call& c) { run(c, &B::set_style, app, text("style")); }},
    {"get_auth_token", [](Call& c) { run(c, &B::get_auth_token, app); }},
    {"get_auth_email", [](Call& c) { run(c, &B::get_auth_email, app); }},
    {"set_auth_session", [](Call& c) { run(c, &B::set_auth_session, app, text("token"), text("email")); }},
    {"clear_auth_session", [](Call& c) { run(c, &B::clear_auth_session, app); }},
    {"pending_save", [](Call& c) { run(c, &B::pending_save, app, bytes("wav"), text("style")); }},
    {"pending_list", [](Call& c) { run(c, &B::pending_list, app); }},
    {"pending_load", [](Call& c) { run(c, &B::pending_load, app, text("id")); }},
    {"pending_bump_retry", [](Call& c) { run(c, &B::pending_bump_retry, app, text("id"), text("error")); }},
    {"pending_discard", [](Call& c) { run(c, &B::pending_discard, app, text("id")); }},
    {"pending_update_initial_meta",
     [](Call& c) {
       run(c, &B::pending_update_initial_meta, app, text("id"), number("durationSeconds"), text("targetWindow"));
     }},
    {"pending_update_stage",
     [](Call& c) {
       run(c, &B::pending_update_stage, app, text("id"), text("failedStage"), opt_text("rawTranscript"),
           opt_text("normalizedText"));
     }},
    {"pending_mark_cached", [](Call& c) { run(c, &B::pending_mark_cached, app, text("id")); }},
    {"history_append", [](Call& c) { run(c, &B::history_append, app, history_entry("entry")); }},
    {"history_list", [](Call& c) { run(c, &B::history_list, app); }},
    {"history_delete", [](Call& c) { run(c, &B::history_delete, app, text("id")); }},
    {"history_clear", [](Call& c) { run(c, &B::history_clear, app); }},
    {"set_chip_visible", [](Call& c) { run(c, &B::set_chip_visible, app, boolean("visible")); }},
    {"set_preview_tick_sec", [](Call& c) { run(c, &B::set_preview_tick_sec, state, u64("tickSec")); }},
    // No permission to check or request on this platform: always granted.
    {"check_accessibility", [](Call& c) { c.resolve("true"); }},
    {"request_accessibility", [](Call& c) { c.resolve("true"); }},
};

// Evaluated at compile time over the whole table: the shortest and the longest command name.
constexpr auto kNameLengths = [] {
  std::size_t lo = std::numeric_limits<std::size_t>::max(), hi = 0;
  for (const Command& cmd : kCommands) {
    lo = std::min(lo, cmd.name.size());
    hi = std::max(hi, cmd.name.size());
  }
  return std::pair{lo, hi};
}();

const Command* find_command(std::string_view name) {
  // Names outside the table's length range, such as "" or an overlong string, are rejected without
  // scanning the table.
  if (name.size() < kNameLengths.first || name.size() > kNameLengths.second) return nullptr;
  for (const Command& cmd : kCommands) {
    if (cmd.name == name) return &cmd;
  }
  return nullptr;
}

}  // namespace

// An unknown name returns false before the request is touched, leaving the responder for another
// handler.
bool invoke_handler(shell::InvokeRequest& req, CommandBodies& bodies) {
  const Command* cmd = find_command(req.command);
  if (cmd == nullptr) return false;
  Call call{req, bodies};
  cmd->handle(call);
  return true;
}

// The shared_ptr is captured by value, so the bodies outlive every copy of the handler.
shell::InvokeHandler make_invoke_handler(std::shared_ptr<CommandBodies> bodies) {
  return [bodies = std::move(bodies)](shell::InvokeRequest& req) { return invoke_handler(req, *bodies); };
}

}  // namespace app_lib
