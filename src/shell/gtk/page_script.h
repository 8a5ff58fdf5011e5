#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

// The page-side interface `window.__shell`, bound to one window and to the
// secret that proves a call comes from the program's own page.
std::string page_interface_script(std::string_view window_label, std::string_view token);

// Cancels link clicks that would open a new window and sends them to the opener.
std::string opener_click_script();

}  // namespace shell::gtk
