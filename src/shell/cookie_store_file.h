#pragma once
// The engine's persistent cookie store: an SQLite file that the engine keeps open and writes
// lazily. Read here while the engine runs: read-only, waiting a few milliseconds at most for its locks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/cookie_match.h"

namespace shell {

// One row of its table `cookies`. Times are microseconds since 1601-01-01 00:00 UTC.
struct EngineCookieRow {
  std::string host_key;  // a leading "." marks a domain cookie
  std::string name;
  std::string value;
  std::string path;
  std::int64_t creation_utc = 0;
  std::int64_t expires_utc = 0;
  bool is_secure = false;
  bool has_expires = true;
  bool is_persistent = true;
  bool encrypted = false;    // the value is in encrypted_value
  bool partitioned = false;  // kept for one top-level site only (top_frame_site_key)
};

// None for a row that no plain request to the site would carry after a restart.
std::optional<StoredCookie> restored_cookie(const EngineCookieRow& row);

// The file's cookies in the order of their creation; none when the file is missing, busy or of
// a layout this reader does not know.
std::optional<std::vector<StoredCookie>> read_cookie_store(const std::filesystem::path& file);

}  // namespace shell
