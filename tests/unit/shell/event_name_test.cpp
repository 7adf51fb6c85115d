/*
 * Checks is_valid_event_name: ASCII letters, digits and "-/:_" pass, while empty names, spaces,
 * dots, non-ASCII, control characters, '*' and quotes fail.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace {

TEST(EventName, AllowsOnlyItsAlphabet) {
  for (const char* good : {"loaded", "can-back", "a/b:c_d", "X9", "-"})
    EXPECT_TRUE(shell::is_valid_event_name(good)) << good;
  for (const char* bad : {"", "can back", "a.b", "naïve", "x\n", "a*", "\"q\""}) {
    EXPECT_FALSE(shell::is_valid_event_name(bad)) << bad;
  }
}

}  // namespace
