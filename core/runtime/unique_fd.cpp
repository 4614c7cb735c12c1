#include "core/runtime/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Runtime {

void UniqueFd::Reset(int fd) noexcept {
  const int previous = std::exchange(fd_, fd);
  if (previous >= 0) {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    ::close(previous);
  }
}

Pipe MakePipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw IOException(std::string("Cannot create a pipe: ") + std::strerror(errno));
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace Zentravo::Kovra::Core::Runtime
