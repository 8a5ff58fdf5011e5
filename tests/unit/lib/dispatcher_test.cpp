/*
 * Tests the command dispatcher that maps an IPC request onto one CommandBodies method.
 * invoke_handler looks up the command name and extracts each parameter from the payload in order.
 * It then calls the body and settles the responder once, with the encoded reply or a rejection
 * string. Unknown names return false and leave the responder untouched. RecordingBodies logs each
 * body call's name and arguments as JSON and answers with configurable replies, and
 * CapturingResponder keeps whatever was settled. Table-driven cases cover every command's wiring,
 * argument checks, reply encodings and the handler built from HostCommands.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/host_commands.h"
#include "platform/fake/fake_credential_store.h"
#include "support/fake_app.h"

namespace {

using app_lib::AppState;
using app_lib::Bytes;
using app_lib::OptText;
using app_lib::OrderedJson;
using app_lib::Text;
using app_lib::WavChunk;
using shell::AppHandle;
using shell::Json;
using vernel::Result;

// Records which body ran with which arguments and answers with canned values.
class RecordingBodies : public app_lib::CommandBodies {
 public:
  // One recorded invocation: the body's name and its arguments converted by arg(), in parameter
  // order.
  struct Call {
    std::string name;
    Json args;
  };

  std::vector<Call> calls;
  // The addresses the bodies should receive. arg() compares against them and records "state"/"app"
  // or a "wrong ..." marker, so a misrouted object shows up in the recorded arguments.
  AppState* expected_state = nullptr;
  AppHandle* expected_app = nullptr;

  std::optional<std::string> fail;  // every body answers this error when set
  // Canned replies returned by every body with the matching result type; tests change them before
  // invoking.
  Bytes bytes_reply{1, 2, 3};
  Text text_reply = "text";
  OptText opt_text_reply;
  bool bool_reply = true;
  // A WavChunk built from a byte list, an integer and a double; the reply tests show it encoded as
  // a three-element array in that order.
  WavChunk chunk_reply{{9}, 5, 1.0};
  OrderedJson json_reply = OrderedJson::object();

  // Each override passes its parameters unchanged to none() or answer(), so the recorded list
  // follows the signature order.
  Result<void> start_recording(AppState& s, AppHandle& a, std::optional<bool> streaming) override {
    return none("start_recording", s, a, streaming);
  }
  Result<Bytes> snapshot_recording(AppState& s) override { return answer(bytes_reply, "snapshot_recording", s); }
  Result<Bytes> snapshot_recent(AppState& s, std::uint32_t sec) override {
    return answer(bytes_reply, "snapshot_recent", s, sec);
  }
  Result<OrderedJson> client_meta(AppHandle& a) override { return answer(json_reply, "client_meta", a); }
  Result<WavChunk> snapshot_chunk_wav(AppState& s, std::uint64_t since, std::optional<std::uint32_t> win) override {
    return answer(chunk_reply, "snapshot_chunk_wav", s, since, win);
  }
  Result<Bytes> pull_pcm16_chunk(AppState& s) override { return answer(bytes_reply, "pull_pcm16_chunk", s); }
  Result<bool> is_recording(AppState& s) override { return answer(bool_reply, "is_recording", s); }
  Result<OrderedJson> capture_target(AppState& s, const Text& r) override {
    return answer(json_reply, "capture_target", s, r);
  }
  Result<OrderedJson> direct_insert_to_target(AppState& s, const Text& r, const Text& t) override {
    return answer(json_reply, "direct_insert_to_target", s, r, t);
  }
  Result<void> cancel_target(AppState& s, const Text& r) override { return none("cancel_target", s, r); }
  Result<void> paste(const Text& t) override { return none("paste", t); }
  Result<void> append_transcription_log(AppHandle& a, const Text& e) override {
    return none("append_transcription_log", a, e);
  }
  Result<Bytes> stop_recording(AppState& s) override { return answer(bytes_reply, "stop_recording", s); }
  Result<void> clipboard_set(const Text& t) override { return none("clipboard_set", t); }
  Result<void> configure_overlay(AppHandle& a) override { return none("configure_overlay", a); }
  Result<Text> get_hotkey(AppHandle& a) override { return answer(text_reply, "get_hotkey", a); }
  Result<void> set_hotkey(AppHandle& a, AppState& s, const Text& c) override { return none("set_hotkey", a, s, c); }
  Result<Text> get_style(AppHandle& a) override { return answer(text_reply, "get_style", a); }
  Result<void> set_style(AppHandle& a, const Text& st) override { return none("set_style", a, st); }
  Result<OptText> get_auth_token(AppHandle& a) override { return answer(opt_text_reply, "get_auth_token", a); }
  Result<OptText> get_auth_email(AppHandle& a) override { return answer(opt_text_reply, "get_auth_email", a); }
  Result<void> set_auth_session(AppHandle& a, const Text& t, const Text& e) override {
    return none("set_auth_session", a, t, e);
  }
  Result<void> clear_auth_session(AppHandle& a) override { return none("clear_auth_session", a); }
  Result<Text> pending_save(AppHandle& a, const Bytes& w, const Text& st) override {
    return answer(text_reply, "pending_save", a, w, st);
  }
  Result<OrderedJson> pending_list(AppHandle& a) override { return answer(json_reply, "pending_list", a); }
  Result<Bytes> pending_load(AppHandle& a, const Text& id) override {
    return answer(bytes_reply, "pending_load", a, id);
  }
  Result<void> pending_bump_retry(AppHandle& a, const Text& id, const Text& e) override {
    return none("pending_bump_retry", a, id, e);
  }
  Result<void> pending_discard(AppHandle& a, const Text& id) override { return none("pending_discard", a, id); }
  Result<void> pending_update_initial_meta(AppHandle& a, const Text& id, double d, const Text& w) override {
    return none("pending_update_initial_meta", a, id, d, w);
  }
  Result<void> pending_update_stage(AppHandle& a, const Text& id, const Text& f, const OptText& r,
                                    const OptText& n) override {
    return none("pending_update_stage", a, id, f, r, n);
  }
  Result<void> pending_mark_cached(AppHandle& a, const Text& id) override {
    return none("pending_mark_cached", a, id);
  }
  Result<void> history_append(AppHandle& a, const vernel::store::HistoryEntry& e) override {
    return none("history_append", a, e);
  }
  Result<OrderedJson> history_list(AppHandle& a) override { return answer(json_reply, "history_list", a); }
  Result<void> history_delete(AppHandle& a, const Text& id) override { return none("history_delete", a, id); }
  Result<void> history_clear(AppHandle& a) override { return none("history_clear", a); }
  Result<void> set_chip_visible(AppHandle& a, bool v) override { return none("set_chip_visible", a, v); }
  Result<void> set_preview_tick_sec(AppState& s, std::uint64_t t) override {
    return none("set_preview_tick_sec", s, t);
  }

 private:
  // The overloads turn each argument into JSON. The injected state and app become marker strings,
  // an empty optional becomes null, and a history entry becomes an object with its nine fields.
  // Anything else goes through Json's own conversion.
  Json arg(AppState& s) { return &s == expected_state ? "state" : "wrong state"; }
  Json arg(AppHandle& a) { return &a == expected_app ? "app" : "wrong app"; }
  template <typename T>
  Json arg(const std::optional<T>& v) { return v ? Json(*v) : Json(nullptr); }
  Json arg(const vernel::store::HistoryEntry& e) {
    return {{"id", e.id},         {"created_at", e.created_at}, {"duration_sec", e.duration_sec},
            {"style", e.style},   {"text_raw", e.text_raw},     {"text_clean", e.text_clean},
            {"status", e.status}, {"source", e.source},         {"device_label", e.device_label}};
  }
  template <typename T>
  Json arg(const T& v) { return Json(v); }

  template <typename... A>
  void record(const char* name, A&... args) {
    // Arguments are converted in order into one array, which is what the wiring and argument
    // tables compare against.
    calls.push_back({name, Json::array({arg(args)...})});
  }
  template <typename... A>
  Result<void> none(const char* name, A&... args) {
    // The call is recorded before the failure check, so a failing body still shows up in calls.
    record(name, args...);
    if (fail) return vernel::err(*fail);
    return {};
  }
  template <typename T, typename... A>
  Result<T> answer(const T& reply, const char* name, A&... args) {
    record(name, args...);
    if (fail) return vernel::err(*fail);
    // The canned reply is returned only when no failure is set.
    return reply;
  }
};

class CapturingResponder : public shell::Responder {
 public:
  // settled counts both resolve and reject, so a test can require exactly one settlement, or none
  // for an unhandled name.
  int settled = 0;
  std::optional<std::string> resolved;
  std::optional<std::string> rejected;
  void resolve_json(std::string t) override { ++settled; resolved = std::move(t); }
  void reject_json(std::string t) override { ++settled; rejected = std::move(t); }
};

// Marker text that tells payload_of to build a raw byte payload instead of parsing JSON.
constexpr const char* kRaw = "<raw bytes>";

shell::Payload payload_of(const std::string& text) {
  shell::Payload p;
  if (text == kRaw) {
    p.is_raw = true;
    p.raw = {0x52, 0x49, 0x46, 0x46};
  } else {
    p.json = Json::parse(text);  // parsed, so numbers keep the form they were written in
  }
  return p;
}

// The handler's return value, kept together with the responder it settled.
struct Outcome {
  bool handled = false;
  CapturingResponder responder;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared state is registered with the fake app so the dispatcher can hand that same
    // AppState to the bodies, and the bodies record whether it did.
    app.manage(state);
    bodies.expected_state = state.get();
    bodies.expected_app = &app;
  }

  Outcome invoke(std::string_view command, const std::string& payload_text) {
    const shell::Payload payload = payload_of(payload_text);
    Outcome out;
    // Every request in these tests comes from the window labelled main.
    shell::InvokeRequest req{command, payload, app, "main", out.responder};
    out.handled = app_lib::invoke_handler(req, bodies);
    return out;
  }

  // The rejection as the page sees it: the JSON string's contents.
  static std::string rejection(const Outcome& o) {
    if (!o.responder.rejected) return "<not rejected>";
    // The responder receives JSON text, and a rejection is a JSON string, so it is parsed to
    // compare its contents.
    return Json::parse(*o.responder.rejected).get<std::string>();
  }

  testing_support::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  RecordingBodies bodies;
};

// ---- every command reaches its own body with its parameters in order ----

struct WiringCase {
  const char* command;
  const char* payload;
  const char* args;  // as recorded: "state"/"app" for the injected ones
};

// A complete history entry in object form. It serves both as the history_append payload and as the
// expected recorded argument.
constexpr const char* kEntryObject =
    R"({"id":"h1","created_at":1700000000000,"duration_sec":2.5,"style":"clean","text_raw":"r",)"
    R"("text_clean":"c","status":"delivered","source":"dictation","device_label":""})";

// One row per dispatched command except the two accessibility ones. The expected args list the
// injected objects and the payload values in the body's parameter order; for example, set_hotkey
// records app, then state, then the combo.
const WiringCase kWiring[] = {
    {"start_recording", R"({"streaming":true})", R"(["state","app",true])"},
    {"snapshot_recording", "{}", R"(["state"])"},
    {"snapshot_recent", R"({"seconds":4})", R"(["state",4])"},
    {"client_meta", "{}", R"(["app"])"},
    {"snapshot_chunk_wav", R"({"sinceSamples":48000,"maxWindowSec":6})", R"(["state",48000,6])"},
    {"pull_pcm16_chunk", "{}", R"(["state"])"},
    {"is_recording", "{}", R"(["state"])"},
    {"capture_target", R"({"requestId":"r1"})", R"(["state","r1"])"},
    {"direct_insert_to_target", R"({"requestId":"r1","text":"hi"})", R"(["state","r1","hi"])"},
    {"cancel_target", R"({"requestId":"r1"})", R"(["state","r1"])"},
    {"paste", R"({"text":"hi"})", R"(["hi"])"},
    {"append_transcription_log", R"({"entry":"{\"k\":1}"})", R"(["app","{\"k\":1}"])"},
    {"stop_recording", "{}", R"(["state"])"},
    {"clipboard_set", R"({"text":"hi"})", R"(["hi"])"},
    {"configure_overlay", "{}", R"(["app"])"},
    {"get_hotkey", "{}", R"(["app"])"},
    {"set_hotkey", R"({"combo":"Ctrl+F5"})", R"(["app","state","Ctrl+F5"])"},
    {"get_style", "{}", R"(["app"])"},
    {"set_style", R"({"style":"brief"})", R"(["app","brief"])"},
    {"get_auth_token", "{}", R"(["app"])"},
    {"get_auth_email", "{}", R"(["app"])"},
    {"set_auth_session", R"({"token":"t","email":"e@x"})", R"(["app","t","e@x"])"},
    {"clear_auth_session", "{}", R"(["app"])"},
    {"pending_save", R"({"wav":[0,128,255],"style":"clean"})", R"(["app",[0,128,255],"clean"])"},
    {"pending_list", "{}", R"(["app"])"},
    {"pending_load", R"({"id":"p1"})", R"(["app","p1"])"},
    {"pending_bump_retry", R"({"id":"p1","error":"boom"})", R"(["app","p1","boom"])"},
    {"pending_discard", R"({"id":"p1"})", R"(["app","p1"])"},
    {"pending_update_initial_meta", R"({"id":"p1","durationSeconds":1.5,"targetWindow":"w"})",
     R"(["app","p1",1.5,"w"])"},
    {"pending_update_stage", R"({"id":"p1","failedStage":"s","rawTranscript":"r","normalizedText":"n"})",
     R"(["app","p1","s","r","n"])"},
    {"pending_mark_cached", R"({"id":"p1"})", R"(["app","p1"])"},
    {"history_append", nullptr, nullptr},  // filled in the test: the entry object
    {"history_list", "{}", R"(["app"])"},
    {"history_delete", R"({"id":"h1"})", R"(["app","h1"])"},
    {"history_clear", "{}", R"(["app"])"},
    {"set_chip_visible", R"({"visible":false})", R"(["app",false])"},
    {"set_preview_tick_sec", R"({"tickSec":7})", R"(["state",7])"},
};

TEST_F(DispatcherTest, EveryCommandRunsItsOwnBodyWithItsParametersInOrder) {
  for (const WiringCase& c : kWiring) {
    SCOPED_TRACE(c.command);
    bodies.calls.clear();
    // A null payload marks the history_append row, whose payload and expected args are both built
    // from kEntryObject.
    std::string payload = c.payload ? c.payload : std::string(R"({"entry":)") + kEntryObject + "}";
    Json expected = c.args ? Json::parse(c.args) : Json::array({"app", Json::parse(kEntryObject)});
    Outcome o = invoke(c.command, payload);
    EXPECT_TRUE(o.handled);
    // Exactly one settlement, and it must be a resolve, not a rejection.
    EXPECT_EQ(o.responder.settled, 1);
    EXPECT_FALSE(o.responder.rejected) << rejection(o);
    ASSERT_EQ(bodies.calls.size(), 1u);
    EXPECT_EQ(bodies.calls[0].name, c.command);
    EXPECT_EQ(bodies.calls[0].args, expected);
  }
  // Pinning the row count at 37 means a dropped row fails the test even though the loop above
  // would still pass.
  EXPECT_EQ(std::size(kWiring), 37u);
}

// ---- argument extraction ----

struct ArgCase {
  const char* label;
  const char* command;
  const char* payload;  // JSON text, or kRaw
  const char* args;     // the body ran with these, or
  const char* error;    // the call was rejected with this
};

// A payload that is not an object counts as having no keys, so commands with only optional
// parameters still run. Null means absent for an optional parameter but is a type error for a
// required one. Booleans accept only true and false. Integers need no fraction or exponent and
// must fit the unsigned range, so 3.0 and 1e3 fail, and 2^64 parses as a float. Byte arrays take
// integers from 0 to 255, and a raw payload fails any command with a payload key. The first bad
// parameter in order is the one reported.
const ArgCase kArgs[] = {
    // missing keys and payloads that are not objects
    {"missing key", "set_hotkey", "{}", nullptr,
     "invalid args `combo` for command `set_hotkey`: command set_hotkey missing required key combo"},
    {"payload is an array", "set_hotkey", R"(["Ctrl+F5"])", nullptr,
     "invalid args `combo` for command `set_hotkey`: command set_hotkey missing required key combo"},
    {"payload is null", "paste", "null", nullptr,
     "invalid args `text` for command `paste`: command paste missing required key text"},
    {"null for a required text", "paste", R"({"text":null})", nullptr,
     "invalid args `text` for command `paste`: invalid type: null, expected a string"},
    {"payload not an object, optional only", "start_recording", R"("x")", R"(["state","app",null])", nullptr},
    // optional parameters
    {"optional absent", "start_recording", "{}", R"(["state","app",null])", nullptr},
    {"optional null", "start_recording", R"({"streaming":null})", R"(["state","app",null])", nullptr},
    {"optional false", "start_recording", R"({"streaming":false})", R"(["state","app",false])", nullptr},
    {"optional bool given 1", "start_recording", R"({"streaming":1})", nullptr,
     "invalid args `streaming` for command `start_recording`: invalid type: integer `1`, expected a boolean"},
    {"optional bool given quoted true", "start_recording", R"({"streaming":"true"})", nullptr,
     "invalid args `streaming` for command `start_recording`: invalid type: string \"true\", expected a boolean"},
    {"optional text wrong type", "pending_update_stage", R"({"id":"p","failedStage":"s","rawTranscript":5})",
     nullptr,
     "invalid args `rawTranscript` for command `pending_update_stage`: invalid type: integer `5`, expected a "
     "string"},
    {"optional texts absent", "pending_update_stage", R"({"id":"p","failedStage":"s"})",
     R"(["app","p","s",null,null])", nullptr},
    {"optional u32 misspelt key ignored", "snapshot_chunk_wav", R"({"sinceSamples":10,"maxWindowSecs":4})",
     R"(["state",10,null])", nullptr},
    {"optional u32 null", "snapshot_chunk_wav", R"({"sinceSamples":10,"maxWindowSec":null})",
     R"(["state",10,null])", nullptr},
    {"optional u32 negative", "snapshot_chunk_wav", R"({"sinceSamples":10,"maxWindowSec":-3})", nullptr,
     "invalid args `maxWindowSec` for command `snapshot_chunk_wav`: invalid value: integer `-3`, expected an unsigned 32-bit integer"},
    {"extra keys ignored", "paste", R"({"text":"a","Text":"b","extra":[1]})", R"(["a"])", nullptr},
    // boolean
    {"boolean given 0", "set_chip_visible", R"({"visible":0})", nullptr,
     "invalid args `visible` for command `set_chip_visible`: invalid type: integer `0`, expected a boolean"},
    // 32-bit unsigned
    {"u32 max", "snapshot_recent", R"({"seconds":4294967295})", R"(["state",4294967295])", nullptr},
    {"u32 zero", "snapshot_recent", R"({"seconds":0})", R"(["state",0])", nullptr},
    {"u32 written 3.0", "snapshot_recent", R"({"seconds":3.0})", nullptr,
     "invalid args `seconds` for command `snapshot_recent`: invalid type: floating point `3.0`, expected an unsigned 32-bit integer"},
    {"u32 written 1e3", "snapshot_recent", R"({"seconds":1e3})", nullptr,
     "invalid args `seconds` for command `snapshot_recent`: invalid type: floating point `1000.0`, expected an unsigned 32-bit integer"},
    {"u32 negative", "snapshot_recent", R"({"seconds":-1})", nullptr,
     "invalid args `seconds` for command `snapshot_recent`: invalid value: integer `-1`, expected an unsigned 32-bit integer"},
    {"u32 out of range", "snapshot_recent", R"({"seconds":4294967296})", nullptr,
     "invalid args `seconds` for command `snapshot_recent`: invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
    {"u32 string", "snapshot_recent", R"({"seconds":"3"})", nullptr,
     "invalid args `seconds` for command `snapshot_recent`: invalid type: string \"3\", expected an unsigned 32-bit integer"},
    // 64-bit unsigned
    {"u64 max", "set_preview_tick_sec", R"({"tickSec":18446744073709551615})",
     R"(["state",18446744073709551615])", nullptr},
    {"u64 2^64", "set_preview_tick_sec", R"({"tickSec":18446744073709551616})", nullptr,
     "invalid args `tickSec` for command `set_preview_tick_sec`: invalid type: floating point "
     "`1.8446744073709552e+19`, expected an unsigned 64-bit integer"},
    {"u64 negative", "set_preview_tick_sec", R"({"tickSec":-1})", nullptr,
     "invalid args `tickSec` for command `set_preview_tick_sec`: invalid value: integer `-1`, expected an unsigned 64-bit integer"},
    {"u64 fraction", "set_preview_tick_sec", R"({"tickSec":2.5})", nullptr,
     "invalid args `tickSec` for command `set_preview_tick_sec`: invalid type: floating point `2.5`, expected an unsigned 64-bit integer"},
    {"u64 string", "set_preview_tick_sec", R"({"tickSec":"3"})", nullptr,
     "invalid args `tickSec` for command `set_preview_tick_sec`: invalid type: string \"3\", expected an unsigned 64-bit integer"},
    {"u64 object", "set_preview_tick_sec", R"({"tickSec":{}})", nullptr,
     "invalid args `tickSec` for command `set_preview_tick_sec`: invalid type: map, expected an unsigned 64-bit integer"},
    // number
    {"number given an integer", "pending_update_initial_meta",
     R"({"id":"p","durationSeconds":3,"targetWindow":""})", R"(["app","p",3.0,""])", nullptr},
    {"number given a string", "pending_update_initial_meta",
     R"({"id":"p","durationSeconds":"3","targetWindow":""})", nullptr,
     "invalid args `durationSeconds` for command `pending_update_initial_meta`: invalid type: string \"3\", "
     "expected a number"},
    // bytes
    {"bytes empty", "pending_save", R"({"wav":[],"style":"clean"})", R"(["app",[],"clean"])", nullptr},
    {"bytes element 256", "pending_save", R"({"wav":[1,256,2],"style":"clean"})", nullptr,
     "invalid args `wav` for command `pending_save`: invalid value: integer `256`, expected a byte value from 0 to 255"},
    {"bytes element -1", "pending_save", R"({"wav":[-1],"style":"clean"})", nullptr,
     "invalid args `wav` for command `pending_save`: invalid value: integer `-1`, expected a byte value from 0 to 255"},
    {"bytes element 1.0", "pending_save", R"({"wav":[1.0],"style":"clean"})", nullptr,
     "invalid args `wav` for command `pending_save`: invalid type: floating point `1.0`, expected a byte value from 0 to 255"},
    {"bytes element null", "pending_save", R"({"wav":[0,null],"style":"clean"})", nullptr,
     "invalid args `wav` for command `pending_save`: invalid type: null, expected a byte value from 0 to 255"},
    {"bytes not an array", "pending_save", R"({"wav":"RIFF","style":"clean"})", nullptr,
     "invalid args `wav` for command `pending_save`: invalid type: string \"RIFF\", expected a sequence"},
    // raw byte payloads
    {"raw payload for a text key", "set_hotkey", kRaw, nullptr,
     "invalid args `combo` for command `set_hotkey`: command set_hotkey expected a value for key combo but the "
     "IPC call used a bytes payload"},
    {"raw payload for an optional key", "start_recording", kRaw, nullptr,
     "invalid args `streaming` for command `start_recording`: command start_recording expected a value for key "
     "streaming but the IPC call used a bytes payload"},
    {"raw payload for a bytes key", "pending_save", kRaw, nullptr,
     "invalid args `wav` for command `pending_save`: command pending_save expected a value for key wav but the "
     "IPC call used a bytes payload"},
    {"raw payload, state only", "is_recording", kRaw, R"(["state"])", nullptr},
    {"raw payload, app only", "history_list", kRaw, R"(["app"])", nullptr},
    // the first failing parameter decides; the later ones are not looked at
    {"first of two missing", "direct_insert_to_target", R"({"text":5})", nullptr,
     "invalid args `requestId` for command `direct_insert_to_target`: command direct_insert_to_target missing "
     "required key requestId"},
    {"second missing", "set_auth_session", R"({"token":"t"})", nullptr,
     "invalid args `email` for command `set_auth_session`: command set_auth_session missing required key email"},
    {"bad bytes before bad style", "pending_save", R"({"wav":[256],"style":5})", nullptr,
     "invalid args `wav` for command `pending_save`: invalid value: integer `256`, expected a byte value from 0 to 255"},
    {"required before bad optional", "snapshot_chunk_wav", R"({"maxWindowSec":"x"})", nullptr,
     "invalid args `sinceSamples` for command `snapshot_chunk_wav`: command snapshot_chunk_wav missing required "
     "key sinceSamples"},
};

// A rejected call must never reach a body, and each call settles exactly once either way.
TEST_F(DispatcherTest, ArgumentExtraction) {
  for (const ArgCase& c : kArgs) {
    SCOPED_TRACE(c.label);
    bodies.calls.clear();
    Outcome o = invoke(c.command, c.payload);
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.responder.settled, 1);
    if (c.error) {
      EXPECT_EQ(rejection(o), c.error);
      EXPECT_TRUE(bodies.calls.empty()) << "a body ran: " << bodies.calls[0].name;
    } else {
      EXPECT_FALSE(o.responder.rejected) << rejection(o);
      ASSERT_EQ(bodies.calls.size(), 1u);
      EXPECT_EQ(bodies.calls[0].args, Json::parse(c.args));
    }
  }
}

TEST_F(DispatcherTest, ValuesBuiltInMemoryAreTakenLikeParsedOnes) {
  // Signed non-negative integers come from values made in code, not parsed.
  shell::Payload payload;
  // snapshot_recent reads only seconds; the extra sinceSamples key is ignored like any other
  // unknown key.
  payload.json = Json::object({{"seconds", 5}, {"sinceSamples", static_cast<std::int64_t>(9)}});
  CapturingResponder r;
  shell::InvokeRequest req{"snapshot_recent", payload, app, "main", r};
  ASSERT_TRUE(app_lib::invoke_handler(req, bodies));
  ASSERT_EQ(bodies.calls.size(), 1u);
  EXPECT_EQ(bodies.calls[0].args, Json::parse(R"(["state",5])"));

  // A negative value built in code is still refused as a byte, with the same message a parsed one
  // gets.
  payload.json = Json::object({{"wav", Json::array({std::int64_t{7}, std::int64_t{-7}})}, {"style", "s"}});
  CapturingResponder r2;
  shell::InvokeRequest req2{"pending_save", payload, app, "main", r2};
  ASSERT_TRUE(app_lib::invoke_handler(req2, bodies));
  ASSERT_TRUE(r2.rejected);
  EXPECT_EQ(Json::parse(*r2.rejected).get<std::string>(),
            "invalid args `wav` for command `pending_save`: invalid value: integer `-7`, expected a byte value from 0 to 255");
}

// ---- names ----

TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndRunNothing) {
  // Lookup is exact. Changed case, surrounding whitespace, a truncated name, an empty name, a
  // trailing newline, a prefix and a plugin-style name all miss.
  for (const char* name : {"Start_recording", "IS_RECORDING", "is_recording ", " is_recording", "is_recordin",
                           "", "paste\n", "history", "plugin:event|listen", "check_accessibility2"}) {
    SCOPED_TRACE(std::string("[") + name + "]");
    Outcome o = invoke(name, "{}");
    // An unhandled call returns false and settles nothing.
    EXPECT_FALSE(o.handled);
    EXPECT_EQ(o.responder.settled, 0);
  }
  EXPECT_TRUE(bodies.calls.empty());
}

TEST_F(DispatcherTest, AccessibilityIsAlwaysGrantedWhateverThePayload) {
  testing_support::FakeApp bare;  // no managed state: these commands touch none
  for (const char* command : {"check_accessibility", "request_accessibility"}) {
    for (const char* payload : {"{}", "null", R"({"x":1})", kRaw}) {
      SCOPED_TRACE(std::string(command) + " " + payload);
      const shell::Payload p = payload_of(payload);
      CapturingResponder r;
      shell::InvokeRequest req{command, p, bare, "main", r};
      EXPECT_TRUE(app_lib::invoke_handler(req, bodies));
      EXPECT_EQ(r.settled, 1);
      // The reply is the JSON literal true whatever the payload, including a raw one.
      EXPECT_EQ(r.resolved, "true");
    }
  }
  EXPECT_TRUE(bodies.calls.empty());
}

// ---- replies ----

struct ReplyCase {
  const char* label;
  const char* command;
  const char* payload;
  std::function<void(RecordingBodies&)> set;
  const char* json;
};

// NaN and infinity have no JSON form; the reply rows below show them encoded as null.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const ReplyCase kReplies[] = {
    {"none", "cancel_target", R"({"requestId":"r"})", [](RecordingBodies&) {}, "null"},
    {"true", "is_recording", "{}", [](RecordingBodies& b) { b.bool_reply = true; }, "true"},
    {"false", "is_recording", "{}", [](RecordingBodies& b) { b.bool_reply = false; }, "false"},
    {"text with escapes", "get_hotkey", "{}",
     [](RecordingBodies& b) { b.text_reply = "a\"b\\c\n\t\x01 \xc3\xa9"; }, "\"a\\\"b\\\\c\\n\\t\\u0001 \xc3\xa9\""},
    {"empty text", "pending_save", R"({"wav":[],"style":""})", [](RecordingBodies& b) { b.text_reply = ""; },
     "\"\""},
    {"text that is not UTF-8", "get_style", "{}", [](RecordingBodies& b) { b.text_reply = "a\xff"; },
     "\"a\xef\xbf\xbd\""},
    {"optional text none", "get_auth_token", "{}", [](RecordingBodies& b) { b.opt_text_reply = std::nullopt; },
     "null"},
    {"optional text", "get_auth_email", "{}", [](RecordingBodies& b) { b.opt_text_reply = "e@x"; }, "\"e@x\""},
    {"bytes", "stop_recording", "{}", [](RecordingBodies& b) { b.bytes_reply = {0, 9, 10, 99, 100, 255}; },
     "[0,9,10,99,100,255]"},
    {"bytes empty", "pull_pcm16_chunk", "{}", [](RecordingBodies& b) { b.bytes_reply = {}; }, "[]"},
    {"chunk", "snapshot_chunk_wav", R"({"sinceSamples":0})",
     [](RecordingBodies& b) { b.chunk_reply = {{82, 73}, 18446744073709551615u, 0.5}; },
     "[[82,73],18446744073709551615,0.5]"},
    {"chunk score 1.0", "snapshot_chunk_wav", R"({"sinceSamples":0})",
     [](RecordingBodies& b) { b.chunk_reply = {{}, 0, 1.0}; }, "[[],0,1.0]"},
    {"chunk score NaN", "snapshot_chunk_wav", R"({"sinceSamples":0})",
     [](RecordingBodies& b) { b.chunk_reply = {{1}, 7, kNaN}; }, "[[1],7,null]"},
    {"chunk score infinite", "snapshot_chunk_wav", R"({"sinceSamples":0})",
     [](RecordingBodies& b) { b.chunk_reply = {{1}, 7, -kInf}; }, "[[1],7,null]"},
    {"record keeps field order", "client_meta", "{}",
     [](RecordingBodies& b) {
       b.json_reply = OrderedJson::object();
       b.json_reply["app_version"] = "2.0.0";
       b.json_reply["platform"] = "linux";
       b.json_reply["arch"] = "x86_64";
     },
     R"({"app_version":"2.0.0","platform":"linux","arch":"x86_64"})"},
    {"record with null field", "capture_target", R"({"requestId":"r"})",
     [](RecordingBodies& b) {
       b.json_reply = OrderedJson::object();
       b.json_reply["request_id"] = "r";
       b.json_reply["pid"] = nullptr;
       b.json_reply["window_title"] = "";
     },
     R"({"request_id":"r","pid":null,"window_title":""})"},
    {"list", "pending_list", "{}",
     [](RecordingBodies& b) {
       OrderedJson item = OrderedJson::object();
       item["id"] = "p";
       item["style"] = "clean";
       b.json_reply = OrderedJson::array({item, OrderedJson::object()});
     },
     R"([{"id":"p","style":"clean"},{}])"},
};

TEST_F(DispatcherTest, ReplyEncodings) {
  for (const ReplyCase& c : kReplies) {
    SCOPED_TRACE(c.label);
    // A fresh bodies object per row keeps one row's canned reply from leaking into the next.
    RecordingBodies fresh;
    fresh.expected_state = state.get();
    fresh.expected_app = &app;
    c.set(fresh);
    const shell::Payload p = payload_of(c.payload);
    CapturingResponder r;
    shell::InvokeRequest req{c.command, p, app, "main", r};
    ASSERT_TRUE(app_lib::invoke_handler(req, fresh));
    EXPECT_EQ(r.settled, 1);
    EXPECT_FALSE(r.rejected);
    EXPECT_EQ(r.resolved.value_or("<none>"), c.json);
  }
}

TEST_F(DispatcherTest, BodyErrorsPassThroughUnchanged) {
  // A body's error text reaches the page as a JSON string with its quotes escaped and nothing else
  // changed.
  bodies.fail = "write history: No space left on device \"x\"";
  for (const char* command : {"history_clear", "stop_recording", "pending_list", "get_auth_token"}) {
    SCOPED_TRACE(command);
    Outcome o = invoke(command, "{}");
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.responder.settled, 1);
    EXPECT_EQ(o.responder.rejected, R"("write history: No space left on device \"x\"")");
  }
  bodies.fail = "open \xff";  // a path that is not UTF-8 must not throw
  Outcome o = invoke("history_clear", "{}");
  // The invalid byte is replaced by U+FFFD in the rejection text.
  EXPECT_EQ(o.responder.rejected, "\"open \xef\xbf\xbd\"");
}

// ---- the history entry argument ----

TEST_F(DispatcherTest, HistoryEntryInObjectAndArrayForm) {
  const Json object = Json::parse(kEntryObject);
  // The array form gives the same nine fields by position, in the order the object form names
  // them.
  const std::string array_form =
      R"(["h1",1700000000000,2.5,"clean","r","c","delivered","dictation",""])";
  for (const std::string& entry : {std::string(kEntryObject), array_form}) {
    SCOPED_TRACE(entry);
    bodies.calls.clear();
    Outcome o = invoke("history_append", R"({"entry":)" + entry + "}");
    EXPECT_EQ(o.responder.resolved, "null") << rejection(o);
    ASSERT_EQ(bodies.calls.size(), 1u);
    // Both forms produce the same recorded entry.
    EXPECT_EQ(bodies.calls[0].args, Json::array({"app", object}));
  }
}

TEST_F(DispatcherTest, HistoryEntryRefusalsBecomeTheArgumentError) {
  // These entries are refused by history_entry_from_value: a missing id, too few array elements, a
  // fractional created_at, a bare string and null.
  const char* const refused[] = {
      R"({"created_at":1,"duration_sec":1,"style":"","text_raw":"","text_clean":"","status":"","source":""})",
      R"(["only","three",1])",
      R"({"id":"h","created_at":1.5,"duration_sec":1,"style":"","text_raw":"","text_clean":"","status":"","source":""})",
      R"("an entry")",
      "null",
  };
  for (const char* entry : refused) {
    SCOPED_TRACE(entry);
    const Json value = Json::parse(entry);
    // The store's own reader supplies the expected reason, so the dispatcher must pass its error
    // text on after the standard prefix.
    auto reader = vernel::store::history_entry_from_value(value);
    ASSERT_FALSE(reader.ok());
    Outcome o = invoke("history_append", std::string(R"({"entry":)") + entry + "}");
    EXPECT_EQ(rejection(o), "invalid args `entry` for command `history_append`: " + reader.error());
  }
  EXPECT_EQ(rejection(invoke("history_append", "{}")),
            "invalid args `entry` for command `history_append`: command history_append missing required key entry");
  EXPECT_EQ(rejection(invoke("history_append", kRaw)),
            "invalid args `entry` for command `history_append`: command history_append expected a value for key "
            "entry but the IPC call used a bytes payload");
  // None of the refused entries reached the body.
  EXPECT_TRUE(bodies.calls.empty());
}

// ---- the installed handler ----

TEST_F(DispatcherTest, InstalledHandlerServesTheBuildsBodies) {
  auto credentials = std::make_shared<vernel::platform::FakeCredentialStore>();
  // make_invoke_handler wraps the real HostCommands, backed by a fake credential store; the text
  // key in the payload is not a parameter of these commands.
  shell::InvokeHandler handler = app_lib::make_invoke_handler(std::make_shared<app_lib::HostCommands>(credentials));
  const shell::Payload p = payload_of(R"({"text":"hi"})");
  CapturingResponder r;
  shell::InvokeRequest req{"get_auth_token", p, app, "main", r};
  EXPECT_TRUE(handler(req));
  // No token is stored in the fake store or written to a file, so the real body replies null.
  EXPECT_EQ(r.resolved, "null");

  CapturingResponder r2;
  shell::InvokeRequest req2{"check_accessibility", p, app, "main", r2};
  EXPECT_TRUE(handler(req2));
  EXPECT_EQ(r2.resolved, "true");

  CapturingResponder r3;
  shell::InvokeRequest req3{"clipboard_get", p, app, "main", r3};
  // A name the dispatcher does not know is passed over without settling the responder.
  EXPECT_FALSE(handler(req3));
  EXPECT_EQ(r3.settled, 0);
}

}  // namespace
