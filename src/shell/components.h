// The shell's components that the program registers at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/global_shortcut.h"

namespace shell {

// A later launch's arguments and working directory reach the running instance.
using SecondLaunchFn = std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> single_instance_plugin(SecondLaunchFn on_second_launch);

// Deep links: the schemes come from the build-time configuration. A batch of
// received links reaches the listeners as the JSON text of an array of URLs.
using DeepLinkListener = std::function<void(AppHandle&, const std::string& payload_json)>;
using SchemeRegistrationFn = std::function<vernel::Result<void>(std::string_view scheme)>;

class DeepLinkService {
 public:
  virtual ~DeepLinkService() = default;
  // Makes the desktop hand links of the scheme to this program.
  virtual vernel::Result<void> register_scheme(std::string_view scheme) = 0;
  // Listens for "deep-link://new-url".
  virtual void listen(DeepLinkListener listener) = 0;
};

std::unique_ptr<Plugin> deep_link_plugin(SchemeRegistrationFn register_scheme);

inline DeepLinkService* deep_link_service(AppHandle& app) {
  return dynamic_cast<DeepLinkService*>(app.plugin("deep-link"));
}

// Opens URLs with the system's default handler; with the click handler, link
// clicks that would open a new window go to the browser instead.
std::unique_ptr<Plugin> opener_plugin(bool page_click_handler);

// Update check and install.
std::unique_ptr<Plugin> updater_plugin();

// The global-shortcut component's registrar, or null when it is not registered.
inline ShortcutRegistrar* shortcut_registrar(AppHandle& app) {
  return dynamic_cast<ShortcutRegistrar*>(app.plugin("global-shortcut"));
}

// Exit and restart for the pages.
std::unique_ptr<Plugin> process_plugin();

}  // namespace shell
