#include "shell/cookie_match.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool domain_matches(std::string_view cookie_domain, const std::string& host) {
  const std::string domain = lower(cookie_domain);
  if (domain.empty()) return false;
  if (domain.front() != '.') return domain == host;
  const std::string_view bare = std::string_view(domain).substr(1);
  if (bare.empty()) return false;
  if (host == bare) return true;
  return host.size() > domain.size() && host.ends_with(domain);
}

bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (cookie_path.empty()) cookie_path = "/";
  if (request_path.empty()) request_path = "/";
  if (!request_path.starts_with(cookie_path)) return false;
  if (request_path.size() == cookie_path.size()) return true;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

}  // namespace

std::vector<Cookie> cookies_for_url(const std::vector<StoredCookie>& store, const CookieRequest& request,
                                    std::chrono::system_clock::time_point now) {
  const std::string host = lower(request.host);
  std::vector<const StoredCookie*> matching;
  for (const StoredCookie& cookie : store) {
    if (cookie.secure && !request.secure) continue;
    if (cookie.expires && *cookie.expires <= now) continue;
    if (!domain_matches(cookie.domain, host)) continue;
    if (!path_matches(cookie.path, request.path)) continue;
    matching.push_back(&cookie);
  }
  const auto path_length = [](const StoredCookie* cookie) { return std::max<std::size_t>(cookie->path.size(), 1); };
  std::stable_sort(matching.begin(), matching.end(), [&](const StoredCookie* a, const StoredCookie* b) {
    if (path_length(a) != path_length(b)) return path_length(a) > path_length(b);
    return a->created < b->created;
  });
  std::vector<Cookie> out;
  out.reserve(matching.size());
  for (const StoredCookie* cookie : matching) {
    out.push_back({cookie->name, cookie->value, !cookie->domain.starts_with('.')});
  }
  return out;
}

}  // namespace shell
