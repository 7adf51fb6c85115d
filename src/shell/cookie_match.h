#pragma once
// Which stored cookies a request would carry (RFC 6265, section 5.4). Qt-free.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/native_webview.h"

namespace shell {

struct StoredCookie {
  std::string name;
  std::string value;
  // A leading "." marks a domain cookie (the host and its sub-hosts); without it the
  // cookie is host-only.
  std::string domain;
  std::string path;
  bool secure = false;
  std::optional<std::chrono::system_clock::time_point> expires;  // none: a session cookie
  std::chrono::system_clock::time_point created{};               // when the engine made it
};

struct CookieRequest {
  std::string host;     // lower case
  std::string path;     // of the address; empty counts as "/"
  bool secure = false;  // https
};

// In the engine's order: longest path first, then oldest first (section 5.4, step 2), and
// otherwise in the store's order.
std::vector<Cookie> cookies_for_url(const std::vector<StoredCookie>& store, const CookieRequest& request,
                                    std::chrono::system_clock::time_point now);

}  // namespace shell
