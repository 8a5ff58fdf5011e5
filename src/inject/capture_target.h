// Capture targets: the window that the text of a recording was meant for.
// Nothing here captures a window, so the map in the state stays empty and
// text goes in through the clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app_lib {
struct AppState;
}

namespace vernel::inject {

// What a captured target would hold: the text of the control that had the
// focus, when one was found, and the owning process.
struct StoredCaptureTarget {
  std::optional<std::string> text;
  std::uint32_t pid = 0;
};

inline constexpr const char* TARGET_NOT_FOUND = "target not found (recording may have been cancelled)";
inline constexpr const char* DIRECT_INSERT_UNSUPPORTED = "direct insert not supported on this platform";
inline constexpr const char* DIRECT_INSERT_NOT_IMPLEMENTED =
    "UIAutomation direct insert not yet implemented on Windows";

// {request_id, pid, window_title}: names no window; records nothing.
nlohmann::ordered_json capture_target(app_lib::AppState& state, const std::string& request_id);
void cancel_target(app_lib::AppState& state, const std::string& request_id);
// {success, reason}: takes the target out of the map and always fails.
nlohmann::ordered_json direct_insert_to_target(app_lib::AppState& state, const std::string& request_id,
                                               const std::string& text);

}  // namespace vernel::inject
