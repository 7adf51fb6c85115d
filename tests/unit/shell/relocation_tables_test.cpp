#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "shell/relocation_tables.h"

namespace shell {
namespace {

constexpr std::size_t PAGE = 0x1000;

TEST(RelocationTables, OnlyWholePagesOfATableInsideOneReadOnlySegment) {
  const std::vector<LoadSegment> segments = {
      {0x0, 0x20000, false}, {0x20000, 0x40000, true}, {0x40000, 0x60000, false}};
  struct Case {
    std::uintptr_t table;
    std::size_t size;
    std::optional<PageRange> expected;
  };
  const std::vector<Case> cases = {
      {0x1000, 0x3000, PageRange{0x1000, 0x4000}},
      // Pages the table shares with other data stay.
      {0x1800, 0x3000, PageRange{0x2000, 0x4000}},
      {0x1800, 0x1000, std::nullopt},
      {0x1000, 0x0, std::nullopt},
      // A writable segment's pages may hold the process's own writes.
      {0x21000, 0x2000, std::nullopt},
      // A table that is not wholly in one segment is not what it claims to be.
      {0x1f000, 0x2000, std::nullopt},
      {0x3f000, 0x4000, std::nullopt},
      {0x70000, 0x2000, std::nullopt},
      {UINTPTR_MAX - 0x1000, 0x2000, std::nullopt},
      {0x41000, 0x1f000, PageRange{0x41000, 0x60000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(releasable_pages(c.table, c.size, segments, PAGE), c.expected) << std::hex << c.table << "+" << c.size;
  }
}

std::uint64_t checksum(const PageRange& range) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(range.begin);
  return std::accumulate(bytes, bytes + (range.end - range.begin), std::uint64_t{0},
                         [](std::uint64_t sum, unsigned char b) { return sum * 131 + b; });
}

// Whether any page of the range is in this process's page tables.
bool any_page_present(const PageRange& range) {
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) ADD_FAILURE() << "no /proc/self/pagemap";
  bool present = false;
  for (std::uintptr_t page = range.begin; page < range.end && pagemap >= 0; page += PAGE) {
    std::uint64_t entry = 0;
    const auto at = static_cast<off_t>(page / PAGE * sizeof entry);
    if (::pread(pagemap, &entry, sizeof entry, at) != static_cast<ssize_t>(sizeof entry)) ADD_FAILURE() << "pagemap";
    present = present || (entry >> 63) != 0;
  }
  if (pagemap >= 0) ::close(pagemap);
  return present;
}

TEST(RelocationTables, ReleasedPagesLeaveTheProcessAndReadBackUnchanged) {
  ASSERT_EQ(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PAGE);
  const std::vector<PageRange> ranges = relocation_table_pages();
  // The toolkit's library alone has a table of many pages.
  ASSERT_FALSE(ranges.empty());
  // The loader has just read them.
  EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), any_page_present));
  std::vector<std::uint64_t> before;
  for (const PageRange& range : ranges) before.push_back(checksum(range));

  release_relocation_tables();

  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_FALSE(any_page_present(ranges[i])) << std::hex << ranges[i].begin;
    EXPECT_EQ(checksum(ranges[i]), before[i]) << std::hex << ranges[i].begin;
  }
}

}  // namespace
}  // namespace shell
