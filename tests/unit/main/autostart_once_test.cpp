/*
 * Tests enable_autostart_once. It runs the enable callback only while no autostart.set entry
 * exists in the application-data folder, and then writes a marker holding "1". Each test gets its
 * own temporary folder and counts callback calls through run_once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/autostart_once.h"

namespace lumivaro {
namespace {

class AutostartMarker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and test name keep folders distinct across tests and runs. Removing the
    // folder first clears leftovers from an aborted run.
    folder_ = std::filesystem::temp_directory_path() /
              ("lumivaro-marker-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Takes either a path or a shell::Error, since the Result parameter is built from both in these
  // tests.
  int run_once(const shell::Result<std::filesystem::path>& folder) {
    int enables = 0;
    enable_autostart_once(folder, [&] { ++enables; });
    return enables;
  }

  std::filesystem::path folder_;
};

TEST_F(AutostartMarker, FirstRunEnablesAndWritesTheMarkerThenNeverAgain) {
  EXPECT_EQ(run_once(folder_), 1);
  std::ifstream marker(folder_ / "autostart.set", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(marker)), {});
  EXPECT_EQ(content, "1");
  EXPECT_EQ(run_once(folder_), 0);
}

// Only the name's presence matters: a directory there is taken as the marker, so the callback does
// not run.
TEST_F(AutostartMarker, AFolderNamedLikeTheMarkerCounts) {
  std::filesystem::create_directories(folder_ / "autostart.set");
  EXPECT_EQ(run_once(folder_), 0);
}

TEST_F(AutostartMarker, AMarkerThatCannotBeWrittenIsEnabledEveryTime) {
  // The application-data "folder" is a file, so neither it nor the marker can be made.
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "data") << "x";
  EXPECT_EQ(run_once(folder_ / "data"), 1);
  EXPECT_EQ(run_once(folder_ / "data"), 1);
}

// A symlink to a missing file is neither followed nor replaced. The callback runs, no file appears
// at the link's target, and the link itself stays.
TEST_F(AutostartMarker, ADanglingLinkInItsPlaceIsNeverWrittenThrough) {
  std::filesystem::create_directories(folder_);
  std::filesystem::create_symlink(folder_ / "planted", folder_ / "autostart.set");
  EXPECT_EQ(run_once(folder_), 1);  // nothing to look up: the marker counts as missing
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder_ / "planted")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "autostart.set"));
}

// Without a folder, the callback does not run at all.
TEST_F(AutostartMarker, NoApplicationDataFolderTouchesNothing) { EXPECT_EQ(run_once(shell::Error{"no home"}), 0); }

}  // namespace
}  // namespace lumivaro
