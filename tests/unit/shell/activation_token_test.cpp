#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/activation_token.h"

namespace shell {
namespace {

TEST(StartupIdTime, TheUserActionTimeAtTheEnd) {
  struct Case {
    std::string id;
    std::optional<std::uint32_t> time;
  };
  const std::vector<Case> cases = {
      {"launcher-1234-host-app_TIME5678", 5678u},
      {"a_TIME1_TIME42", 42u},
      {"x_TIME4294967295", 4294967295u},
      {"x_TIME4294967296", std::nullopt},  // beyond the X11 clock
      {"x_TIME", std::nullopt},
      {"x_TIME12a", std::nullopt},
      {"x_TIME-3", std::nullopt},
      {"plain-wayland-token", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(startup_id_time(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace shell
