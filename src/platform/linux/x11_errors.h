// X protocol errors on our own connections are recorded, not fatal. Xlib's
// error handler is process-wide; errors on other connections go on to the
// handler that was there before.
#pragma once

#include <X11/Xlib.h>

namespace vernel::platform::x11 {

// Call on the thread that runs the desktop toolkit (it swaps the handler
// around its own error traps), before the connection is used.
void watch_errors(Display* display);
void unwatch_errors(Display* display);
// The code of the first error since the last call, 0 when there was none.
int take_error(Display* display);

}  // namespace vernel::platform::x11
