#pragma once
// The site's session cookie, asked of the site webview on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/reply_channel.h"
#include "shell/native_webview.h"

namespace lumivaro {

inline constexpr const char* SESSION_COOKIE_NAME = "lv_s";

// The value of the home host's own cookie named exactly lv_s, or none. A domain cookie of that
// name counts only without one: any host of the domain may set it, and would otherwise choose
// whose notifications the poller fetches. Among cookies of one kind the last one wins.
std::optional<std::string> choose_session_cookie(const std::vector<shell::Cookie>& cookies);

void on_cookies_received(const CookieReplyChannel::Sender& sender, std::optional<std::vector<shell::Cookie>> cookies);

void request_session_cookie(const CookieReplyChannel::Sender& sender,
                            const std::shared_ptr<shell::NativeWebview>& webview);

}  // namespace lumivaro
