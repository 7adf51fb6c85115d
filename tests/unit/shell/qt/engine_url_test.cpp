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
  };
  for (const EngineCase& c : cases) {
    const QUrl engine = from_engine(c.engine_text);
    EXPECT_EQ(EngineUrl::text(engine), c.engine_text);
    const std::optional<Url> url = EngineUrl::from(engine);
    ASSERT_TRUE(url) << c.engine_text;
    EXPECT_EQ(url->scheme(), std::string(c.engine_text).substr(0, std::string(c.engine_text).find(':')));
    EXPECT_EQ(url->host(), c.host) << c.engine_text;
    EXPECT_EQ(url->str(), c.engine_text);
    EXPECT_EQ(EngineUrl::loadable(*url).toString(QUrl::FullyEncoded).toStdString(), c.loadable) << c.engine_text;
  }
}

TEST(EngineUrl, NothingToReadGivesNoAddress) {
  EXPECT_EQ(EngineUrl::text(QUrl()), "");
  EXPECT_FALSE(EngineUrl::from(QUrl()));
  EXPECT_FALSE(EngineUrl::from(QUrl(QStringLiteral("relative/path"))));
}

}  // namespace
}  // namespace shell
