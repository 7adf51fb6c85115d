#pragma once
// The cookies an engine profile holds: those it restored from its store file, which it does not
// report, with the changes it reports while it runs laid over them. Qt-free.

#include <chrono>
#include <vector>

#include "shell/cookie_match.h"

namespace shell {

class CookieJar {
 public:
  // As the engine reports them; `at` is when the report came.
  void added(StoredCookie cookie, std::chrono::system_clock::time_point at);
  void removed(const StoredCookie& cookie);

  // Oldest first. `stored` is the store file as last read: the engine writes it lazily, so where
  // a report and the file differ, the report holds.
  std::vector<StoredCookie> cookies(const std::vector<StoredCookie>& stored) const;

 private:
  std::vector<StoredCookie> added_;    // reported since the start, not removed since
  std::vector<StoredCookie> removed_;  // reported removed, not added since
};

}  // namespace shell
