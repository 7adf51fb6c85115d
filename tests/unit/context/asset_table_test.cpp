#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/asset_table.h"
#include "lumivaro_embedded.h"

namespace {

namespace fs = std::filesystem;

const fs::path DIST = fs::path(LUMIVARO_SOURCE_DIR) / "dist";
const char* const TABLE_ORDER[] = {"vazirmatn.woff2", "bar.html", "index.html", "logo-mark.png"};

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys the table should hold: the known files that dist/ holds, in table order.
std::vector<std::string> expected_keys() {
  std::vector<std::string> keys;
  for (const char* name : TABLE_ORDER) {
    if (fs::exists(DIST / name)) keys.push_back(std::string("/") + name);
  }
  return keys;
}

std::vector<std::pair<std::string, std::string>> iterated(const lumivaro::AssetTable& table) {
  std::vector<std::pair<std::string, std::string>> seen;
  table.iterate([&](std::string_view key, std::string_view stored) { seen.emplace_back(key, stored); });
  return seen;
}

TEST(AssetTable, HoldsWhatDistHoldsInTableOrder) {
  const auto table = lumivaro::embedded_asset_table();
  const auto seen = iterated(table);
  std::vector<std::string> keys;
  for (const auto& [key, stored] : seen) keys.push_back(key);
  EXPECT_EQ(keys, expected_keys());
  ASSERT_EQ(seen.size(), lumivaro::embedded::asset_entries.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second, lumivaro::embedded::asset_entries[i].brotli) << "iteration hands over the stored bytes";
  }
}

TEST(AssetTable, GetGivesEachFileByteForByteAndAFreshBufferEachTime) {
  const auto table = lumivaro::embedded_asset_table();
  for (const auto& key : expected_keys()) {
    const auto bytes = table.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, file_bytes(DIST / key.substr(1))) << key;
    auto again = table.get(key);
    ASSERT_TRUE(again);
    EXPECT_NE(again->data(), bytes->data());
  }
}

TEST(AssetTable, OnlyExactKeysMatch) {
  const auto table = lumivaro::embedded_asset_table();
  for (const char* key : {"bar.html", "/BAR.HTML", "/Bar.html", "/bar.htm", "/bar.html ", "//bar.html",
                          "/vazirmatn.woff", "/", "", "/app.js", "/index.html/"}) {
    EXPECT_FALSE(table.get(key)) << '"' << key << '"';
  }
}

TEST(AssetTable, EveryStreamDeclaresA22BitWindow) {
  // RFC 7932 section 9.1: WBITS 18..24 is a set first bit followed by the three bits WBITS - 17.
  for (const auto& entry : lumivaro::embedded::asset_entries) {
    ASSERT_FALSE(entry.brotli.empty()) << entry.key;
    const auto first = static_cast<unsigned char>(entry.brotli[0]);
    ASSERT_EQ(first & 1u, 1u) << entry.key;
    EXPECT_EQ(17u + ((first >> 1) & 7u), 22u) << entry.key;
  }
}

TEST(AssetTable, CorruptOrIncompleteStreamsGiveNone) {
  const std::string good(lumivaro::embedded::asset_entries.empty() ? std::string_view{}
                                                                   : lumivaro::embedded::asset_entries[0].brotli);
  const std::string truncated = good.substr(0, good.size() / 2);
  const std::string trailing = good + "x";
  const lumivaro::embedded::StoredAsset entries[] = {
      {"/garbage", "\xff\xff\xff\xff not brotli"},
      {"/empty", ""},
      {"/truncated", truncated},
      {"/trailing", trailing},
  };
  const lumivaro::AssetTable table(entries);
  for (const auto& entry : entries) EXPECT_FALSE(table.get(entry.key)) << entry.key;
}

TEST(AssetTable, NoContentSecurityHashes) {
  auto table = lumivaro::embedded_asset_table();
  table.setup();
  for (const char* page : {"/bar.html", "/index.html", "/", ""}) {
    EXPECT_TRUE(table.content_security_hashes(page).empty()) << page;
  }
}

}  // namespace
