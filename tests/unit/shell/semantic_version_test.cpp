#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/context.h"

namespace {

struct Case {
  const char* text;
  std::optional<shell::SemanticVersion> expected;
};

shell::SemanticVersion v(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string pre = {},
                         std::string build = {}) {
  return {major, minor, patch, std::move(pre), std::move(build)};
}

TEST(SemanticVersion, ProgramVersionReadsAsTwoThreeZero) {
  const auto version = shell::SemanticVersion::parse("2.3.0");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 2u);
  EXPECT_EQ(version->minor, 3u);
  EXPECT_EQ(version->patch, 0u);
  EXPECT_TRUE(version->pre_release.empty());
  EXPECT_TRUE(version->build.empty());
}

TEST(SemanticVersion, FollowsTheStandardsGrammar) {
  const Case cases[] = {
      {"0.0.0", v(0, 0, 0)},
      {"10.20.30", v(10, 20, 30)},
      {"18446744073709551615.0.1", v(18446744073709551615ull, 0, 1)},
      {"1.0.0-alpha", v(1, 0, 0, "alpha")},
      {"1.0.0-alpha.1", v(1, 0, 0, "alpha.1")},
      {"1.0.0-0.3.7", v(1, 0, 0, "0.3.7")},
      {"1.0.0-x-y.7.z.92", v(1, 0, 0, "x-y.7.z.92")},
      {"1.0.0-alpha.0a", v(1, 0, 0, "alpha.0a")},
      {"1.0.0-alpha+001", v(1, 0, 0, "alpha", "001")},
      {"1.0.0+20130313144700", v(1, 0, 0, "", "20130313144700")},
      {"1.0.0-beta+exp.sha.5114f85", v(1, 0, 0, "beta", "exp.sha.5114f85")},
      {"1.0.0+21AF26D3----117B344092BD", v(1, 0, 0, "", "21AF26D3----117B344092BD")},
      // Refused.
      {"", std::nullopt},
      {"2", std::nullopt},
      {"2.3", std::nullopt},
      {"2.3.0.1", std::nullopt},
      {"1..3", std::nullopt},
      {"02.3.0", std::nullopt},
      {"2.03.0", std::nullopt},
      {"2.3.00", std::nullopt},
      {"v2.3.0", std::nullopt},
      {" 2.3.0", std::nullopt},
      {"2.3.0 ", std::nullopt},
      {"-2.3.0", std::nullopt},
      {"2.-3.0", std::nullopt},
      {"2.3.0-", std::nullopt},
      {"2.3.0+", std::nullopt},
      {"2.3.0-01", std::nullopt},
      {"2.3.0-alpha..1", std::nullopt},
      {"2.3.0-alpha_1", std::nullopt},
      {"2.3.0+build..1", std::nullopt},
      {"2.3.0+a+b", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::SemanticVersion::parse(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
