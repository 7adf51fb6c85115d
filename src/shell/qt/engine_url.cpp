#include "shell/qt/engine_url.h"

#include <QString>
#include <memory>
#include <utility>

#include "shell/qt/url_impl.h"

namespace shell {

std::string EngineUrl::text(const QUrl& url) {
  if (url.isValid()) return url.toString(QUrl::FullyEncoded).toStdString();
  // The engine's text is canonical, so it holds no quote of its own.
  const QString message = url.errorString();
  const QLatin1String opening("; source was \"");
  const qsizetype start = message.indexOf(opening);
  if (start < 0) return {};
  const qsizetype from = start + opening.size();
  const qsizetype end = message.indexOf(QLatin1Char('"'), from);
  if (end <= from) return {};
  return message.mid(from, end - from).toStdString();
}

std::optional<Url> EngineUrl::from(const QUrl& url) {
  if (url.isValid()) {
    if (url.isRelative() || url.scheme().isEmpty()) return std::nullopt;
    auto impl = std::make_unique<Url::Impl>();
    impl->scheme = url.scheme().toLower().toStdString();
    impl->host = Url::Impl::host_of(url);
    impl->text = url.toString(QUrl::FullyEncoded).toStdString();
    impl->url = url;
    return Url(std::move(impl));
  }
  std::string whole = text(url);
  if (whole.empty()) return std::nullopt;
  if (std::optional<Url> parsed = Url::parse(whole)) return parsed;
  if (url.scheme().isEmpty()) return std::nullopt;
  auto impl = std::make_unique<Url::Impl>();
  impl->scheme = url.scheme().toLower().toStdString();
  impl->text = std::move(whole);
  return Url(std::move(impl));
}

QUrl EngineUrl::loadable(const Url& url) { return url.impl_->url; }

}  // namespace shell
