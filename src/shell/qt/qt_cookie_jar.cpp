#include "shell/qt/qt_cookie_jar.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <chrono>

#include "shell/cookie_store_file.h"

namespace shell {
namespace {

StoredCookie stored_cookie(const QNetworkCookie& cookie) {
  StoredCookie out;
  out.name = cookie.name().toStdString();
  out.value = cookie.value().toStdString();
  out.domain = cookie.domain().toStdString();
  out.path = cookie.path().toStdString();
  out.secure = cookie.isSecure();
  if (!cookie.isSessionCookie()) {
    out.expires =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()));
  }
  return out;
}

}  // namespace

QtCookieJar* QtCookieJar::of(QWebEngineProfile* profile) {
  QWebEngineCookieStore* store = profile->cookieStore();
  if (auto* jar = store->findChild<QtCookieJar*>(QString(), Qt::FindDirectChildrenOnly)) return jar;
  return new QtCookieJar(profile);
}

QtCookieJar::QtCookieJar(QWebEngineProfile* profile) : QObject(profile->cookieStore()) {
  // Where the engine keeps the profile's cookies across runs.
  if (!profile->isOffTheRecord() && profile->persistentCookiesPolicy() != QWebEngineProfile::NoPersistentCookies &&
      !profile->persistentStoragePath().isEmpty()) {
    store_file_ = std::filesystem::path(profile->persistentStoragePath().toStdString()) / "Cookies";
  }
  QWebEngineCookieStore* store = profile->cookieStore();
  connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
    jar_.added(stored_cookie(cookie), std::chrono::system_clock::now());
  });
  connect(store, &QWebEngineCookieStore::cookieRemoved, this,
          [this](const QNetworkCookie& cookie) { jar_.removed(stored_cookie(cookie)); });
  // The engine does not report what it restores from its store file (checked with Qt 6.4): that
  // comes from the file itself, read first before the engine opens it.
  read_store();
  store->loadAllCookies();
}

void QtCookieJar::read_store() {
  if (!store_file_) return;
  // A file that cannot be read now (missing, busy, unknown) leaves the last reading in place.
  if (std::optional<std::vector<StoredCookie>> read = read_cookie_store(*store_file_)) stored_ = std::move(*read);
}

std::vector<StoredCookie> QtCookieJar::cookies() {
  read_store();
  return jar_.cookies(stored_);
}

}  // namespace shell
