// The shell's in-process tests: each scenario runs the real shell, on the offscreen platform,
// in a child process of its own (see support/shell_child.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/second_launch.h"

namespace {

bool is_death_test_child(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], lumivaro::shell_testing::SECOND_LAUNCH_FLAG) == 0) {
    lumivaro::shell_testing::second_launch(argc, argv);
  }

  // The engine needs no display here; as root its sandbox cannot run.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QT_ACCESSIBILITY", "0", 0);

  // Each child makes its home under one folder of the run, removed when the run ends.
  std::string root;
  if (!is_death_test_child(argc, argv) && std::getenv("LUMIVARO_SHELL_TEST_ROOT") == nullptr) {
    root = (std::filesystem::temp_directory_path() / "lumivaro-shell-tests.XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) return 3;
    ::setenv("LUMIVARO_SHELL_TEST_ROOT", root.c_str(), 1);
  }

  ::testing::InitGoogleTest(&argc, argv);
  // A fresh process for each child, never a fork of this one: the engine runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int status = RUN_ALL_TESTS();
  if (!root.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  return status;
}
