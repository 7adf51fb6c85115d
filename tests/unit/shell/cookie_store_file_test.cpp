#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "shell/cookie_store_file.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The layout the engine (Qt WebEngine 6.4) writes, version 17 of its store.
constexpr char ENGINE_LAYOUT[] =
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
    "INSERT INTO meta VALUES('version','17'),('last_compatible_version','17');"
    "CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,"
    "name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,"
    "expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,"
    "last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,"
    "priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,"
    "source_port INTEGER NOT NULL,is_same_party INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX cookies_unique_index ON cookies(host_key, top_frame_site_key, name, path);";

// 2026-12-16 23:27:40.266363 UTC, as the engine counts (microseconds since 1601).
constexpr std::int64_t EXPIRES_UTC = 13441937260266363;
const Clock::time_point EXPIRES = Clock::time_point(std::chrono::microseconds(1797463660266363));

std::string engine_row(std::int64_t created, const std::string& host, const std::string& name, const std::string& value,
                       const std::string& more = "x'', '/', " + std::to_string(EXPIRES_UTC) + ", 1, 0, 0, 1, 1") {
  return "INSERT INTO cookies VALUES(" + std::to_string(created) + ", '" + host + "', '', '" + name + "', '" + value +
         "', " + more + ", 1, -1, 2, 443, 0);";
}

class Sqlite {
 public:
  explicit Sqlite(const fs::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
  ~Sqlite() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }

 private:
  sqlite3* db_ = nullptr;
};

std::vector<std::string> listed(const std::optional<std::vector<StoredCookie>>& cookies) {
  std::vector<std::string> out;
  for (const StoredCookie& c : cookies.value_or(std::vector<StoredCookie>{})) {
    out.push_back(c.name + "@" + c.domain + "=" + c.value);
  }
  return out;
}

TEST(RestoredCookie, TakesWhatAPlainRequestCarriesAfterARestart) {
  EngineCookieRow plain{"lumivaro.test", "lv_s", "v1", "/", EXPIRES_UTC - 86'400'000'000, EXPIRES_UTC, true};
  const std::optional<StoredCookie> cookie = restored_cookie(plain);
  ASSERT_TRUE(cookie);
  EXPECT_EQ((std::vector<std::string>{cookie->name, cookie->value, cookie->domain, cookie->path}),
            (std::vector<std::string>{"lv_s", "v1", "lumivaro.test", "/"}));
  EXPECT_TRUE(cookie->secure);
  EXPECT_EQ(cookie->expires, EXPIRES);
  EXPECT_EQ(cookie->created, EXPIRES - std::chrono::hours(24));

  struct Case {
    const char* name;
    void (*change)(EngineCookieRow&);
    bool kept;
  };
  const std::vector<Case> cases = {
      {"an empty value", [](EngineCookieRow& r) { r.value.clear(); }, true},
      {"a session cookie", [](EngineCookieRow& r) { r.has_expires = false; }, false},
      {"not persistent", [](EngineCookieRow& r) { r.is_persistent = false; }, false},
      {"an encrypted value", [](EngineCookieRow& r) { r.value.clear(), r.encrypted = true; }, false},
      {"partitioned", [](EngineCookieRow& r) { r.partitioned = true; }, false},
  };
  for (const Case& c : cases) {
    EngineCookieRow row = plain;
    c.change(row);
    EXPECT_EQ(restored_cookie(row).has_value(), c.kept) << c.name;
  }
}

TEST(RestoredCookie, TimesOutsideTheClockClampInsteadOfWrapping) {
  EngineCookieRow row{".lumivaro.test", "a", "1", "/", 0, std::numeric_limits<std::int64_t>::max(), false};
  EXPECT_EQ(restored_cookie(row)->expires, Clock::time_point::max());
  row.expires_utc = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(restored_cookie(row)->expires, Clock::time_point::min());
  row.expires_utc = 0;  // 1601: long expired, never in the future
  EXPECT_LT(*restored_cookie(row)->expires, Clock::time_point());
}

class CookieStoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumivaro-cookies-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    file_ = root_ / "Cookies";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path file_;
};

