#pragma once
// The cookies of one engine profile, for its webviews' cookie queries. Internal to the shell.

#include <QObject>
#include <filesystem>
#include <optional>
#include <vector>

#include "shell/cookie_jar.h"

class QWebEngineProfile;

namespace shell {

// Lives as long as the profile's cookie store, as its child; main thread only.
class QtCookieJar final : public QObject {
  Q_OBJECT

 public:
  // The profile's jar, made on first use: make it before the profile loads anything, since
  // only what the engine reports from then on is seen.
  static QtCookieJar* of(QWebEngineProfile* profile);

  // In the engine's order, as far as it is known; reads the store file again.
  std::vector<StoredCookie> cookies();

 private:
  explicit QtCookieJar(QWebEngineProfile* profile);
  void read_store();

  std::optional<std::filesystem::path> store_file_;  // none: the profile keeps no cookies on disk
  std::vector<StoredCookie> stored_;                 // the store file as last read
  CookieJar jar_;
};

}  // namespace shell
