/*
 * Checks the call permission rules. LabelPattern globs over whole labels, and is_shell_command
 * picks out dotted command names. is_call_allowed weighs a command's allow and deny grants against
 * the caller's origin, and a matching deny beats an allow.
 */
#include <gtest/gtest.h>

#include "shell/permissions.h"

namespace {

using shell::CallOrigin;

// The first field is true for the Local context and false for Remote. Grant window patterns are
// matched against the third field, as the go_back cases show.
const CallOrigin BAR{true, "bar", "main"};
const CallOrigin SPLASH{true, "splash", "splash"};
const CallOrigin SITE{false, "site", "main"};

TEST(LabelPattern, MatchesWholeLabelsWithWildcards) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // '?' takes exactly one character and '*' any run, including an empty one, so "**" and "*a*a"
  // against banana both match. Matching is case-sensitive and anchored at both ends. The empty
  // pattern fails to compile.
  const Case cases[] = {
      {"main", "main", true}, {"main", "mai", false},   {"main", "mainx", false}, {"main", "Main", false},
      {"m*", "main", true},   {"*", "x", true},         {"*n", "main", true},     {"*n", "mains", false},
      {"m?in", "main", true}, {"m?in", "min", false},   {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
      {"**", "bar", true},    {"*a*a", "banana", true}, {"?", "", false},
  };
  for (const auto& c : cases) {
    const auto pattern = shell::LabelPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
  EXPECT_FALSE(shell::LabelPattern::compile(""));
}

TEST(Permissions, ShellCommandsAreTheDottedOnes) {
  EXPECT_TRUE(shell::is_shell_command("window.minimize"));
  EXPECT_FALSE(shell::is_shell_command("can_back"));
  EXPECT_FALSE(shell::is_shell_command(""));
}

// Builds a grant with one window pattern. The compile result is dereferenced, so the pattern
// passed must not be empty.
shell::Grant grant(shell::ExecutionContext context, const char* window) {
  return {context, {*shell::LabelPattern::compile(window)}, {}};
}

TEST(Permissions, DenyWinsAndGrantContextMustMatchTheOrigin) {
  shell::PermissionTables tables;
  tables.commands.push_back({"window.close",
                             {grant(shell::ExecutionContext::Local, "*")},
                             {grant(shell::ExecutionContext::Local, "splash")}});
  tables.commands.push_back({"event.emit", {grant(shell::ExecutionContext::Remote, "main")}, {}});
  tables.commands.push_back({"go_back", {}, {grant(shell::ExecutionContext::Local, "main")}});

  EXPECT_TRUE(shell::is_call_allowed(tables, "window.close", BAR));
  EXPECT_FALSE(shell::is_call_allowed(tables, "window.close", SPLASH));
  EXPECT_TRUE(shell::is_call_allowed(tables, "event.emit", SITE));
  EXPECT_FALSE(shell::is_call_allowed(tables, "event.emit", BAR));
  // go_back has no allow grant, yet SPLASH may call it; only the deny for window main stops BAR.
  EXPECT_FALSE(shell::is_call_allowed(tables, "go_back", BAR));
  EXPECT_TRUE(shell::is_call_allowed(tables, "go_back", SPLASH));
}

}  // namespace
