#pragma once

#include <string>

#include "tests/e2e/desktop/desktop_process.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

// A private X display: Xvfb on a display number it picks itself among the free ones,
// reachable only through its local socket, stopped when the object goes.
class XvfbDisplay {
 public:
  // Returns once the server accepts clients; std::runtime_error when it does not start.
  XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() { server_.Stop(); }

  // The size of its one screen.
  static constexpr int Width = 1280;
  static constexpr int Height = 1024;

  // The value for DISPLAY, ":N".
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }

 private:
  DesktopProcess server_;
  std::string name_;
};

}  // namespace Zentravo::Kovra::Tests::Desktop
