#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumivaro_embedded.h"
#include "main/site.h"
#include "notify/toast.h"

namespace lumivaro {
namespace {

TEST(ToastClickLink, OnlyHttpsSiteAddressesAreKeptAsWritten) {
  const std::string home(HOME_HOST);
  struct Case {
    std::optional<std::string> url;
    std::string link;
  };
  const std::vector<Case> cases = {
      {std::nullopt, HOME_URL},
      {"", HOME_URL},
      {"not an address", HOME_URL},
      {"https://quiz." + home + "/q/7?x=1#y", "https://quiz." + home + "/q/7?x=1#y"},
      {"HTTPS://Quiz." + home + "/Q", "HTTPS://Quiz." + home + "/Q"},
      {"http://" + home + "/a", HOME_URL},
      {"https://foreign.test/", HOME_URL},
      {"https://evil" + home + "/", HOME_URL},
      {"https://" + home + "@foreign.test/", HOME_URL},
  };
  for (const auto& c : cases) EXPECT_EQ(toast_click_link(c.url), c.link) << c.url.value_or("<none>");
}

TEST(ToastTitle, WhiteSpaceOnlyTitlesBecomeTheProductName) {
  EXPECT_EQ(toast_title(""), "لومیوا");
  EXPECT_EQ(toast_title(" \n\t\xE2\x80\x83\xC2\xA0"), "لومیوا");
  EXPECT_EQ(toast_title("  two words  "), "  two words  ");
  EXPECT_EQ(toast_title("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero width space is not white space
}

class ToastFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("lumivaro-toast-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void touch(const std::filesystem::path& path) { std::ofstream(path) << ""; }
  std::filesystem::path folder_;
};

TEST_F(ToastFiles, TheIdentityNeedsTheProgramsEntryAtTheTopLevel) {
  EXPECT_EQ(toast_app_id_in(folder_ / "missing"), std::nullopt);
  EXPECT_EQ(toast_app_id_in(folder_), std::nullopt);
  std::filesystem::create_directories(folder_ / "sub");
  touch(folder_ / "sub" / "top.lumivaro.app.desktop");
  touch(folder_ / "لومیوا.DESKTOP");
  EXPECT_EQ(toast_app_id_in(folder_), std::nullopt);
  touch(folder_ / "my لومیوا app.desktop");
  EXPECT_EQ(toast_app_id_in(folder_), "top.lumivaro.app");
  std::filesystem::remove(folder_ / "my لومیوا app.desktop");
  touch(folder_ / "top.lumivaro.app.desktop");
  EXPECT_EQ(toast_app_id_in(folder_), "top.lumivaro.app");
}

TEST_F(ToastFiles, TheImageIsWrittenOnceAndAnExistingFileOrLinkIsUsedUnchanged) {
  const auto path = ensure_toast_image_in(folder_);
  EXPECT_EQ(path, folder_ / "lumivaro-notify-icon.png");
  std::ifstream written(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), std::string(embedded::toast_icon_png));

  std::ofstream(path, std::ios::trunc) << "their picture";
  ensure_toast_image_in(folder_);
  std::ifstream kept(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "their picture");

  // A planted link is never written through.
  std::filesystem::remove(path);
  std::filesystem::create_symlink(folder_ / "target", path);
  ensure_toast_image_in(folder_);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "target"));
}

}  // namespace
}  // namespace lumivaro
