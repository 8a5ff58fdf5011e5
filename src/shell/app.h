// The desktop web-view shell: application builder, managed state, components,
// the run loop and the application handle that commands receive.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "lib/result.h"
#include "shell/context.h"
#include "shell/ipc.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace shell {

enum class RunEventKind {
  Ready,                  // the loop runs; setup has just run
  WindowCloseRequested,   // `label` names the window; set `prevent` to keep it
  WindowDestroyed,
  ExitRequested,
  Exit,
};

struct RunEvent {
  RunEventKind kind;
  std::string label;
  bool prevent = false;
};

class Plugin;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  virtual vernel::Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;

  // The per-user folder named after the identifier, created on first use.
  virtual vernel::Result<std::filesystem::path> app_data_dir() = 0;
  virtual const PackageInfo& package_info() const = 0;
  virtual const AppContext& context() const = 0;

  // Events to the pages; safe from any thread. A failure to send is ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Ends the process with this code after the shell's clean-up.
  virtual void exit(int code) = 0;
  // Runs `fn` on the main thread.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Shows a notification-area icon with its menu until the program ends.
  virtual vernel::Result<void> create_tray(TrayConfig config) = 0;

  // A registered component by name ("global-shortcut", "deep-link"), or null.
  virtual Plugin* plugin(std::string_view name) = 0;

  template <typename T>
  std::shared_ptr<T> state() {
    auto it = states_->find(std::type_index(typeid(T)));
    if (it == states_->end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 protected:
  std::shared_ptr<std::unordered_map<std::type_index, std::shared_ptr<void>>> states_ =
      std::make_shared<std::unordered_map<std::type_index, std::shared_ptr<void>>>();
};

// A component of the shell: its page-side script and its "plugin:NAME|..." commands.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual std::string init_script() const { return {}; }
  virtual vernel::Result<void> setup(AppHandle&) { return {}; }
  // A command "plugin:NAME|COMMAND"; false when the command is unknown.
  virtual bool handle(std::string_view /*command*/, const Payload&, AppHandle&, Responder&) { return false; }
  virtual void on_event(AppHandle&, RunEvent&) {}
};

using SetupFn = std::function<vernel::Result<void>(AppHandle&)>;
using RunEventFn = std::function<void(AppHandle&, RunEvent&)>;

class App : public AppHandle {
 public:
  // Runs the event loop; ends the process when the loop ends.
  [[noreturn]] virtual void run(RunEventFn on_event) = 0;
};

// The process's command line, as main received it; the backend reads its
// own flags ("--automation") from it and forwards it to a running instance.
void set_process_args(int argc, char** argv);
const std::vector<std::string>& process_args();

class Builder {
 public:
  template <typename T>
  Builder& manage(std::shared_ptr<T> state) {
    states_->emplace(std::type_index(typeid(T)), std::move(state));
    return *this;
  }
  Builder& plugin(std::unique_ptr<Plugin> p) {
    plugins_.push_back(std::move(p));
    return *this;
  }
  Builder& setup(SetupFn fn) {
    setup_ = std::move(fn);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler fn) {
    invoke_ = std::move(fn);
    return *this;
  }

  // Builds the application on the desktop backend.
  vernel::Result<std::unique_ptr<App>> build(AppContext context) &&;

  std::shared_ptr<std::unordered_map<std::type_index, std::shared_ptr<void>>> states_ =
      std::make_shared<std::unordered_map<std::type_index, std::shared_ptr<void>>>();
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupFn setup_;
  InvokeHandler invoke_;
};

}  // namespace shell
