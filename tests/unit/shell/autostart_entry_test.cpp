#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "shell/autostart_entry.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<std::string> exec_line(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Exec=")) return line.substr(5);
  }
  return std::nullopt;
}

// A throwaway config home; the variables are put back afterwards.
class AutostartEntryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "autostart-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    save("XDG_CONFIG_HOME", saved_config_);
    save("HOME", saved_home_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    restore("XDG_CONFIG_HOME", saved_config_);
    restore("HOME", saved_home_);
    fs::remove_all(root_);
  }
  static void save(const char* name, std::optional<std::string>& into) {
    if (const char* value = std::getenv(name)) into = value;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  fs::path entry() const { return root_ / "config" / "autostart" / "lumivaro.desktop"; }

  fs::path root_;
  std::optional<std::string> saved_config_;
  std::optional<std::string> saved_home_;
};

TEST_F(AutostartEntryFiles, EnableWritesTheEntryAndDisableRemovesIt) {
  ASSERT_FALSE(fs::exists(root_ / "config"));
  ASSERT_TRUE(autostart_entry::is_enabled("lumivaro").ok());
  EXPECT_FALSE(autostart_entry::is_enabled("lumivaro").value());

  ASSERT_TRUE(autostart_entry::enable("lumivaro", "لومیوا", "/usr/bin/Lumivaro", {"--minimized"}).ok());
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=لومیوا\n"
            "Exec=\"/usr/bin/Lumivaro\" \"--minimized\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(autostart_entry::is_enabled("lumivaro").value());
  // Written through a temporary file that is gone afterwards.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

  // Enabling again replaces the entry.
  ASSERT_TRUE(autostart_entry::enable("lumivaro", "لومیوا", "/opt/other/Lumivaro", {}).ok());
  EXPECT_EQ(exec_line(read_text(entry())), "\"/opt/other/Lumivaro\"");

  ASSERT_TRUE(autostart_entry::disable("lumivaro").ok());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(autostart_entry::is_enabled("lumivaro").value());
  EXPECT_TRUE(autostart_entry::disable("lumivaro").ok());  // already gone
}

TEST_F(AutostartEntryFiles, ExecQuotesEachArgumentAsTheFormatRequires) {
  struct Case {
    std::string argument;
    std::string written;  // as it stands in the file, after the value escapes
  };
  const std::vector<Case> cases = {
      {"--minimized", R"("--minimized")"},
      {"two words", R"("two words")"},
      {"", R"("")"},
      {"100%", R"("100%%")"},
      {"%u", R"("%%u")"},
      {"$HOME", R"("\\$HOME")"},
      {"`id`", R"("\\`id\\`")"},
      {R"(say "hi")", R"("say \\"hi\\"")"},
      {R"(back\slash)", R"("back\\\\slash")"},
      {"a;b|c&d<e>f~g*h?i#j(k)l'm", R"("a;b|c&d<e>f~g*h?i#j(k)l'm")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(autostart_entry::enable("lumivaro", "n", "/opt/My App/Lumivaro", {c.argument}).ok());
    EXPECT_EQ(exec_line(read_text(entry())), "\"/opt/My App/Lumivaro\" " + c.written) << c.argument;
  }
}

TEST_F(AutostartEntryFiles, HiddenOrSwitchedOffEntriesAreNotEnabled) {
  fs::create_directories(entry().parent_path());
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\nExec=x\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", true},
  };
  for (const auto& [text, enabled] : cases) {
    std::ofstream(entry()) << text;
    Result<bool> result = autostart_entry::is_enabled("lumivaro");
    ASSERT_TRUE(result.ok()) << text;
    EXPECT_EQ(result.value(), enabled) << text;
  }
}

TEST_F(AutostartEntryFiles, PathFollowsTheConfigHome) {
  EXPECT_EQ(autostart_entry::entry_path("lumivaro").value(), entry());
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostart_entry::entry_path("lumivaro").value(),
            root_ / "home" / ".config" / "autostart" / "lumivaro.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(autostart_entry::entry_path("lumivaro").value(),
            root_ / "home" / ".config" / "autostart" / "lumivaro.desktop");
}

TEST_F(AutostartEntryFiles, RefusesWhatCannotBeWrittenSafely) {
  EXPECT_FALSE(autostart_entry::enable("../escape", "n", "/usr/bin/Lumivaro", {}).ok());
  EXPECT_FALSE(autostart_entry::enable("", "n", "/usr/bin/Lumivaro", {}).ok());
  EXPECT_FALSE(autostart_entry::enable("lumivaro", "n", "relative/Lumivaro", {}).ok());
  EXPECT_FALSE(autostart_entry::enable("lumivaro", "n", "/usr/bin/Lumivaro", {std::string("a\0b", 3)}).ok());
  EXPECT_FALSE(fs::exists(entry()));

  // A config home that cannot hold the folder is an error, not a crash.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "a file in the way";
  EXPECT_FALSE(autostart_entry::enable("lumivaro", "n", "/usr/bin/Lumivaro", {}).ok());
}

}  // namespace
}  // namespace shell