TEST_F(CookieStoreFile, ReadsTheEngineLayoutOldestFirst) {
  {
    Sqlite db(file_);
    db.exec(ENGINE_LAYOUT);
    db.exec(engine_row(300, "lumivaro.test", "lv_s", "newest"));
    db.exec(engine_row(100, ".lumivaro.test", "lv_s", "oldest"));
    db.exec(engine_row(200, "chat.lumivaro.test", "theme", "dark"));
    db.exec(engine_row(150, "lumivaro.test", "session", "s", "x'', '/', 0, 1, 0, 0, 0, 0"));
    db.exec(engine_row(160, "lumivaro.test", "sealed", "",
                       "x'763130', '/', " + std::to_string(EXPIRES_UTC) + ", 1, 0, 0, 1, 1"));
  }
  const auto cookies = read_cookie_store(file_);
  ASSERT_TRUE(cookies);
  EXPECT_EQ(listed(cookies), (std::vector<std::string>{"lv_s@.lumivaro.test=oldest", "theme@chat.lumivaro.test=dark",
                                                       "lv_s@lumivaro.test=newest"}));
  EXPECT_EQ(cookies->front().expires, EXPIRES);
}

TEST_F(CookieStoreFile, ReadsAnOlderLayoutWithoutTheLaterColumns) {
  {
    Sqlite db(file_);
    db.exec(
        "CREATE TABLE cookies(creation_utc INTEGER, host_key TEXT, name TEXT, value TEXT, path TEXT, "
        "expires_utc INTEGER, is_secure INTEGER);"
        "INSERT INTO cookies VALUES(1, 'lumivaro.test', 'lv_s', 'v', '/', " +
        std::to_string(EXPIRES_UTC) + ", 1);");
  }
  EXPECT_EQ(listed(read_cookie_store(file_)), std::vector<std::string>{"lv_s@lumivaro.test=v"});
}

TEST_F(CookieStoreFile, ReadsTheLastCommittedStateWhileTheEngineWrites) {
  Sqlite engine(file_);
  engine.exec(ENGINE_LAYOUT);
  engine.exec(engine_row(100, "lumivaro.test", "lv_s", "committed"));
  engine.exec("BEGIN IMMEDIATE;" + engine_row(200, "lumivaro.test", "later", "pending"));
  EXPECT_EQ(listed(read_cookie_store(file_)), std::vector<std::string>{"lv_s@lumivaro.test=committed"});
  engine.exec("COMMIT;");
  EXPECT_EQ(listed(read_cookie_store(file_)).size(), 2u);
}

TEST_F(CookieStoreFile, NoAnswerWhenMissingLockedOrOfAnUnknownLayout) {
  EXPECT_FALSE(read_cookie_store(file_)) << "missing";
  EXPECT_FALSE(fs::exists(file_)) << "a reader must not create the store";

  std::ofstream(file_, std::ios::binary) << "not a database, just some bytes that are long enough to look like one";
  EXPECT_FALSE(read_cookie_store(file_)) << "not a database";
  fs::remove(file_);

  {
    Sqlite db(file_);
    db.exec("CREATE TABLE other(x);");
  }
  EXPECT_FALSE(read_cookie_store(file_)) << "no cookies table";
  {
    Sqlite db(file_);
    db.exec("CREATE TABLE cookies(creation_utc, host_key, name, path, expires_utc, is_secure);");
  }
  EXPECT_FALSE(read_cookie_store(file_)) << "no value column";
  fs::remove(file_);

  Sqlite engine(file_);
  engine.exec(ENGINE_LAYOUT);
  engine.exec(engine_row(100, "lumivaro.test", "lv_s", "v"));
  engine.exec("BEGIN EXCLUSIVE;");
  EXPECT_FALSE(read_cookie_store(file_)) << "locked by a commit under way";
  engine.exec("COMMIT;");
  EXPECT_EQ(listed(read_cookie_store(file_)), std::vector<std::string>{"lv_s@lumivaro.test=v"});
}

}  // namespace
}  // namespace shell
