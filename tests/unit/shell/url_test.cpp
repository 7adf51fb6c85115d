#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/url.h"

namespace {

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
    EXPECT_FALSE(url.has_value()) << c.text << " parsed as " << url->str();
    return;
  }
  ASSERT_TRUE(url.has_value()) << c.text;
  EXPECT_EQ(url->scheme(), *c.scheme);
  EXPECT_EQ(url->host(), c.host);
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

// Hosts as the engine reads them under UTS #46; where this parser is stricter, it only ever
// refuses, so such a host is never the site's.
INSTANTIATE_TEST_SUITE_P(
    Hosts, UrlParse,
    ::testing::Values(
        // Mapped or ignored characters, as the engine maps them.
        UrlCase{"https://\xef\xbd\x8c\xef\xbd\x95mivaro.test/", "https", "lumivaro.test", "https://lumivaro.test/"},
        UrlCase{"https://lumivaro\xe3\x80\x82test/", "https", "lumivaro.test", std::nullopt},
        UrlCase{"https://lumi\xc2\xadvaro.test/", "https", "lumivaro.test", std::nullopt},
        UrlCase{"https://fa\xc3\x9f.de/", "https", "xn--fa-hia.de", std::nullopt},
        // Underscores and inner double hyphens stay, as the engine keeps them.
        UrlCase{"https://a_b.lumivaro.test/", "https", "a_b.lumivaro.test", std::nullopt},
        UrlCase{"https://ab--cd.lumivaro.test/", "https", "ab--cd.lumivaro.test", std::nullopt},
        UrlCase{"https://xn--bcher-kva.lumivaro.test/", "https", "xn--bcher-kva.lumivaro.test", std::nullopt},
        // Refused: joiners, punctuation, an A-label that does not decode, a leading hyphen before
        // non-ASCII, and what the STD3 rules refuse (a stroked "=", also typed as "=" and the
        // stroke, and a dot leader).
        UrlCase{"https://lumi\xe2\x80\x8dvaro.test/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumi\xc2\xa1varo.test/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://xn--zz.lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://-b\xc3\xbc"
                "cher.lumivaro.test/",
                std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://c\xe2\x89\xa0t.lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://c=\xcc\xb8t.lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumivaro\xe2\x80\xa4test/", std::nullopt, std::nullopt, std::nullopt},
        // IPv4 in the C library's forms, written in dotted decimal; IPv6 in its short form.
        UrlCase{"https://0x7f.1/", "https", "127.0.0.1", "https://127.0.0.1/"},
        UrlCase{"https://[0:0::1]/", "https", "[::1]", "https://[::1]/"},
        // A signed number, a zone and an IPvFuture literal do not parse.
        UrlCase{"https://1.+2.3.4/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://[+1::]/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://[fe80::1%25eth0]/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://[v7.x]/", std::nullopt, std::nullopt, std::nullopt}));

// The other parts in their one written form.
INSTANTIATE_TEST_SUITE_P(
    Parts, UrlParse,
    ::testing::Values(
        // An empty port is left out, a port keeps no leading zero, and none is past 65535.
        UrlCase{"https://lumivaro.test:/a", "https", "lumivaro.test", "https://lumivaro.test/a"},
        UrlCase{"https://lumivaro.test:08443/", "https", "lumivaro.test", "https://lumivaro.test:8443/"},
        UrlCase{"https://lumivaro.test:65536/", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumivaro.test:8a/", std::nullopt, std::nullopt, std::nullopt},
        // Escapes of unreserved characters read plain, the others in upper case, non-ASCII is
        // escaped, and so is a "#" inside the fragment.
        UrlCase{"https://lumivaro.test/%7e%2f\xc3\xbc?%41#a#b", "https", "lumivaro.test",
                "https://lumivaro.test/~%2F%C3%BC?A#a%23b"},
        UrlCase{"https://lumivaro.test/s?tags[]=a", "https", "lumivaro.test", "https://lumivaro.test/s?tags[]=a"},
        // Broken escapes and characters that must always be escaped.
        UrlCase{"https://lumivaro.test/%zz", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumivaro.test/a%4", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumivaro.test/\"", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumivaro.test/{", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://a[b@lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
        // Bytes that are not UTF-8, and a byte order mark before the scheme.
        UrlCase{"https://lumivaro.test/\xff", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"https://lumivaro.test/\xc0\xaf", std::nullopt, std::nullopt, std::nullopt},
        UrlCase{"\xef\xbb\xbfhttps://lumivaro.test/", std::nullopt, std::nullopt, std::nullopt},
        // A local file's address always has the empty authority.
        UrlCase{"file:/tmp/x", "file", std::nullopt, "file:///tmp/x"}));

TEST(UrlParse, CopiesAreIndependent) {
  std::optional<shell::Url> a = shell::Url::parse("https://lumivaro.test/a");
  ASSERT_TRUE(a);
  shell::Url b = *a;
  a = shell::Url::parse("https://other.example/");
  EXPECT_EQ(b.str(), "https://lumivaro.test/a");
  EXPECT_EQ(a->str(), "https://other.example/");
}

}  // namespace
