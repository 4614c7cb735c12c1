// Floor (b): the same host in C++, linked dynamically against libstdc++ and libcrypto,
// the least any host of ours has to load.
#include <openssl/crypto.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "status_frame.h"

int main() {
  // Touch libcrypto so that the dynamic linker really maps and initialises it.
  if (OpenSSL_version_num() == 0) {
    return 1;
  }
  const std::string payload(kStatusPayload);
  std::string frame(4, '\0');
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) {
    frame[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  frame += payload;
  if (write(1, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
    return 1;
  }
  std::array<char, 4096> buffer{};
  while (read(0, buffer.data(), buffer.size()) > 0) {
  }
  return 0;
}
