#include <cstdio>
#include <string>

#include "core/protocol/kovra_protocol.hpp"

int main() {
  using Zentravo::Kovra::Core::Protocol::KovraProtocol;
  const std::string line = "zentravo-kovra " + KovraProtocol::Version() + " (" + std::string(KovraProtocol::ProtocolId) + ")\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}
