// A top-level window with one web view.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"

namespace shell {

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // app-relative
  std::string title;
  double width = 800;               // logical pixels
  double height = 600;
  std::optional<double> x, y;       // logical; none lets the window manager choose
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;                // focused when shown
  bool focusable = true;            // false: never takes the keyboard focus
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool all_workspaces = false;
};

struct Position { double x = 0, y = 0; };
struct Size { double width = 0, height = 0; };
struct Monitor {
  Position position;     // logical
  Size size;             // logical
  Position work_position;
  Size work_size;
  double scale_factor = 1;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual vernel::Result<void> show() = 0;
  virtual vernel::Result<void> hide() = 0;
  virtual vernel::Result<bool> is_visible() = 0;
  virtual vernel::Result<bool> is_minimized() = 0;
  virtual vernel::Result<void> unminimize() = 0;
  virtual vernel::Result<void> set_focus() = 0;
  virtual vernel::Result<void> set_always_on_top(bool on) = 0;
  virtual vernel::Result<void> set_position(Position logical) = 0;
  virtual vernel::Result<void> set_size(Size logical) = 0;
  virtual vernel::Result<Size> inner_size() = 0;        // logical
  virtual vernel::Result<Position> outer_position() = 0; // logical
  virtual std::optional<Monitor> current_monitor() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // Destroys the window; later lookups of its label find nothing.
  virtual void close() = 0;
};

}  // namespace shell
