#include "win/offline_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/site.h"

namespace lumivaro {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string between(const std::string& text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return {};
  return text.substr(start + open.size(), end - start - open.size());
}

TEST(OfflinePage, HoldsThePlaceholderTwiceInsideQuotes) {
  ASSERT_FALSE(OFFLINE_PAGE.empty());
  EXPECT_EQ(count(OFFLINE_PAGE, "__URL__"), 2u);
  EXPECT_EQ(count(OFFLINE_PAGE, "<a href=\"__URL__\">"), 1u);
  EXPECT_EQ(count(OFFLINE_PAGE, "location.href=\"__URL__\""), 1u);
}

TEST(OfflinePage, FillsBothPlacesWithTheAddress) {
  const std::string page = build_offline_page(HOME_URL);
  EXPECT_EQ(count(page, "__URL__"), 0u);
  EXPECT_EQ(count(page, "\"" + HOME_URL + "\""), 2u);
  EXPECT_EQ(page.size(), OFFLINE_PAGE.size() - 2 * 7 + 2 * HOME_URL.size());
}

TEST(OfflinePage, EscapesOnlyQuotesAndApostrophes) {
  const std::string address = HOME_URL + "a\"b'c%22d%27e<f>&g\"";
  const std::string escaped = HOME_URL + "a%22b%27c%22d%27e<f>&g%22";
  const std::string page = build_offline_page(address);
  EXPECT_EQ(count(page, "href=\"" + escaped + "\""), 2u);
  EXPECT_EQ(page.size(), OFFLINE_PAGE.size() - 2 * 7 + 2 * escaped.size());
}

TEST(OfflinePage, ScriptStillParsesWithAQuotedAddress) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::string page = build_offline_page(HOME_URL + "x\"+alert(1)+'");
  const std::string script = between(page, "<script>", "</script>");
  ASSERT_FALSE(script.empty());
  const auto path = std::filesystem::temp_directory_path() / "lumivaro_offline_page_script.js";
  std::ofstream(path) << script;
  EXPECT_EQ(std::system(("node --check " + path.string()).c_str()), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace lumivaro
