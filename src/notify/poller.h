#pragma once
// The notification poller: a thread that lives as long as the process.

#include <functional>
#include <optional>
#include <string>

#include "notify/feed.h"
#include "notify/poll_request.h"
#include "notify/state.h"
#include "shell/shell.h"

namespace lumivaro {

// Applies a decoded answer: records unseen ids, shows them once the stored mark is not
// zero, and raises the mark.
void handle_feed(State& state, const Feed& feed, const std::function<void(const Item&)>& show);

// The request headers; the cookie only when the webview gave one.
std::vector<HttpHeader> poll_headers(const std::optional<std::string>& session_cookie);

// The cookie of the site webview, waiting at most COOKIE_WAIT for the main thread.
std::optional<std::string> fetch_session_cookie(const shell::ShellHandle& handle);

[[noreturn]] void poll_notifications(shell::ShellHandle handle);
[[noreturn]] void run_poller_thread(shell::ShellHandle handle);

}  // namespace lumivaro
