#include "main/warm_up.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/http_agent.h"

namespace lumivaro {
namespace {

// A loopback HTTP server that answers each request with the status set for its path and
// records the request lines in arrival order.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::map<std::string, int> statuses) : statuses_(std::move(statuses)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so bind takes a free one, and getsockname reads it back before the
    // thread starts.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // Shutting the listener down makes the blocked accept fail, so serve returns and join can
    // finish.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> request_lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Handles one connection at a time. It reads until the blank line that ends the headers or until
  // the peer closes, then takes the path between the first two spaces of the request line. Finally
  // it replies and closes the connection.
  void serve() {
    for (;;) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string line = request.substr(0, request.find("\r\n"));
      {
        const std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      const std::size_t path_start = line.find(' ') + 1;
      const std::string path = line.substr(path_start, line.find(' ', path_start) - path_start);
      const auto status = statuses_.find(path);
      const std::string answer = "HTTP/1.1 " + std::to_string(status == statuses_.end() ? 200 : status->second) +
                                 " X\r\nContent-Length: 12\r\nConnection: close\r\n\r\n";
      (void)!write(connection, answer.data(), answer.size());
      close(connection);
    }
  }

  std::map<std::string, int> statuses_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// An address on which nothing listens.
std::string refused_url() {
  // Binds a probe socket to a free loopback port and closes it without listening. A connection
  // there is refused unless something else takes the port in the meantime.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

class NoProxy {
 public:
  NoProxy() {
    const char* old = std::getenv("NO_PROXY");
    if (old != nullptr) saved_ = old;
    setenv("NO_PROXY", "127.0.0.1", 1);
  }
  ~NoProxy() {
    if (saved_) {
      setenv("NO_PROXY", saved_->c_str(), 1);
    } else {
      unsetenv("NO_PROXY");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The refused address and the non-address produce no request line. The other four must arrive as
// HEAD requests in list order, and must already be recorded when warm_up returns.
TEST(WarmUp, SendsOneHeadPerAddressInOrderWhateverTheOutcome) {
  init_http_client();
  const NoProxy no_proxy;
  LoopbackServer server({{"/missing", 404}, {"/busy", 503}});
  warm_up({server.url("/"), server.url("/missing"), refused_url(), "not an address", server.url("/busy"),
           server.url("/last")});
  EXPECT_EQ(server.request_lines(), (std::vector<std::string>{"HEAD / HTTP/1.1", "HEAD /missing HTTP/1.1",
                                                              "HEAD /busy HTTP/1.1", "HEAD /last HTTP/1.1"}));
}

}  // namespace
}  // namespace lumivaro
