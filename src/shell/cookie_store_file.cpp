#include "shell/cookie_store_file.h"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <memory>
#include <set>
#include <string_view>

namespace shell {
namespace {

using Clock = std::chrono::system_clock;

// From the engine's epoch (1601) to the Unix one, in microseconds.
constexpr std::int64_t UNIX_EPOCH_IN_ENGINE_TIME = 11'644'473'600'000'000;
// The main thread asks; the engine holds its lock only while it commits.
constexpr int BUSY_TIMEOUT_MS = 5;

Clock::time_point from_engine_time(std::int64_t utc) {
  // Clock::duration is finer than microseconds: clamp what it cannot hold.
  constexpr std::int64_t limit =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::duration::max()).count() / 2;
  if (utc < std::numeric_limits<std::int64_t>::min() + UNIX_EPOCH_IN_ENGINE_TIME) return Clock::time_point::min();
  const std::int64_t unix_us = utc - UNIX_EPOCH_IN_ENGINE_TIME;
  if (unix_us > limit) return Clock::time_point::max();
  if (unix_us < -limit) return Clock::time_point::min();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(unix_us)));
}

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

std::string text(sqlite3_stmt* statement, int column) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (data == nullptr) return {};
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

std::optional<std::set<std::string, std::less<>>> columns_of_cookies(sqlite3* db) {
  Statement info = prepare(db, "PRAGMA table_info(cookies)");
  if (!info) return std::nullopt;
  std::set<std::string, std::less<>> names;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(info.get())) == SQLITE_ROW) names.insert(text(info.get(), 1));
  if (step != SQLITE_DONE) return std::nullopt;
  return names;
}

}  // namespace

std::optional<StoredCookie> restored_cookie(const EngineCookieRow& row) {
  // Not restored: session cookies (the profile keeps none across runs). Never sent on a plain
  // request: partitioned ones. Unreadable here: an encrypted value, which counts as no cookie.
  if (!row.has_expires || !row.is_persistent || row.partitioned) return std::nullopt;
  if (row.encrypted && row.value.empty()) return std::nullopt;
  StoredCookie cookie;
  cookie.name = row.name;
  cookie.value = row.value;
  cookie.domain = row.host_key;
  cookie.path = row.path;
  cookie.secure = row.is_secure;
  cookie.expires = from_engine_time(row.expires_utc);
  cookie.created = from_engine_time(row.creation_utc);
  return cookie;
}

std::optional<std::vector<StoredCookie>> read_cookie_store(const std::filesystem::path& file) {
  sqlite3* opened = nullptr;
  const int open = sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  Database db(opened);
  if (open != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);

  const auto columns = columns_of_cookies(db.get());
  if (!columns) return std::nullopt;
  for (const std::string_view required :
       {"host_key", "name", "value", "path", "creation_utc", "expires_utc", "is_secure"}) {
    if (!columns->contains(required)) return std::nullopt;
  }
  // Columns that older layouts lack stand in with the value they would hold.
  const auto optional = [&](std::string_view column, std::string_view present, std::string_view absent) {
    return std::string(columns->contains(column) ? present : absent);
  };
  const std::string sql =
      "SELECT host_key, name, value, path, creation_utc, expires_utc, is_secure, " +
      optional("has_expires", "has_expires", "1") + ", " + optional("is_persistent", "is_persistent", "1") + ", " +
      optional("encrypted_value", "length(encrypted_value) > 0", "0") + ", " +
      optional("top_frame_site_key", "top_frame_site_key != ''", "0") + " FROM cookies ORDER BY creation_utc";
  Statement select = prepare(db.get(), sql);
  if (!select) return std::nullopt;

  std::vector<StoredCookie> cookies;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = select.get();
    const EngineCookieRow row{text(s, 0),
                              text(s, 1),
                              text(s, 2),
                              text(s, 3),
                              sqlite3_column_int64(s, 4),
                              sqlite3_column_int64(s, 5),
                              sqlite3_column_int64(s, 6) != 0,
                              sqlite3_column_int64(s, 7) != 0,
                              sqlite3_column_int64(s, 8) != 0,
                              sqlite3_column_int64(s, 9) != 0,
                              sqlite3_column_int64(s, 10) != 0};
    if (std::optional<StoredCookie> cookie = restored_cookie(row)) cookies.push_back(std::move(*cookie));
  }
  if (step != SQLITE_DONE) return std::nullopt;
  return cookies;
}

}  // namespace shell
