#include "notify/session_cookie.h"

#include "main/site.h"

namespace lumivaro {

std::optional<std::string> choose_session_cookie(const std::vector<shell::Cookie>& cookies) {
  std::optional<std::string> own;
  std::optional<std::string> domain;
  for (const auto& cookie : cookies) {
    if (cookie.name == SESSION_COOKIE_NAME) (cookie.host_only ? own : domain) = cookie.value;
  }
  return own ? own : domain;
}

void on_cookies_received(const CookieReplyChannel::Sender& sender, std::optional<std::vector<shell::Cookie>> cookies) {
  if (!cookies) {
    sender.send(std::nullopt);
    return;
  }
  sender.send(choose_session_cookie(*cookies));
}

void request_session_cookie(const CookieReplyChannel::Sender& sender,
                            const std::shared_ptr<shell::NativeWebview>& webview) {
  const bool asked = webview && webview->get_cookies(HOME_URL, [completion_sender = sender](auto cookies) {
    on_cookies_received(completion_sender, std::move(cookies));
  });
  if (!asked) sender.send(std::nullopt);
}

}  // namespace lumivaro
