// The shell's own page commands ("plugin:COMPONENT|COMMAND"), checked against
// the page permissions before anything runs.
#include <algorithm>

#include "shell/gtk/gtk_app.h"

namespace shell::gtk {
namespace {

// Uses the string "label" argument when present and otherwise the calling window:
// {"label":"settings"} targets settings, while {}, a raw payload or a numeric label targets the
// caller.
std::string label_arg(const Payload& payload, const GtkShellWindow& caller) {
  if (!payload.is_raw && payload.json.is_object()) {
    auto it = payload.json.find("label");
    if (it != payload.json.end() && it->is_string()) return it->get<std::string>();
  }
  return caller.label();
}

// Fails on a raw or non-object payload and on a missing or non-string key, leaving out unchanged
// in each case.
bool string_arg(const Payload& payload, const char* key, std::string& out) {
  if (payload.is_raw || !payload.json.is_object()) return false;
  auto it = payload.json.find(key);
  if (it == payload.json.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Returns the "payload" value as given, or null when it is absent or the payload is not a JSON
// object.
Json payload_arg(const Payload& payload) {
  if (payload.is_raw || !payload.json.is_object()) return nullptr;
  auto it = payload.json.find("payload");
  return it == payload.json.end() ? Json(nullptr) : *it;
}

// Success resolves with the JSON text null, true or false; a failure rejects with its error text.
void answer(Responder& r, const vernel::Result<void>& result) {
  if (result) r.resolve_json("null");
  else r.reject(result.error());
}

void answer(Responder& r, const vernel::Result<bool>& result) {
  if (result) r.resolve_json(*result ? "true" : "false");
  else r.reject(result.error());
}

}  // namespace

// Two gates come first: the caller's label must be in the shared capability's window list, and the
// exact command string must be in allowed_commands. Both failures give the same message.
void GtkShellApp::handle_shell_command(GtkShellWindow& window, std::string_view command, const Payload& payload,
                                       Responder& responder) {
  const Capability& cap = context_.shared_capability;
  const bool window_granted =
      std::find(cap.windows.begin(), cap.windows.end(), window.label()) != cap.windows.end();
  if (!window_granted || context_.allowed_commands.count(std::string(command)) == 0) {
    responder.reject(std::string(command) + " not allowed");
    return;
  }
  const std::string_view rest = command.substr(7);  // after "plugin:"
  // For "plugin:window|show" the bar splits rest into component window and command show; a command
  // with no bar is rejected like a disallowed one.
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    responder.reject(std::string(command) + " not allowed");
    return;
  }
  const std::string_view component = rest.substr(0, bar);
  const std::string_view cmd = rest.substr(bar + 1);

  if (component == "event") {
    std::string event;
    if (cmd == "listen" || cmd == "unlisten") {
      // Listeners live in the page; native events reach every page.
      responder.resolve_json("null");
      return;
    }
    // Other event commands still need a string event; when it is present, they fall through to the
    // unsupported rejection at the end.
    if (!string_arg(payload, "event", event)) {
      responder.reject("invalid args `event` for command `" + std::string(cmd) + "`: missing required key event");
      return;
    }
    if (cmd == "emit") {
      emit(event, payload_arg(payload));
      responder.resolve_json("null");
      return;
    }
    if (cmd == "emit_to") {
      std::string target;
      if (!string_arg(payload, "target", target)) {
        responder.reject("invalid args `target` for command `emit_to`: missing required key target");
        return;
      }
      emit_to(target, event, payload_arg(payload));
      responder.resolve_json("null");
      return;
    }
  } else if (component == "window") {
    if (cmd == "get_all_windows") {
      Json labels = Json::array();
      for (auto& w : windows()) labels.push_back(w->label());
      responder.resolve_json(labels.dump());
      return;
    }
    // Every remaining window command targets the label argument or, by default, the calling
    // window.
    auto target = get_window(label_arg(payload, window));
    if (!target) {
      responder.reject("window not found");
      return;
    }
    if (cmd == "show") return answer(responder, target->show());
    if (cmd == "hide") return answer(responder, target->hide());
    if (cmd == "is_visible") return answer(responder, target->is_visible());
    if (cmd == "is_minimized") return answer(responder, target->is_minimized());
    if (cmd == "title") {
      const gchar* t = gtk_window_get_title(static_cast<GtkShellWindow&>(*target).gtk_window());
      responder.resolve_json(Json(t ? t : "").dump());
      return;
    }
    if (cmd == "inner_size") {
      auto s = target->inner_size();
      if (s) responder.resolve_json(Json{{"width", s->width}, {"height", s->height}}.dump());
      else responder.reject(s.error());
      return;
    }
  } else if (component == "webview") {
    if (cmd == "get_all_webviews") {
      Json labels = Json::array();
      for (auto& w : windows()) labels.push_back(w->label());
      responder.resolve_json(labels.dump());
      return;
    }
  } else if (component == "app") {
    if (cmd == "version") {
      responder.resolve_json(Json(context_.package_info.version).dump());
      return;
    }
    if (cmd == "identifier") {
      responder.resolve_json(Json(context_.config.identifier).dump());
      return;
    }
  } else {
    // Other components go to the first plugin with that name. If its handle returns false, or no
    // plugin matches, the command is rejected as unsupported.
    for (auto& p : plugins_) {
      if (p->name() == component) {
        if (p->handle(cmd, payload, *this, responder)) return;
        break;
      }
    }
  }
  // Also reached by an unknown command of a known component, such as plugin:app|name.
  responder.reject(std::string(command) + " is not supported on this platform");
}

}  // namespace shell::gtk
