#pragma once
// One round of the poller: the request's headers, and what a decoded answer does to the state.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notify/feed.h"
#include "notify/poll_request.h"
#include "notify/state.h"

namespace lumivaro {

// Applies a decoded answer: records unseen ids, shows them once the stored mark is not
// zero, and raises the mark.
void handle_feed(State& state, const Feed& feed, const std::function<void(const Item&)>& show);

// The request headers; the cookie only when the webview gave one.
std::vector<HttpHeader> poll_headers(const std::optional<std::string>& session_cookie);

}  // namespace lumivaro
