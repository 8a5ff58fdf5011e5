/*
 * Keeps a copy of the process arguments in one function-local static vector, filled by
 * set_process_args and read back by process_args.
 */
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {
namespace {
std::vector<std::string>& args_storage() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

// Replaces any earlier copy; argv must hold at least argc readable strings.
void set_process_args(int argc, char** argv) {
  auto& a = args_storage();
  a.assign(argv, argv + argc);
}

const std::vector<std::string>& process_args() { return args_storage(); }

}  // namespace shell
