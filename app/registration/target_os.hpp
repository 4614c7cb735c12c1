#pragma once

#include <cstdint>

namespace Zentravo::Kovra::Registration {

// The operating system a registration plan or package layout is built for. The builders
// test for Windows and MacOs and read every other value, unknown ones included, as Linux.
enum class TargetOs : std::int32_t {
  Windows = 0,
  MacOs = 1,
  Linux = 2,
};

}  // namespace Zentravo::Kovra::Registration
