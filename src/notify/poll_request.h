#pragma once
// The pending-notifications request and its transport.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivaro {

inline constexpr std::chrono::seconds COOKIE_WAIT{10};
inline constexpr std::chrono::seconds POLL_TIMEOUT{20};

// Text percent-encoded as a query value; letters, digits and "-._~" stay as they are.
std::string query_value(std::string_view text);

// HOME_URL + "api/notifications/pending?since=" + last + "&device=" + the device as a query value.
std::string pending_notifications_url(std::int64_t last, std::string_view device);

// A value that could end or split a header line is refused.
bool is_safe_header_value(std::string_view value);

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// One connection-reusing client for the poller's whole life.
class PollAgent {
 public:
  PollAgent();
  ~PollAgent();
  PollAgent(const PollAgent&) = delete;
  PollAgent& operator=(const PollAgent&) = delete;

  // None on a transport failure, a refused header, or a body over the feed limit.
  std::optional<HttpAnswer> get(const std::string& url, const std::vector<HttpHeader>& headers);

 private:
  void* curl_;
};

}  // namespace lumivaro
