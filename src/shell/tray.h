// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/context.h"

namespace shell {

class AppHandle;

// The id is what on_menu receives when the item is chosen; text is the label shown.
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// The D-Bus tray leaves kind at its default, so every event it sends is a Click.
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

// menu_on_left_click is published as the ItemIsMenu property; on_menu and on_icon may be empty,
// and then those events are dropped.
struct TrayConfig {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::string title;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(AppHandle&, const std::string& item_id)> on_menu;
  std::function<void(AppHandle&, const TrayIconEvent&)> on_icon;
};

}  // namespace shell
