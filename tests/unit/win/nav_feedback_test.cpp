#include "win/nav_feedback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/site.h"

namespace lumivaro {
namespace {

TEST(NavFeedbackScript, NamesTheSiteHostsInOrder) {
  const std::string_view script = NAV_FEEDBACK_SCRIPT;
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(script.find("__HOME_HOST__"), std::string_view::npos);
  std::size_t previous = 0;
  for (const std::string& host : SITE_HOSTS) {
    SCOPED_TRACE(host);
    const std::size_t at = script.find("\"" + host + "\"");
    ASSERT_NE(at, std::string_view::npos);
    EXPECT_GE(at, previous);
    previous = at;
  }
}

TEST(NavFeedbackScript, WritesTheHomeHostInEveryPlace) {
  const std::string home(HOME_HOST);
  EXPECT_EQ(with_home_host("a __HOME_HOST__ b x.__HOME_HOST__"), "a " + home + " b x." + home);
  EXPECT_EQ(with_home_host("__HOME_HOST"), "__HOME_HOST");
}

TEST(NavFeedbackScript, Parses) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const auto path = std::filesystem::temp_directory_path() / "lumivaro_nav_feedback.js";
  std::ofstream(path) << NAV_FEEDBACK_SCRIPT;
  EXPECT_EQ(std::system(("node --check " + path.string()).c_str()), 0);
  std::filesystem::remove(path);
}

TEST(SiteWebviewBuilder, AppendsTheScriptForTheMainFrameOnly) {
  shell::WebviewBuilder builder;
  builder.initialization_script("earlier", false);
  builder = add_navigation_feedback_script(std::move(builder));
  ASSERT_EQ(builder.scripts.size(), 2u);
  EXPECT_EQ(builder.scripts[0].source, "earlier");
  EXPECT_EQ(builder.scripts[1].source, NAV_FEEDBACK_SCRIPT);
  EXPECT_TRUE(builder.scripts[1].main_frame_only);
}

TEST(SiteWebviewBuilder, ReplacesTheUserAgent) {
  shell::WebviewBuilder builder;
  builder.user_agent("earlier");
  builder = set_site_user_agent(std::move(builder));
  EXPECT_EQ(builder.agent, std::string(SITE_USER_AGENT));
  EXPECT_TRUE(std::string_view(*builder.agent).ends_with(" LumivaroApp/2.3 (Windows)"));
}

}  // namespace
}  // namespace lumivaro
