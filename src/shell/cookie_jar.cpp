#include "shell/cookie_jar.h"

#include <algorithm>

namespace shell {
namespace {

// The engine keeps one cookie per name, domain and path, and names domains in one case both in its
// reports and in its file.
bool same_identifier(const StoredCookie& a, const StoredCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

const StoredCookie* find(const std::vector<StoredCookie>& cookies, const StoredCookie& like) {
  const auto it = std::ranges::find_if(cookies, [&](const StoredCookie& c) { return same_identifier(c, like); });
  return it == cookies.end() ? nullptr : &*it;
}

}  // namespace

void CookieJar::added(StoredCookie cookie, std::chrono::system_clock::time_point at) {
  cookie.created = at;
  // Set again with the same value, a cookie keeps its age in the engine. An overwrite is
  // reported as the old cookie's removal followed by the new one.
  for (const std::vector<StoredCookie>* earlier : {&added_, &removed_}) {
    const StoredCookie* before = find(*earlier, cookie);
    if (before && before->value == cookie.value && before->created != std::chrono::system_clock::time_point{}) {
      cookie.created = before->created;
    }
  }
  std::erase_if(removed_, [&](const StoredCookie& c) { return same_identifier(c, cookie); });
  std::erase_if(added_, [&](const StoredCookie& c) { return same_identifier(c, cookie); });
  added_.push_back(std::move(cookie));
}

void CookieJar::removed(const StoredCookie& cookie) {
  StoredCookie gone = cookie;
  if (const StoredCookie* known = find(added_, cookie)) gone.created = known->created;
  std::erase_if(added_, [&](const StoredCookie& c) { return same_identifier(c, cookie); });
  std::erase_if(removed_, [&](const StoredCookie& c) { return same_identifier(c, cookie); });
  removed_.push_back(std::move(gone));
}

std::vector<StoredCookie> CookieJar::cookies(const std::vector<StoredCookie>& stored) const {
  std::vector<StoredCookie> out;
  for (const StoredCookie& cookie : stored) {
    if (!find(added_, cookie) && !find(removed_, cookie)) out.push_back(cookie);
  }
  for (StoredCookie cookie : added_) {
    // The file's copy with the same value carries the engine's own date: the one it kept on an
    // overwrite, or the one it wrote once it stored this cookie.
    if (const StoredCookie* on_file = find(stored, cookie); on_file && on_file->value == cookie.value) {
      cookie.created = on_file->created;
    }
    out.push_back(std::move(cookie));
  }
  std::ranges::stable_sort(out, {}, &StoredCookie::created);
  return out;
}

}  // namespace shell
