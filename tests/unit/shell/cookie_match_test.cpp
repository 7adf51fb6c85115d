#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "shell/cookie_match.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> names(const std::vector<Cookie>& cookies) {
  std::vector<std::string> out;
  for (const Cookie& cookie : cookies) out.push_back(cookie.name);
  return out;
}

TEST(CookiesForUrl, RequestCarriesOnlyMatchingCookiesLongestPathFirst) {
  const auto now = std::chrono::system_clock::now();
  const std::vector<StoredCookie> store = {
      {"host_only", "1", "lumivaro.test", "/", false, std::nullopt},
      {"domain", "2", ".lumivaro.test", "/", false, std::nullopt},
      {"sub_only", "3", "chat.lumivaro.test", "/", false, std::nullopt},
      {"secure", "4", ".lumivaro.test", "/", true, std::nullopt},
      {"expired", "5", ".lumivaro.test", "/", false, now - 1s},
      {"later", "6", ".lumivaro.test", "/", false, now + 1h},
      {"deep", "7", ".lumivaro.test", "/app", false, std::nullopt},
      {"deep_slash", "8", ".lumivaro.test", "/app/", false, std::nullopt},
      {"other_site", "9", ".foreign.test", "/", false, std::nullopt},
      {"suffix_only", "10", ".ivaro.test", "/", false, std::nullopt},
      {"upper", "11", ".LUMIVARO.test", "/", false, std::nullopt},
  };
  struct Case {
    CookieRequest request;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{"lumivaro.test", "/", true}, {"host_only", "domain", "secure", "later", "upper"}},
      {{"lumivaro.test", "/", false}, {"host_only", "domain", "later", "upper"}},
      {{"lumivaro.test", "", true}, {"host_only", "domain", "secure", "later", "upper"}},
      {{"chat.lumivaro.test", "/", true}, {"domain", "sub_only", "secure", "later", "upper"}},
      {{"a.chat.lumivaro.test", "/", false}, {"domain", "later", "upper"}},
      {{"lumivaro.test", "/app", false}, {"deep", "host_only", "domain", "later", "upper"}},
      {{"lumivaro.test", "/app/x", false}, {"deep_slash", "deep", "host_only", "domain", "later", "upper"}},
      {{"lumivaro.test", "/apps", false}, {"host_only", "domain", "later", "upper"}},
      {{"LUMIVARO.test", "/", false}, {"host_only", "domain", "later", "upper"}},
      {{"xlumivaro.test", "/", true}, {}},
      {{"foreign.test", "/", true}, {"other_site"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(cookies_for_url(store, c.request, now)), c.names)
        << c.request.host << c.request.path << (c.request.secure ? " https" : " http");
  }
}

TEST(CookiesForUrl, KeepsValuesAndRepeatedNamesOldestFirst) {
  const auto now = std::chrono::system_clock::now();
  const std::vector<StoredCookie> store = {
      {"lv_s", "newer", "lumivaro.test", "/", true, std::nullopt, now - 1min},
      {"other", "x", ".lumivaro.test", "/", true, std::nullopt, now - 2min},
      {"lv_s", "", ".lumivaro.test", "/", true, std::nullopt, now - 3min},
  };
  const std::vector<Cookie> cookies = cookies_for_url(store, {"lumivaro.test", "/", true}, now);
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].value, "");
  EXPECT_EQ(cookies[1].value, "x");
  EXPECT_EQ(cookies[2].value, "newer");
}

TEST(CookiesForUrl, TellsTheHostsOwnCookiesFromDomainCookies) {
  const auto now = std::chrono::system_clock::now();
  const std::vector<StoredCookie> store = {
      {"own", "1", "lumivaro.test", "/", true, std::nullopt, now - 3min},
      {"domain", "2", ".lumivaro.test", "/", true, std::nullopt, now - 2min},
      {"upper_own", "3", "LUMIVARO.test", "/", true, std::nullopt, now - 1min},
  };
  std::vector<std::pair<std::string, bool>> seen;
  for (const Cookie& cookie : cookies_for_url(store, {"lumivaro.test", "/", true}, now)) {
    seen.emplace_back(cookie.name, cookie.host_only);
  }
  const std::vector<std::pair<std::string, bool>> expected = {{"own", true}, {"domain", false}, {"upper_own", true}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace shell
