// The CLIPBOARD selection of the X server as text.
//
// An X selection holds no data: its owner hands the text to each program
// that asks, for as long as it owns it. So the owner here has a connection
// and a thread of its own that serves requests (large texts incrementally)
// while the program runs; reads go over a second connection, through the
// server, like any other program's.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace vernel::platform::x11 {

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard();
  ~X11Clipboard() override;  // stops the owner; the text leaves the clipboard
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  Result<void> set_text(std::string_view text) override;
  Result<std::string> read_text() override;
  // Ends the owner's thread and both connections; the next call starts anew.
  void stop();

  class Owner;
  class Reader;

 private:
  std::mutex owner_mutex_;
  std::unique_ptr<Owner> owner_;  // started by the first write
  std::mutex reader_mutex_;
  std::unique_ptr<Reader> reader_;  // opened by the first read
};

}  // namespace vernel::platform::x11

namespace vernel::platform {

// The process's clipboard on the X server: its owner starts with the first
// write. Stop it when the program ends; the text then leaves the clipboard.
Clipboard& x11_system_clipboard();
void stop_x11_system_clipboard();

}  // namespace vernel::platform
