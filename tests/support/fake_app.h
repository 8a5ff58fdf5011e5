// An application handle for unit tests: windows in memory, a temporary data
// directory, recorded events.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"

namespace testing_support {

// A window whose state lives in plain fields that tests read and set directly. Each setter writes
// config_ or a flag and returns an empty success, so no method here reports an error.
class FakeWindow : public shell::Window {
 public:
  // config_ is declared before visible_, so it is built first and visible_ reads the moved-in
  // config rather than the moved-from parameter.
  explicit FakeWindow(shell::WindowConfig config) : config_(std::move(config)), visible_(config_.visible) {}
  const std::string& label() const override { return config_.label; }
  // Showing also clears minimized_, so a later is_minimized reports false without a separate
  // unminimize call.
  vernel::Result<void> show() override { visible_ = true; minimized_ = false; return {}; }
  vernel::Result<void> hide() override { visible_ = false; return {}; }
  vernel::Result<bool> is_visible() override { return visible_; }
  vernel::Result<bool> is_minimized() override { return minimized_; }
  vernel::Result<void> unminimize() override { minimized_ = false; return {}; }
  vernel::Result<void> set_focus() override { focused_ = true; return {}; }
  vernel::Result<void> set_always_on_top(bool on) override { config_.always_on_top = on; return {}; }
  vernel::Result<void> set_position(shell::Position p) override { config_.x = p.x; config_.y = p.y; return {}; }
  vernel::Result<void> set_size(shell::Size s) override { config_.width = s.width; config_.height = s.height; return {}; }
  vernel::Result<shell::Size> inner_size() override { return shell::Size{config_.width, config_.height}; }
  // An unset x or y reads as 0, so a window created without a position reports the origin.
  vernel::Result<shell::Position> outer_position() override { return shell::Position{config_.x.value_or(0), config_.y.value_or(0)}; }
  // Both monitor queries return the same field, so a test that sets monitor to nullopt makes the
  // window report no monitor at all.
  std::optional<shell::Monitor> current_monitor() override { return monitor; }
  std::optional<shell::Monitor> primary_monitor() override { return monitor; }
  // Closing only sets the flag; the window stays in FakeApp::windows_, but get_window and
  // windows() then skip it.
  void close() override { closed = true; }

  shell::WindowConfig config_;
  bool visible_ = true;
  bool minimized_ = false;
  bool focused_ = false;
  bool closed = false;
  std::optional<shell::Monitor> monitor = shell::Monitor{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0};
};

// One recorded emit or emit_to call, kept in order of the calls.
struct EmittedEvent {
  std::string target;  // empty: all windows
  std::string event;
  shell::Json payload;
};

// Fake application handle: windows in a map keyed by label, events in a mutex-guarded list, and
// failure switches that push callers onto their error paths.
class FakeApp : public shell::AppHandle {
 public:
  // An empty data_dir makes app_data_dir fail. The package fields match the identity that the app
  // context test expects from the real build.
  explicit FakeApp(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {
    package_.name = "VERNEL";
    package_.version = "2.0.0-73";
    package_.package_name = "app";
  }

  // The state is keyed by the static type T, not by the object's dynamic type.
  template <typename T>
  void manage(std::shared_ptr<T> s) { states_->emplace(std::type_index(typeid(T)), std::move(s)); }

  std::shared_ptr<FakeWindow> add_window(shell::WindowConfig c) {
    auto w = std::make_shared<FakeWindow>(std::move(c));
    // Assigning through operator[] replaces an earlier window with the same label, even a closed
    // one.
    windows_[w->label()] = w;
    return w;
  }

  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end() || it->second->closed) return nullptr;
    return it->second;
  }
  std::vector<std::shared_ptr<shell::Window>> windows() override {
    std::vector<std::shared_ptr<shell::Window>> out;
    // std::map iterates in label order, so the result is sorted by label, with closed windows left
    // out.
    for (auto& [_, w] : windows_) if (!w->closed) out.push_back(w);
    return out;
  }
  vernel::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& c) override {
    // A test sets fail_create_window to make every later create_window call fail.
    if (fail_create_window) return vernel::err("create window failed");
    return std::shared_ptr<shell::Window>(add_window(c));
  }
  vernel::Result<std::filesystem::path> app_data_dir() override {
    if (data_dir_.empty()) return vernel::err("no data directory");
    std::error_code ec;
    // Errors from create_directories go into ec and are dropped; the path is returned whether or
    // not the directory could be made.
    std::filesystem::create_directories(data_dir_, ec);
    return data_dir_;
  }
  const shell::PackageInfo& package_info() const override { return package_; }
  const shell::AppContext& context() const override { return context_; }
  void emit(std::string_view event, const shell::Json& payload) override {
    // emit, emit_to and take_events all lock mu, so events may be recorded from other threads
    // while a test drains them.
    std::lock_guard<std::mutex> l(mu);
    // An empty target marks a broadcast to all windows.
    events.push_back({"", std::string(event), payload});
  }
  void emit_to(std::string_view label, std::string_view event, const shell::Json& payload) override {
    std::lock_guard<std::mutex> l(mu);
    events.push_back({std::string(label), std::string(event), payload});
  }
  // Only the code is recorded; the test process keeps running, and exit_code stays empty until
  // this is called.
  void exit(int code) override { exit_code = code; }
  // fn runs at once on the calling thread, so work posted to the main thread has finished when
  // this returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  vernel::Result<void> create_tray(shell::TrayConfig config) override {
    if (fail_create_tray) return vernel::err("tray failed");
    trays.push_back(std::move(config));
    return {};
  }
  // Linear search by name; the first plugin with a matching name wins, and nullptr comes back when
  // none matches.
  shell::Plugin* plugin(std::string_view name) override {
    for (auto& p : plugins) {
      if (p->name() == name) return p.get();
    }
    return nullptr;
  }

  std::vector<EmittedEvent> take_events() {
    std::lock_guard<std::mutex> l(mu);
    // std::exchange returns the recorded events and leaves the list empty, so each call sees only
    // the events emitted since the previous call.
    return std::exchange(events, {});
  }

  std::mutex mu;
  std::vector<EmittedEvent> events;
  std::optional<int> exit_code;
  bool fail_create_window = false;
  bool fail_create_tray = false;
  std::vector<shell::TrayConfig> trays;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  shell::PackageInfo package_;
  shell::AppContext context_;
  std::filesystem::path data_dir_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
};

}  // namespace testing_support
