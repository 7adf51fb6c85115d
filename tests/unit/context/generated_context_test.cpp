/*
 * Tests the generated permission tables through shell::is_call_allowed and checks them against the
 * command list in src/shell/commands.json. Each CallOrigin is a local-page flag plus two labels;
 * BAR and SPLASH are local, SITE is not. Both local pages get the event commands, only BAR gets
 * the main-window commands, and SITE gets nothing. The last test pins the manifests' shape: one
 * allow and one deny permission per command, and a non-empty default set for each group.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "context/generated_context.h"
#include "shell/permissions.h"

namespace {

using shell::CallOrigin;

const CallOrigin BAR{true, "bar", "main"};
const CallOrigin SPLASH{true, "splash", "splash"};
const CallOrigin SITE{false, "site", "main"};

// These are the six commands only BAR may call. Together with EVENT_COMMANDS they make up all ten
// entries of tables.commands, as the count at the end of the manifest test requires.
const char* const MAIN_WINDOW_COMMANDS[] = {"window.close",          "window.is_fullscreen",  "window.minimize",
                                            "window.set_fullscreen", "window.start_dragging", "window.toggle_maximize"};
const char* const EVENT_COMMANDS[] = {"event.emit", "event.emit_to", "event.listen", "event.unlisten"};

TEST(LabelPatternDeathTest, APermissionSetPatternThatDoesNotCompileIsFatal) {
  // An empty pattern must abort the process with a message containing "invalid label pattern"
  // rather than return.
  EXPECT_DEATH(lumivaro::compile_label_pattern(""), "invalid label pattern");
}

TEST(Permissions, BarGetsTheMainWindowSetSplashTheEventsSiteNothing) {
  const auto tables = lumivaro::generated_permission_tables();
  for (const char* command : EVENT_COMMANDS) {
    EXPECT_TRUE(shell::is_call_allowed(tables, command, BAR)) << command;
    EXPECT_TRUE(shell::is_call_allowed(tables, command, SPLASH)) << command;
    EXPECT_FALSE(shell::is_call_allowed(tables, command, SITE)) << command;
  }
  for (const char* command : MAIN_WINDOW_COMMANDS) {
    EXPECT_TRUE(shell::is_call_allowed(tables, command, BAR)) << command;
    EXPECT_FALSE(shell::is_call_allowed(tables, command, SPLASH)) << command;
    EXPECT_FALSE(shell::is_call_allowed(tables, command, SITE)) << command;
  }
}

// Each case names a command that no set grants to that origin. They cover window commands outside
// both lists, whole groups such as notification and autostart even for BAR, and an unknown
// command. They also cover a remote page carrying BAR's labels and a local page with neither
// label.
TEST(Permissions, RefusesWhatNoSetGrants) {
  const auto tables = lumivaro::generated_permission_tables();
  struct Case {
    const char* command;
    CallOrigin origin;
  };
  const Case refused[] = {
      {"window.minimize", SPLASH},
      {"window.start_dragging", SPLASH},
      {"event.listen", SITE},
      {"window.hide", BAR},
      {"window.show", BAR},
      {"notification.notify", BAR},
      {"notification.request_permission", SPLASH},
      {"autostart.enable", BAR},
      {"autostart.is_enabled", SPLASH},
      {"window.no_such_command", BAR},
      {"event.listen", {false, "bar", "main"}},       // a remote page in the bar's place
      {"window.minimize", {true, "other", "other"}},  // a local page outside both sets
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(shell::is_call_allowed(tables, c.command, c.origin))
        << c.command << " from " << c.origin.webview << "/" << c.origin.window;
  }
}

// A grant matches when only one of the two labels fits. This is shown by one local origin whose
// second label is foreign and another whose first label is foreign.
TEST(Permissions, EitherLabelOfAGrantIsEnough) {
  const auto tables = lumivaro::generated_permission_tables();
  EXPECT_TRUE(shell::is_call_allowed(tables, "window.minimize", {true, "bar", "elsewhere"}));
  EXPECT_TRUE(shell::is_call_allowed(tables, "window.minimize", {true, "other", "main"}));
}

// can_back and go_back are not among tables.commands, yet both local origins may call them and the
// remote SITE may not.
TEST(Permissions, AppCommandsPassForLocalPagesOnly) {
  const auto tables = lumivaro::generated_permission_tables();
  for (const char* command : {"can_back", "go_back"}) {
    EXPECT_TRUE(shell::is_call_allowed(tables, command, BAR)) << command;
    EXPECT_TRUE(shell::is_call_allowed(tables, command, SPLASH)) << command;
    EXPECT_FALSE(shell::is_call_allowed(tables, command, SITE)) << command;
  }
}

// Turns a command name into its permission suffix by replacing each underscore with a hyphen. For
// example, set_fullscreen becomes set-fullscreen and is looked up as allow-set-fullscreen and
// deny-set-fullscreen.
std::string permission_name(std::string command) {
  for (char& c : command) {
    if (c == '_') c = '-';
  }
  return command;
}

TEST(Permissions, ManifestsCoverEveryShellCommandWithAllowAndDeny) {
  std::ifstream in(LUMIVARO_SOURCE_DIR "/src/shell/commands.json");
  ASSERT_TRUE(in);
  // The file is read whole. Its top level must be an object mapping each group name to an array of
  // command-name strings, or the as_object, as_array and as_string calls throw.
  const auto groups = boost::json::parse(std::string(std::istreambuf_iterator<char>(in), {})).as_object();
  const auto tables = lumivaro::generated_permission_tables();

  std::set<std::string> known_commands;
  for (const auto& [group, commands] : groups) {
    const auto manifest = std::find_if(tables.manifests.begin(), tables.manifests.end(),
                                       [&](const auto& m) { return m.name == std::string(group); });
    ASSERT_NE(manifest, tables.manifests.end()) << group;
    // There must be exactly two permissions per command, so a group listing three commands needs
    // six. An extra or missing entry fails here, before the per-command lookups.
    ASSERT_EQ(manifest->permissions.size(), 2 * commands.as_array().size()) << group;
    for (const auto& value : commands.as_array()) {
      const std::string command(value.as_string());
      // Records the qualified name, e.g. group window with command minimize gives window.minimize,
      // for the reverse check below.
      known_commands.insert(std::string(group) + "." + command);
      const auto find = [&](const std::string& name) {
        return std::find_if(manifest->permissions.begin(), manifest->permissions.end(),
                            [&](const auto& p) { return p.identifier == name; });
      };
      const auto allow = find("allow-" + permission_name(command));
      const auto deny = find("deny-" + permission_name(command));
      ASSERT_NE(allow, manifest->permissions.end()) << command;
      ASSERT_NE(deny, manifest->permissions.end()) << command;
      EXPECT_EQ(allow->allow, std::vector<std::string>{command});
      EXPECT_TRUE(allow->deny.empty());
      EXPECT_EQ(deny->deny, std::vector<std::string>{command});
      EXPECT_TRUE(deny->allow.empty());
    }
    EXPECT_FALSE(manifest->default_set.empty()) << group;
  }
  // Reverse check: every resolved command must come from commands.json, carry no denials, and be
  // allowed only in the Local execution context.
  for (const auto& resolved : tables.commands) {
    EXPECT_TRUE(known_commands.count(resolved.command)) << resolved.command;
    EXPECT_TRUE(resolved.denied.empty()) << resolved.command;
    for (const auto& g : resolved.allowed) EXPECT_EQ(g.context, shell::ExecutionContext::Local);
  }
  EXPECT_EQ(tables.commands.size(), std::size(EVENT_COMMANDS) + std::size(MAIN_WINDOW_COMMANDS));
}

}  // namespace
