/*
 * Registers the running executable as the handler of a URL scheme for the current user on a
 * freedesktop system. current_user_scheme_registration gathers the paths from HOME or the passwd
 * entry, the XDG variables, /proc/self/exe and PATH. register_url_scheme writes the desktop entry
 * built by scheme_desktop_entry into the applications directory and asks xdg-mime to make it the
 * default. Only when that tool is missing, fails or times out does it edit mimeapps.list itself
 * through with_default_handler.
 */
#include "lib/scheme_registration.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lib/private_files.h"
#include "lib/utf8_text.h"

extern char** environ;

namespace app_lib {
namespace fs = std::filesystem;

namespace {

constexpr mode_t PUBLIC_FILE_MODE = 0644;

fs::path xdg_dir(const char* var, const fs::path& home, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v && fs::path(v).is_absolute()) return v;  // relative values are to be ignored
  return home / fallback;
}

// Searches PATH left to right for an executable file. Empty entries are skipped and the first hit
// wins, so with PATH=/a::/b and only /b/xdg-mime present, the result is /b/xdg-mime.
std::optional<fs::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Runs argv with no shell, output discarded; true when it exits 0 in time.
bool run_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard streams go to /dev/null, so the child can neither read the host's input nor
  // write into its log.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // This is posix_spawn, not posix_spawnp, so args[0] must already be a path, which find_on_path
  // supplies.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    // Polls every 10 ms without blocking, so the wait can end at the deadline; an interrupted
    // waitpid is retried.
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (w < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // After SIGKILL the child is reaped so it does not stay behind as a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

vernel::Result<SchemeRegistration> current_user_scheme_registration() {
  fs::path home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return vernel::err("no home directory");
  }
  std::error_code ec;
  // The path is resolved from /proc/self/exe, so the desktop entry names the real binary whatever
  // argv[0] said.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return vernel::step_error("executable path", ec.message());

  SchemeRegistration r;
  r.applications_dir = xdg_dir("XDG_DATA_HOME", home, ".local/share") / "applications";
  r.mimeapps_list = xdg_dir("XDG_CONFIG_HOME", home, ".config") / "mimeapps.list";
  r.executable = exe;
  r.xdg_mime = find_on_path("xdg-mime");
  return r;
}

vernel::Result<std::string> scheme_desktop_entry(const fs::path& executable, std::string_view scheme) {
  const std::string exe = executable.string();
  if (!is_valid_utf8(exe)) return vernel::err("executable path is not UTF-8");
  // NUL, carriage return and newline are refused because each would break the one-line Exec key.
  if (exe.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
    return vernel::err("executable path holds a line break");

  // Exec quoting: inside double quotes, `"`, `` ` ``, `$` and `\` take a
  // backslash; then the value's own escaping doubles every backslash, and a
  // field code's `%` is written `%%`.
  std::string quoted = "\"";
  for (char c : exe) {
    // Example: /opt/a$b%c becomes "/opt/a\\$b%%c", and a backslash in the path becomes four
    // backslashes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') quoted += '%';
    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  quoted += '"';

  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=ВЕРНЕЛ\n";
  text += "Exec=" + quoted + " %u\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
  return text;
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_file) {
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_file) + ";";
  std::vector<std::string> lines;
  // Splits on newlines. A final newline yields no extra empty line, so "a\nb\n" and "a\nb" both
  // give two lines.
  for (size_t start = 0; start < mimeapps.size();) {
    size_t nl = mimeapps.find('\n', start);
    lines.emplace_back(mimeapps.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }

  const auto trimmed = [](const std::string& l) {
    auto b = l.find_first_not_of(" \t");
    auto e = l.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : l.substr(b, e - b + 1);
  };
  // The key is the trimmed text before the first '=', with the spaces before the '=' removed; a
  // line without '=' has an empty key.
  const auto key_of = [&](const std::string& l) {
    std::string t = trimmed(l);
    auto eq = t.find('=');
    if (eq == std::string::npos) return std::string();
    std::string k = t.substr(0, eq);
    return k.substr(0, k.find_last_not_of(" \t") + 1);
  };

  std::vector<std::string> out;
  bool in_defaults = false, seen_section = false, placed = false;
  // Appends the entry to the section that ends here, ahead of its blank lines.
  const auto close_section = [&] {
    if (!in_defaults || placed) return;
    size_t at = out.size();
    while (at > 0 && trimmed(out[at - 1]).empty()) --at;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), entry);
    placed = true;
  };
  for (const auto& l : lines) {
    std::string t = trimmed(l);
    // A section header closes the previous section. If that section was [Default Applications] and
    // had no line for this type, the entry is placed there.
    if (!t.empty() && t.front() == '[') {
      close_section();
      in_defaults = t == "[Default Applications]";
      seen_section = seen_section || in_defaults;
      out.push_back(l);
      continue;
    }
    // The first line for this type in any [Default Applications] section is replaced in place by
    // the entry. Later lines for the type are dropped, so it ends up listed once.
    if (in_defaults && key_of(l) == mime_type) {
      if (!placed) out.push_back(entry);
      placed = true;
      continue;
    }
    out.push_back(l);
  }
  close_section();
  // With no such section, the file gains one at the end, separated by a blank line. For empty
  // input the result is "[Default Applications]\n<entry>\n".
  if (!seen_section) {
    if (!out.empty() && !trimmed(out.back()).empty()) out.emplace_back();
    out.emplace_back("[Default Applications]");
    out.push_back(entry);
  }

  std::string text;
  for (const auto& l : out) text += l + "\n";
  return text;
}

vernel::Result<void> register_url_scheme(const SchemeRegistration& reg, std::string_view scheme) {
  auto entry = scheme_desktop_entry(reg.executable, scheme);
  if (!entry) return std::move(entry).take_error();

  std::error_code ec;
  fs::create_directories(reg.applications_dir, ec);
  if (ec) return vernel::step_error("create dir", ec.message());
  const fs::path desktop = reg.applications_dir / SCHEME_DESKTOP_FILE;
  if (auto w = write_file_atomic(desktop, *entry, PUBLIC_FILE_MODE); !w)
    return vernel::step_error("write " + desktop.string(), w.error());

  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  // xdg-mime is tried first; a missing tool, a non-zero exit or a timeout falls through to editing
  // mimeapps.list directly.
  if (reg.xdg_mime &&
      run_bounded({reg.xdg_mime->string(), "default", std::string(SCHEME_DESKTOP_FILE), mime}, reg.xdg_mime_timeout))
    return {};

  // A missing mimeapps.list reads as empty text, while an unreadable one stops here so its
  // contents are not overwritten.
  auto current = read_file_if_exists(reg.mimeapps_list);
  if (!current) return vernel::step_error("read " + reg.mimeapps_list.string(), current.error());
  fs::create_directories(reg.mimeapps_list.parent_path(), ec);
  if (ec) return vernel::step_error("create dir", ec.message());
  const std::string text = with_default_handler(current->value_or(""), mime, SCHEME_DESKTOP_FILE);
  if (auto w = write_file_atomic(reg.mimeapps_list, text, PUBLIC_FILE_MODE); !w)
    return vernel::step_error("write " + reg.mimeapps_list.string(), w.error());
  return {};
}

}  // namespace app_lib
