/*
 * Converts between the engine's QUrl addresses and the shell's Url. When QUrl rejects a host, the
 * engine's own text is read back out of the QUrl's error message. Before an address goes back to
 * the engine, a run of trailing dots on its host is cut down to one.
 */
#include "shell/qt/engine_url.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <utility>

namespace shell {

namespace {

// The host as Url::host() answers it.
std::optional<std::string> host_of(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty()) return std::nullopt;
  // An IPv6 host comes back from QUrl without brackets, so they are put back here.
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  return host.toStdString();
}

// QUrl refuses a host ending in more than one dot, which the engine loads as the host with one.
std::string with_one_trailing_dot(const Url& url) {
  std::string text = url.str();
  const std::optional<std::string> host = url.host();
  if (!host || !host->ends_with("..")) return text;
  // Skips past the scheme and "://".
  const std::size_t start = url.scheme().size() + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.find('@', start);
  // When an '@' falls before the end of the authority, the host starts after the user info.
  const std::size_t host_start = at < end ? at + 1 : start;
  // When the text does not hold the host at that spot, it is returned unchanged.
  if (text.compare(host_start, host->size(), *host) != 0) return text;
  // For the host "a.b...", the size is 6 and the last non-dot is at index 2, so dots is 3. The
  // erase then removes the 2 characters starting 4 past host_start, which leaves "a.b.".
  const std::size_t dots = host->size() - host->find_last_not_of('.') - 1;
  text.erase(host_start + host->size() - dots + 1, dots - 1);
  return text;
}

}  // namespace

std::string EngineUrl::text(const QUrl& url) {
  if (url.isValid()) return url.toString(QUrl::FullyEncoded).toStdString();
  // The engine's text is canonical, so it holds no quote of its own.
  const QString message = url.errorString();
  const QLatin1String opening("; source was \"");
  // The text sits between the opening marker and the next quote. A missing marker, or an empty
  // quote, gives an empty result.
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
    return Url(url.scheme().toLower().toStdString(), host_of(url), url.toString(QUrl::FullyEncoded).toStdString());
  }
  std::string whole = text(url);
  if (whole.empty()) return std::nullopt;
  // When the recovered text parses, that parse wins. Otherwise the address keeps its text and its
  // scheme, with no host.
  if (std::optional<Url> parsed = Url::parse(whole)) return parsed;
  if (url.scheme().isEmpty()) return std::nullopt;
  return Url(url.scheme().toLower().toStdString(), std::nullopt, std::move(whole));
}

QUrl EngineUrl::loadable(const Url& url) {
  QUrl loadable = QUrl::fromEncoded(QByteArray::fromStdString(with_one_trailing_dot(url)));
  return loadable.isValid() ? loadable : QUrl();
}

}  // namespace shell
