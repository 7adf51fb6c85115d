#include "notify/poll_request.h"

#include <curl/curl.h>

#include <chrono>

#include "main/http_agent.h"
#include "main/site.h"
#include "notify/feed.h"
#include "notify/poll_schedule.h"

namespace lumivaro {
namespace {

struct BodySink {
  std::string body;
  bool over_limit = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // A body that reaches the limit can never decode; stop reading it.
  if (sink->body.size() + bytes >= FEED_BODY_LIMIT) {
    sink->over_limit = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

// Polls come a little over POLL_PERIOD apart; libcurl's default limit for reusing an idle
// connection (118 s) is just short of that.
constexpr long CONNECTION_MAX_IDLE_S = POLL_PERIOD / TICKS_PER_SECOND + 60;
// Keep-alive probes keep an idle connection known to routers on the way, and find it dead.
constexpr long KEEPALIVE_IDLE_S = 60;
constexpr long KEEPALIVE_INTERVAL_S = 30;

}  // namespace

// By hand: libcurl's escaper fails on long input, and a value must always be encodable.
std::string query_value(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string value;
  value.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      value.push_back(c);
    } else {
      value.push_back('%');
      value.push_back(HEX[byte >> 4]);
      value.push_back(HEX[byte & 0x0F]);
    }
  }
  return value;
}

std::string pending_notifications_url(std::int64_t last, std::string_view device) {
  return HOME_URL + "api/notifications/pending?since=" + std::to_string(last) + "&device=" + query_value(device);
}

bool is_safe_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

PollAgent::PollAgent() : curl_(new_http_agent()) {
  auto* curl = static_cast<CURL*>(curl_);
  if (!curl) return;
  // Set once: the handle keeps its connections, TLS sessions and parsed CA store between polls.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(POLL_TIMEOUT).count()));
  // Redirects stay on https; libcurl drops a custom Cookie header when the host changes.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, CONNECTION_MAX_IDLE_S);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
}

PollAgent::~PollAgent() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::optional<HttpAnswer> PollAgent::get(const std::string& url, const std::vector<HttpHeader>& headers) {
  auto* curl = static_cast<CURL*>(curl_);
  if (!curl) return std::nullopt;
  if (!is_safe_header_value(url)) return std::nullopt;

  curl_slist* header_list = nullptr;
  for (const auto& header : headers) {
    if (!is_safe_header_value(header.value)) {
      curl_slist_free_all(header_list);
      return std::nullopt;
    }
    header_list = curl_slist_append(header_list, (header.name + ": " + header.value).c_str());
  }

  BodySink sink;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_slist_free_all(header_list);

  if (result != CURLE_OK || sink.over_limit) return std::nullopt;
  return HttpAnswer{status, std::move(sink.body)};
}

}  // namespace lumivaro
