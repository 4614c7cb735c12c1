/*
 * Takes HTTP requests on a loopback socket, one connection at a time, and hands the body of the
 * first POST to the caller. The constructor binds and listens, so Url is valid and clients can
 * already connect and queue before WaitForReport is called. WaitForReport accepts a connection,
 * lets ReadRequest collect the head and body, answers, and either returns or goes on to the next
 * one. Failures along the way surface as std::runtime_error.
 */
#include "tests/e2e/desktop/report_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "tests/e2e/desktop/desktop_process.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

using Core::Runtime::UniqueFd;

// Reads errno, so it must be called straight after the call that failed.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Reports are a few kilobytes; anything much larger is not ours.
constexpr std::size_t MaxRequestBytes = 4 * 1024 * 1024;

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The name is sought with the line break before it, so a longer header that merely ends in
// "content-length:" does not match. The number parser skips the space and stops at the line's end:
// "Content-Length: 42" gives 42.
std::optional<std::size_t> ContentLength(std::string_view head) {
  const std::string lower = Lower(head);
  const std::string_view name = "\r\ncontent-length:";
  const std::size_t at = lower.find(name);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(lower.substr(at + name.size())));
}

struct Request {
  std::string Method;
  std::string Body;
};

Request ReadRequest(int connection, Clock::time_point deadline) {
  std::string received;
  std::size_t headEnd = std::string::npos;
  std::optional<std::size_t> length;
  char chunk[4096];
  while (true) {
    if (headEnd == std::string::npos) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        length = ContentLength(std::string_view(received).substr(0, headEnd + 2));
      }
    }
    // The blank line takes four bytes: with headEnd at 100 and a length of 20, the request is
    // complete at 124 bytes. Without a Content-Length the body counts as empty.
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + length.value_or(0)) {
      break;
    }
    if (received.size() > MaxRequestBytes) {
      throw std::runtime_error("oversized report");
    }
    if (!WaitReadable(connection, deadline)) {
      throw std::runtime_error("no complete report in time");
    }
    const ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
    if (count == 0) {
      throw std::runtime_error("the report's connection closed early");
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("recv");
    }
    received.append(chunk, static_cast<std::size_t>(count));
  }
  // The method is the text before the first space, "POST" in "POST / HTTP/1.1"; bytes past the
  // announced body are dropped.
  return {received.substr(0, received.find(' ')), received.substr(headEnd + 4, length.value_or(0))};
}

}  // namespace

ReportServer::ReportServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (!listener_) {
    Fail("socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Fail("bind");
  }
  if (::listen(listener_.Get(), 8) != 0) {
    Fail("listen");
  }
  // Binding to port 0 left the choice to the system, so the real port has to be read back.
  socklen_t size = sizeof address;
  if (::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Fail("getsockname");
  }
  port_ = ntohs(address.sin_port);
}

std::string ReportServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string ReportServer::WaitForReport() {
  // Set once outside the loop: requests that are not reports do not extend the wait.
  const Clock::time_point deadline = Clock::now() + Guard;
  while (true) {
    if (!WaitReadable(listener_.Get(), deadline)) {
      throw std::runtime_error("the extension did not report in time");
    }
    const UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      Fail("accept4");
    }
    const Request request = ReadRequest(connection.Get(), deadline);
    const std::string_view answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    // The report is already complete, so a client that left early does not matter; MSG_NOSIGNAL
    // keeps its absence from raising SIGPIPE in the test process.
    static_cast<void>(::send(connection.Get(), answer.data(), answer.size(), MSG_NOSIGNAL));
    if (request.Method == "POST") {
      return request.Body;
    }
  }
}

}  // namespace Zentravo::Kovra::Tests::Desktop
