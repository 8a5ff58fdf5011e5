/*
 * Implements the capture-target commands over the capture_targets map in AppState. capture_target
 * answers without touching the map, while cancel_target and direct_insert_to_target each hold the
 * map's lock only for their own lookup and erase.
 */
#include "inject/capture_target.h"

#include "lib/app_state.h"

namespace vernel::inject {

nlohmann::ordered_json capture_target(app_lib::AppState&, const std::string& request_id) {
  nlohmann::ordered_json reply;
  reply["request_id"] = request_id;
  reply["pid"] = nullptr;
  reply["window_title"] = "";
  return reply;
}

void cancel_target(app_lib::AppState& state, const std::string& request_id) {
  state.capture_targets.lock()->erase(request_id);
}

nlohmann::ordered_json direct_insert_to_target(app_lib::AppState& state, const std::string& request_id,
                                               const std::string&) {
  std::optional<StoredCaptureTarget> found;
  {
    auto targets = state.capture_targets.lock();
    if (auto it = targets->find(request_id); it != targets->end()) {
      // The entry is moved out and erased under the lock, so a second call with the same id finds
      // nothing and reports TARGET_NOT_FOUND.
      found = std::move(it->second);
      targets->erase(it);
    }
  }
  const char* reason = !found          ? TARGET_NOT_FOUND
                       : !found->text  ? DIRECT_INSERT_UNSUPPORTED
                                       : DIRECT_INSERT_NOT_IMPLEMENTED;
  nlohmann::ordered_json reply;
  reply["success"] = false;
  reply["reason"] = reason;
  return reply;
}

}  // namespace vernel::inject
