/*
 * Checks the helpers that build the engine's flag text, and the guard that installs it in
 * QTWEBENGINE_CHROMIUM_FLAGS. engine_flags_disabling_blink_feature adds a feature to the last
 * --disable-blink-features list. engine_flags_with_switch adds a switch only when it is absent.
 * Both place what they add before a lone "--" and rejoin the words with single spaces.
 * EngineFlagsOverride sets the variable for its lifetime and restores the earlier value, or unset
 * state, when destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/engine_flags.h"

namespace shell {
namespace {

TEST(EngineFlags, BlinkFeatureJoinsTheListThatTheEngineKeeps) {
  struct Case {
    std::string flags;
    std::string expected;
  };
  // Switches count with one dash or two. When there are two lists, only B, the last one, is copied
  // into the new switch. Quotes are dropped from a copied value, but a value with a space gets
  // quotes around the joined "A B,F".
  const std::vector<Case> cases = {
      {"", "--disable-blink-features=F"},
      {"--disable-gpu --no-sandbox", "--disable-gpu --no-sandbox --disable-blink-features=F"},
      // The engine keeps the last value of a switch: the user's list goes into the one that comes last.
      {"--disable-blink-features=A,B", "--disable-blink-features=A,B --disable-blink-features=A,B,F"},
      {"-disable-blink-features=A --disable-blink-features=B --x",
       "-disable-blink-features=A --disable-blink-features=B --x --disable-blink-features=B,F"},
      {"--disable-blink-features=", "--disable-blink-features= --disable-blink-features=F"},
      {"--disable-blink-features", "--disable-blink-features --disable-blink-features=F"},
      // Quotes are the engine's to drop; the user's text stays as written.
      {"--disable-blink-features=\"A\"  --y=\"a b\"",
       "--disable-blink-features=\"A\" --y=\"a b\" --disable-blink-features=A,F"},
      {"--disable-blink-features=\"A B\"", "--disable-blink-features=\"A B\" --disable-blink-features=\"A B,F\""},
      // Other switches and arguments are not the list.
      {"--enable-blink-features=A disable-blink-features=B --disable-blink-features-x=C",
       "--enable-blink-features=A disable-blink-features=B --disable-blink-features-x=C --disable-blink-features=F"},
      // After a lone "--" nothing is a switch: the list goes before it.
      {"--a -- --disable-blink-features=B", "--a --disable-blink-features=F -- --disable-blink-features=B"},
      {"--disable-blink-features=A \"--\" x", "--disable-blink-features=A --disable-blink-features=A,F \"--\" x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_flags_disabling_blink_feature(c.flags, "F"), c.expected) << "flags '" << c.flags << "'";
  }
}

TEST(EngineFlags, SwitchIsAddedOnceBeforeTheEndOfTheSwitches) {
  struct Case {
    std::string flags;
    std::string expected;
  };
  // "-s=1" already names the switch, so nothing is added. "--s-x" is a different switch. After a
  // lone "--", the switch goes before it.
  const std::vector<Case> cases = {
      {"", "--s"},
      {"--disable-gpu  --x=\"a b\"", "--disable-gpu --x=\"a b\" --s"},
      {"--s", "--s"},
      {"-s=1 --x", "-s=1 --x"},
      {"--s-x", "--s-x --s"},
      {"--a -- --s", "--a --s -- --s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_flags_with_switch(c.flags, "s"), c.expected) << "flags '" << c.flags << "'";
  }
}

// The variable is shared by the whole process, so the test saves it first and puts it back at the
// end. current() reads it: nullopt when unset, the empty string when set to empty.
TEST(EngineFlags, OverrideGivesTheVariableBackAsItWas) {
  constexpr const char* NAME = "QTWEBENGINE_CHROMIUM_FLAGS";
  const char* saved = std::getenv(NAME);
  const std::string before = saved != nullptr ? saved : "";
  const bool was_set = saved != nullptr;

  ::unsetenv(NAME);
  {
    const EngineFlagsOverride flags("--a");
    EXPECT_EQ(EngineFlagsOverride::current(), "--a");
  }
  EXPECT_EQ(EngineFlagsOverride::current(), std::nullopt);

  ::setenv(NAME, "", 1);
  {
    const EngineFlagsOverride flags("--b");
    EXPECT_EQ(EngineFlagsOverride::current(), "--b");
  }
  EXPECT_EQ(EngineFlagsOverride::current(), "");

  if (was_set) {
    ::setenv(NAME, before.c_str(), 1);
  } else {
    ::unsetenv(NAME);
  }
}

}  // namespace
}  // namespace shell
