/*
 * Runs a table of addresses through shell::Url::parse and compares scheme, host and canonical
 * text, then checks that Url copies keep their own value. Accepted addresses come back with a
 * lowercase scheme and host, "/" for an empty path, punycode for an IDN host, and the host taken
 * from after the user information. Text that a lenient WHATWG parser would repair is rejected
 * outright rather than read as a site address. That covers backslashes, tabs, newlines,
 * surrounding spaces, escaped host bytes and missing slashes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/url.h"

namespace {

// scheme also sets the expected outcome: nullopt means the parse must fail. A nullopt host means
// the address has no host, and a nullopt str leaves the canonical text unchecked.
struct UrlCase {
  const char* text;
  std::optional<std::string> scheme;  // none: the text must not parse
  std::optional<std::string> host;
  std::optional<std::string> str;
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, MatchesTheTable) {
  const UrlCase& c = GetParam();
  const std::optional<shell::Url> url = shell::Url::parse(c.text);
  if (!c.scheme) {
    // The streamed message is evaluated only when the expectation fails, which is when url holds a
    // value, so the dereference never reaches an empty optional.
    EXPECT_FALSE(url.has_value()) << c.text << " parsed as " << url->str();
    return;
  }
  ASSERT_TRUE(url.has_value()) << c.text;
  EXPECT_EQ(url->scheme(), *c.scheme);
  EXPECT_EQ(url->host(), c.host);
  // A nullopt str skips only this check; scheme and host were still compared.
  if (c.str) EXPECT_EQ(url->str(), *c.str);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlParse,
    ::testing::Values(UrlCase{"https://lumivaro.test/", "https", "lumivaro.test", "https://lumivaro.test/"},
                      UrlCase{"HTTPS://LUMIVARO.Test:8443/a?b#c", "https", "lumivaro.test",
                              "https://lumivaro.test:8443/a?b#c"},
                      // An empty path reads as "/", as a WHATWG parser writes it.
                      UrlCase{"http://chat.lumivaro.test", "http", "chat.lumivaro.test", "http://chat.lumivaro.test/"},
                      UrlCase{"https://lumivaro.test./", "https", "lumivaro.test.", std::nullopt},
                      // A run of trailing dots stays part of the host, as browsers keep it.
                      UrlCase{"https://lumivaro.test../a", "https", "lumivaro.test..", "https://lumivaro.test../a"},
                      UrlCase{"HTTPS://Us%65r:pw@Chat.LUMIVARO.test...:8443/p?q#f", "https", "chat.lumivaro.test...",
                              "https://User:pw@chat.lumivaro.test...:8443/p?q#f"},
                      // Other empty or broken labels do not parse.
                      UrlCase{"https://../", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://a..lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://..lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://-a.lumivaro.test../", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://a$b.lumivaro.test../", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://b\xc3\xbc"
                              "cher.de/",
                              "https", "xn--bcher-kva.de", "https://xn--bcher-kva.de/"},
                      UrlCase{"https://[::1]:8080/", "https", "[::1]", "https://[::1]:8080/"},
                      UrlCase{"https://1.2.3.4/", "https", "1.2.3.4", std::nullopt},
                      // User information naming the site does not make the address the site's.
                      UrlCase{"https://lumivaro.test@evil.example/", "https", "evil.example", std::nullopt},
                      UrlCase{"https://lumivaro.test:pw@evil.example/", "https", "evil.example", std::nullopt},
                      UrlCase{"data:text/html,hi", "data", std::nullopt, "data:text/html,hi"},
                      UrlCase{"DATA:text/html,hi", "data", std::nullopt, std::nullopt},
                      UrlCase{"about:blank", "about", std::nullopt, "about:blank"},
                      UrlCase{"blob:https://lumivaro.test/0f", "blob", std::nullopt, std::nullopt},
                      UrlCase{"mailto:a@b.example", "mailto", std::nullopt, std::nullopt},
                      UrlCase{"file:///tmp/x", "file", std::nullopt, std::nullopt},
                      UrlCase{"lvapp://localhost/bar.html", "lvapp", "localhost", "lvapp://localhost/bar.html"},
                      // Text a WHATWG parser would repair into a site address does not parse at all.
                      UrlCase{"https://evil.example\\@lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https:\\\\lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://lumi\tvaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://lumivaro.test/\n", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://lumi\rvaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{" https://lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://lumivaro.test/ ", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://lumivaro%2Etest/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://lumivaro.te%73t/", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https:lumivaro.test", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https:/lumivaro.test", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https:///lumivaro.test", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://a@b@lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
                      // No absolute address.
                      UrlCase{"", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"lumivaro.test", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"/bar.html", std::nullopt, std::nullopt, std::nullopt},
                      UrlCase{"https://", std::nullopt, std::nullopt, std::nullopt}));

// A Url copied out of the optional must keep its text after the optional is reassigned. The copy
// must share nothing visible with its source.
TEST(UrlParse, CopiesAreIndependent) {
  std::optional<shell::Url> a = shell::Url::parse("https://lumivaro.test/a");
  ASSERT_TRUE(a);
  shell::Url b = *a;
  a = shell::Url::parse("https://other.example/");
  EXPECT_EQ(b.str(), "https://lumivaro.test/a");
  EXPECT_EQ(a->str(), "https://other.example/");
}

}  // namespace
