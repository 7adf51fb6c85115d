#include "notify/poll_round.h"

#include <algorithm>

#include "context/identity.h"
#include "notify/session_cookie.h"

namespace lumivaro {

void handle_feed(State& state, const Feed& feed, const std::function<void(const Item&)>& show) {
  const std::int64_t show_mark = state.last;
  for (const Item& item : feed.items()) {
    if (std::find(state.seen.begin(), state.seen.end(), item.id) != state.seen.end()) continue;
    record_seen(state, item.id);
    if (show_mark != 0) show(item);
  }
  state.last = std::max(state.last, feed.last());
}

std::vector<HttpHeader> poll_headers(const std::optional<std::string>& session_cookie) {
  std::vector<HttpHeader> headers{{"Accept", "application/json"}, {"User-Agent", std::string(PRODUCT_TOKEN)}};
  if (session_cookie) headers.push_back({"Cookie", std::string(SESSION_COOKIE_NAME) + "=" + *session_cookie});
  return headers;
}

}  // namespace lumivaro
