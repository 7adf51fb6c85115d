/*
 * Registers a secure, local, host-syntax scheme and serves its requests from an asset provider.
 * Each request's decoded path is the lookup key, and the reply's content type comes from that
 * path's extension. local_page_url builds matching addresses, so the same path round-trips to the
 * same key.
 */
#include "shell/qt/local_scheme.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <string>

namespace shell {

void register_local_scheme() {
  QWebEngineUrlScheme scheme(LOCAL_SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  // The extension is everything after the last dot of the whole path, matched case-sensitively. So
  // "INDEX.HTML", a path with no dot, or "dir.v2/file" all fall through to
  // application/octet-stream.
  if (ext == "html" || ext == "htm") return "text/html;charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript;charset=utf-8";
  if (ext == "css") return "text/css;charset=utf-8";
  if (ext == "png") return "image/png";
  if (ext == "woff2") return "font/woff2";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

QUrl local_page_url(const std::string& path) {
  std::string relative = path;
  while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
  QUrl url;
  url.setScheme(QString::fromLatin1(LOCAL_SCHEME));
  url.setHost(QString::fromLatin1(LOCAL_HOST));
  url.setPath(QLatin1Char('/') + QString::fromStdString(relative));
  return url;
}

LocalSchemeHandler::LocalSchemeHandler(const AssetProvider& assets, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}

void LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // A request for any other host fails as not found.
  if (url.host() != QLatin1String(LOCAL_HOST)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const std::string key = url.path(QUrl::FullyDecoded).toStdString();
  // Decompressed for each request: the table keeps only the compressed bytes.
  auto bytes = key.empty() ? std::nullopt : assets_.get(key);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The buffer is parented to the job, so it is freed along with the job.
  auto* body = new QBuffer(job);
  // setData copies the bytes, so the local result can go out of scope after the reply.
  body->setData(reinterpret_cast<const char*>(bytes->data()), static_cast<int>(bytes->size()));
  body->open(QIODevice::ReadOnly);
  job->reply(content_type_for(key), body);
}

}  // namespace shell
