/*
 * Checks that has_minimized_flag is true only when some argument equals --minimized byte for byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/command_line.h"

namespace lumivaro {
namespace {

TEST(MinimizedFlag, CountsOnlyTheExactArgumentAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool minimized;
  };
  // Every position is scanned, the program path included, and repeats still count. Prefixes,
  // suffixes, case changes, a single dash, a slash form, a leading space and a trailing non-ASCII
  // byte all fail.
  const std::vector<Case> cases = {
      {{"/usr/bin/Lumivaro"}, false},
      {{"/usr/bin/Lumivaro", "--minimized"}, true},
      {{"--minimized"}, true},  // the program's own path is scanned too
      {{"/usr/bin/Lumivaro", "a", "--minimized", "--minimized"}, true},
      {{"/usr/bin/Lumivaro", "--minimized=1"}, false},
      {{"/usr/bin/Lumivaro", "--Minimized"}, false},
      {{"/usr/bin/Lumivaro", "-minimized"}, false},
      {{"/usr/bin/Lumivaro", "/minimized"}, false},
      {{"/usr/bin/Lumivaro", "--minimize"}, false},
      {{"/usr/bin/Lumivaro", " --minimized"}, false},
      {{"/usr/bin/Lumivaro", "--minimized\xff"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_minimized_flag(c.arguments), c.minimized) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace lumivaro
