#include "shell/global_shortcut.h"

namespace shell {
namespace {

class GlobalShortcut final : public Plugin {
 public:
  explicit GlobalShortcut(ShortcutHandler handler) : handler_(std::move(handler)) {}
  std::string name() const override { return "global-shortcut"; }

 private:
  ShortcutHandler handler_;
};

}  // namespace

std::unique_ptr<Plugin> global_shortcut_plugin(ShortcutHandler handler) {
  return std::make_unique<GlobalShortcut>(std::move(handler));
}

}  // namespace shell
