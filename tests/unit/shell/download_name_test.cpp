#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/download_name.h"

namespace shell {
namespace {

TEST(DownloadBaseName, KeepsOnlyOnePlainName) {
  struct Case {
    std::string suggested, base;
  };
  const std::vector<Case> cases = {
      {"report.txt", "report.txt"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\evil.exe", "evil.exe"},
      {"", "download"},
      {"..", "download"},
      {"a/", "download"},
      {std::string("a\0b", 3), "download"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_base_name(c.suggested), c.base) << c.suggested;
}

TEST(NumberedDownloadName, NumbersGoBeforeTheExtension) {
  struct Case {
    std::string base;
    int n;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"report.txt", 0, "report.txt"},
      {"report.txt", 1, "report (1).txt"},
      {"report.txt", 12, "report (12).txt"},
      {"notes", 2, "notes (2)"},
      {".profile", 1, ".profile (1)"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"my.report.v2.pdf", 1, "my.report.v2 (1).pdf"},
      {"tar.gz", 1, "tar (1).gz"},
  };
  for (const Case& c : cases) EXPECT_EQ(numbered_download_name(c.base, c.n), c.name) << c.base << " " << c.n;
}

TEST(NumberedDownloadName, NamesFitAFileName) {
  const std::string long_ascii = std::string(300, 'a') + ".pdf";
  std::string long_persian;
  while (long_persian.size() < 300) long_persian += "\xD9\x84";  // two bytes each
  long_persian += ".txt";
  for (const std::string& base : {long_ascii, long_persian}) {
    for (int n : {0, 1, 999}) {
      const std::string name = numbered_download_name(base, n);
      EXPECT_LE(name.size(), 255u) << n;
      EXPECT_EQ(name.substr(name.size() - 4), base.substr(base.size() - 4));
      // Cut at a character boundary: the stem holds whole two-byte characters only.
      if (base == long_persian) EXPECT_EQ(name.substr(0, name.find_first_of(" .")).size() % 2, 0u) << n;
    }
  }
}

}  // namespace
}  // namespace shell
