/*
 * Checks how a name suggested by a page becomes a file name. download_base_name reduces any
 * suggestion to one visible name with no path, leading dots or control characters, falling back to
 * "download". download_staging_name and staging_name_kind make and recognise the hidden names used
 * while a download is in progress. numbered_download_name puts " (n)" before the extension. Each
 * table streams its input on failure, so a broken case names itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/download_name.h"

namespace shell {
namespace {

// Both '/' and '\\' split paths and only the last part is kept. When nothing usable is left, as
// for "", "..", a trailing slash or an embedded NUL, the result is "download". The NUL case passes
// an explicit length because the literal alone would stop at the NUL.
TEST(DownloadBaseName, KeepsOnlyOnePlainName) {
  struct Case {
    std::string suggested, base;
  };
  const std::vector<Case> cases = {
      {"report.txt", "report.txt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\evil.exe", "evil.exe"},
      {"", "download"},
      {"..", "download"},
      {"a/", "download"},
      {std::string("a\0b", 3), "download"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_base_name(c.suggested), c.base) << c.suggested;
}

// Whatever the page suggests ends as one visible name that a shell or a listing shows as it is.
TEST(DownloadBaseName, IsVisibleAndPlain) {
  struct Case {
    std::string suggested, base;
  };
  // 300 bytes is past the 255 limit. With ".pdf" the stem is cut to 251 bytes, so 251 + 4 = 255
  // and the extension survives; without an extension the name is cut to 255.
  const std::string long_stem(300, 'a');
  const std::vector<Case> cases = {
      {".bash_profile", "bash_profile"},
      {"...hidden.txt", "hidden.txt"},
      {". .profile", "profile"},
      {"./.ssh", "ssh"},
      {"trail. . ", "trail"},
      {"report.txt.", "report.txt"},
      {"a\nb.txt", "a b.txt"},
      {"a\r\nb\x01\x1b[31mc\x7f.txt", "a b [31mc .txt"},
      {"\n.bashrc", "bashrc"},
      {"name.txt\n", "name.txt"},
      {"\xC2\x85next\xC2\x9F.txt", "next .txt"},  // C1 controls
      {"\xC2\xA0nbsp.txt", "\xC2\xA0nbsp.txt"},   // a no-break space is a character like any
      {"\t", "download"},
      {"...", "download"},
      {". ", "download"},
      {"../", "download"},
      {"/", "download"},
      {"/etc/cron.d/evil", "evil"},
      {long_stem + ".pdf", std::string(251, 'a') + ".pdf"},
      {long_stem, std::string(255, 'a')},
      {std::string(254, 'a') + " b", std::string(254, 'a')},  // cut, then no trailing space
      {"résumé (final).pdf", "résumé (final).pdf"},
  };
  for (const Case& c : cases) {
    const std::string base = download_base_name(c.suggested);
    EXPECT_EQ(base, c.base) << c.suggested;
    EXPECT_LE(base.size(), 255u) << c.suggested;
    // A name already plain is the engine's suggestion as it was.
    EXPECT_EQ(download_base_name(base), base) << c.suggested;
  }
}

TEST(DownloadStagingName, OnlyTheProgramsOwnNamesCount) {
  // Staging names start with a dot and end in two decimal numbers joined by '-'.
  EXPECT_EQ(download_staging_name(7, 0), ".lumivaro-download-7-0");
  struct Case {
    std::string name;
    StagingName kind;
  };
  // A Claim accepts a first number up to 4294967295 and a second up to 999. A Part is a Claim with
  // exactly one ".download" added. Leading zeros, signs, empty or extra numbers, 1000, 4294967296,
  // other suffixes and a missing or preceded prefix all give None.
  const std::vector<Case> cases = {
      {download_staging_name(7, 0), StagingName::Claim},
      {download_staging_name(4294967295u, 999), StagingName::Claim},
      {download_staging_name(12, 3) + ".download", StagingName::Part},
      {".lumivaro-download-1-1000", StagingName::None},
      {".lumivaro-download-4294967296-0", StagingName::None},
      {".lumivaro-download-01-0", StagingName::None},
      {".lumivaro-download-1-00", StagingName::None},
      {".lumivaro-download-1-", StagingName::None},
      {".lumivaro-download--0", StagingName::None},
      {".lumivaro-download-1-0-2", StagingName::None},
      {".lumivaro-download-+1-0", StagingName::None},
      {".lumivaro-download-1-0.download.download", StagingName::None},
      {".lumivaro-download-1-0 (1)", StagingName::None},
      {".lumivaro-download-1-0.txt", StagingName::None},
      {".lumivaro-download-.download", StagingName::None},
      {"lumivaro-download-1-0", StagingName::None},
      {"x.lumivaro-download-1-0", StagingName::None},
      {"report.txt.download", StagingName::None},
  };
  for (const Case& c : cases) EXPECT_EQ(staging_name_kind(c.name), c.kind) << c.name;
}

TEST(NumberedDownloadName, NumbersGoBeforeTheExtension) {
  struct Case {
    std::string base;
    int n;
    std::string name;
  };
  // n = 0 leaves the name unchanged, and a leading dot starts no extension. After a stem,
  // ".tar.gz" is kept whole; otherwise only the last extension goes after the number, as
  // "my.report.v2.pdf" shows.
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
  // Both bases are over 255 bytes. The second is built of two-byte sequences, so a plain byte cut
  // could split a character.
  const std::string long_ascii = std::string(300, 'a') + ".pdf";
  std::string long_persian;
  while (long_persian.size() < 300) long_persian += "\xD9\x84";  // two bytes each
  long_persian += ".txt";
  for (const std::string& base : {long_ascii, long_persian}) {
    for (int n : {0, 1, 999}) {
      const std::string name = numbered_download_name(base, n);
      EXPECT_LE(name.size(), 255u) << n;
      // The last four bytes, the extension, must survive every cut. With n = 999 the suffix "
      // (999)" takes 6 bytes, which leaves at most 255 - 6 - 4 = 245 bytes for the stem.
      EXPECT_EQ(name.substr(name.size() - 4), base.substr(base.size() - 4));
      // Cut at a character boundary: the stem holds whole two-byte characters only.
      if (base == long_persian) EXPECT_EQ(name.substr(0, name.find_first_of(" .")).size() % 2, 0u) << n;
    }
  }
}

}  // namespace
}  // namespace shell
