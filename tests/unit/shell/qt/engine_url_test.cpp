/*
 * Checks EngineUrl, the bridge between the engine's QUrl and the shell's Url. text returns the
 * engine's own encoded text, from parses that text into a Url, and loadable turns a Url back into
 * a QUrl the engine can load. The cases centre on hosts QUrl cannot hold, where the engine's text
 * must still be read and kept.
 */
#include "shell/qt/engine_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace shell {
namespace {

// The engine hands its addresses over as QUrl::fromEncoded of its own canonical text.
QUrl from_engine(const char* text) { return QUrl::fromEncoded(QByteArray(text)); }

struct EngineCase {
  const char* engine_text;
  std::optional<std::string> host;  // none: the address reads as having no host
  const char* loadable;             // "" when nothing can be loaded for it
};

TEST(EngineUrl, KeepsTheEnginesTextWhereQUrlCannotHoldTheHost) {
  // A run of trailing dots stays in the Url's host and str but shrinks to one dot in the loadable
  // form. Empty labels, a leading hyphen or an escaped host give a Url with no host and an empty
  // loadable form.
  const EngineCase cases[] = {
      {"https://lumivaro.test/a?b=1#c", "lumivaro.test", "https://lumivaro.test/a?b=1#c"},
      {"https://lumivaro.test/s?tags[]=a", "lumivaro.test", "https://lumivaro.test/s?tags[]=a"},
      {"mailto:team@foreign.test", std::nullopt, "mailto:team@foreign.test"},
      {"https://lumivaro.test../a", "lumivaro.test..", "https://lumivaro.test./a"},
      {"https://chat.lumivaro.test.../b", "chat.lumivaro.test...", "https://chat.lumivaro.test./b"},
      {"https://a..lumivaro.test/e", std::nullopt, ""},
      {"https://..lumivaro.test/f", std::nullopt, ""},
      {"https://-a.lumivaro.test/g", std::nullopt, ""},
      {"https://a%24b.lumivaro.test/h?x=%22#y", std::nullopt, ""},
      {"https://u:p@chat.lumivaro.test.../b", "chat.lumivaro.test...", "https://u:p@chat.lumivaro.test./b"},
  };
  for (const EngineCase& c : cases) {
    const QUrl engine = from_engine(c.engine_text);
    EXPECT_EQ(EngineUrl::text(engine), c.engine_text);
    const std::optional<Url> url = EngineUrl::from(engine);
    ASSERT_TRUE(url) << c.engine_text;
    // The expected scheme is the text before the first ':'. That works only because every case
    // here is written in lowercase.
    EXPECT_EQ(url->scheme(), std::string(c.engine_text).substr(0, std::string(c.engine_text).find(':')));
    EXPECT_EQ(url->host(), c.host) << c.engine_text;
    EXPECT_EQ(url->str(), c.engine_text);
    EXPECT_EQ(EngineUrl::loadable(*url).toString(QUrl::FullyEncoded).toStdString(), c.loadable) << c.engine_text;
  }
}

// What the parser read is what the engine loads: the same text, with one trailing dot where the
// host has a run of them.
TEST(EngineUrl, LoadsAParsedAddressAsItsText) {
  // Loadable text is the normalised form: lowercase scheme and host, %65 decoded in the user part,
  // a second '#' escaped as %23, an IDN host in punycode, an IPv6 host compressed and an empty
  // path written as "/".
  const struct {
    const char* text;
    const char* loadable;
  } cases[] = {
      {"HTTPS://Us%65r:pw@Chat.LUMIVARO.test...:8443/p?q#f", "https://User:pw@chat.lumivaro.test.:8443/p?q#f"},
      {"https://lumivaro.test/s?tags[]=a#x#y", "https://lumivaro.test/s?tags[]=a#x%23y"},
      {"https://b\xc3\xbc"
       "cher.de/\xc3\xbc",
       "https://xn--bcher-kva.de/%C3%BC"},
      {"https://[0:0::1]:8080", "https://[::1]:8080/"},
      {"lvapp://localhost/bar.html", "lvapp://localhost/bar.html"},
      {"mailto:team@foreign.test", "mailto:team@foreign.test"},
  };
  for (const auto& c : cases) {
    const std::optional<Url> url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    const QUrl loadable = EngineUrl::loadable(*url);
    EXPECT_EQ(loadable.toString(QUrl::FullyEncoded).toStdString(), c.loadable) << c.text;
  }
}

// An empty QUrl gives empty text, and neither it nor a relative path gives a Url.
TEST(EngineUrl, NothingToReadGivesNoAddress) {
  EXPECT_EQ(EngineUrl::text(QUrl()), "");
  EXPECT_FALSE(EngineUrl::from(QUrl()));
  EXPECT_FALSE(EngineUrl::from(QUrl(QStringLiteral("relative/path"))));
}

}  // namespace
}  // namespace shell
