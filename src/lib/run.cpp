/*
 * Starts the native host. run() fills the builder with the shared AppState, the plugins, the
 * credential store, the setup hook and an invoke handler. It then builds the application context
 * on a separate thread, builds the app and hands control to its event loop, which ends the
 * process. Start-up failures exit at once with status 101 through _exit, after flushing all C
 * streams.
 */
#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/app_context.h"
#include "app/assets.h"
#include "lib/app_state.h"
#include "lib/dispatcher.h"
#include "lib/host_commands.h"
#include "lib/host_events.h"
#include "lib/auth_session.h"
#include "lib/lifecycle.h"
#include "lib/scheme_registration.h"
#include "lib/setup.h"
#include "inject/paste.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_key_injector.h"
#include "shell/components.h"
#include "shell/global_shortcut.h"

namespace app_lib {
namespace {

[[noreturn]] void fail_startup(const char* what, const std::string& detail) {
  if (detail.empty()) std::fprintf(stderr, "%s\n", what);
  else std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  // _exit skips atexit handlers and static destructors, so buffered output must be flushed by hand
  // first.
  std::fflush(nullptr);
  ::_exit(101);
}

struct ContextJob {
  const vernel::app::EmbeddedAssetTable* assets;
  std::optional<shell::AppContext> result;
  std::string failure;
};

shell::AppContext context_thread_main(const vernel::app::EmbeddedAssetTable& assets) {
  return vernel::app::build_app_context(assets);
}

void* context_thread_entry(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result = context_thread_main(*job->assets);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown fault";
  }
  return nullptr;
}

}  // namespace

std::optional<shell::AppContext> build_context_on_thread() {
  // job lives in this stack frame. The thread writes into it, and pthread_join below makes that
  // write the last access, so returning afterwards leaves no reference to it.
  ContextJob job{&vernel::app::embedded_asset_table(), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK) != 0 ||
      pthread_create(&thread, &attr, context_thread_entry, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return std::nullopt;
  }
  pthread_setname_np(thread, "app-context");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.failure.c_str());
    return std::nullopt;
  }
  return std::move(job.result);
}

void run() {
  shell::Builder builder;
  auto state = std::make_shared<AppState>();
  // The audio host is installed before the state is managed, so the first command already finds
  // it.
  state->recorder.lock()->host = vernel::platform::make_pulse_audio_host();
  builder.manage(state);

  builder.plugin(shell::single_instance_plugin(
      [](shell::AppHandle& app, std::vector<std::string> args, std::string cwd) { on_second_launch(app, args, cwd); }));
  builder.plugin(shell::deep_link_plugin([](std::string_view scheme) -> vernel::Result<void> {
    auto reg = current_user_scheme_registration();
    if (!reg) return std::move(reg).take_error();
    return register_url_scheme(*reg, scheme);
  }));
  builder.plugin(shell::opener_plugin(true));
  builder.plugin(shell::updater_plugin());
  builder.plugin(shell::process_plugin());
  builder.plugin(shell::global_shortcut_plugin(on_hotkey_event));

  std::shared_ptr<vernel::platform::CredentialStore> credentials = vernel::platform::make_secret_credential_store();
  builder.manage(credentials);
  vernel::inject::install_text_insertion(vernel::platform::x11_system_clipboard(),
                                         vernel::platform::create_xtest_key_injector);

  builder.setup(setup_app);
  auto bodies = std::make_shared<HostCommands>(credentials);
  // A refused request is answered here and true is returned at once; every other request goes to
  // invoke_handler with the shared bodies.
  builder.invoke_handler([bodies](shell::InvokeRequest& req) {
    // The session commands carry the token: the main window's page only.
    if (auto refusal = session_command_refusal(req.command, req.window_label)) {
      req.responder.reject(*refusal);
      return true;
    }
    return invoke_handler(req, *bodies);
  });

  // The context is built only after the builder is fully set up. A null result has already printed
  // its reason, so only the exit remains.
  auto context = build_context_on_thread();
  if (!context) {
    std::fflush(nullptr);
    ::_exit(101);
  }
  auto app = std::move(builder).build(std::move(*context));
  if (!app) fail_startup("error while building the application", app.error());
  (*app)->run([](shell::AppHandle& a, shell::RunEvent& ev) {
    on_run_event(a, ev);
    // On exit the X11 clipboard is stopped after the lifecycle handler has seen the event.
    if (ev.kind == shell::RunEventKind::Exit) vernel::platform::stop_x11_system_clipboard();
  });
  std::abort();  // the event loop ends the process
}

int program_main(int argc, char** argv) {
  shell::set_process_args(argc, argv);
  // run() never returns, so no return statement follows.
  run();
}

}  // namespace app_lib
