#include "shell/url.h"

#include <QString>
#include <QUrl>

namespace shell {

struct Url::Impl {
  QUrl url;
};

namespace {

// The schemes a WHATWG parser treats as special: it repairs their slashes and hosts.
bool is_special_scheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ws") ||
         scheme == QLatin1String("wss") || scheme == QLatin1String("ftp");
}

// Text that a WHATWG parser would quietly repair (strip, skip or turn around) instead of
// refusing. Such text must not parse here, so that a disagreement can never make it
// count as the site.
bool would_be_repaired(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return true;
  }
  return false;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty() || would_be_repaired(text)) return std::nullopt;
  QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.scheme().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (is_special_scheme(scheme)) {
    // "https:host", "https:/host" and "https:///host" all become https://host/ there.
    const auto colon = text.find(':');
    const std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//" || rest.substr(0, 3) == "///") return std::nullopt;
    if (url.host(QUrl::FullyEncoded).isEmpty()) return std::nullopt;
    if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
  }
  auto impl = std::make_unique<Impl>();
  impl->url = std::move(url);
  return Url(std::move(impl));
}

Url::Url(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Url::Url(const Url& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Url& Url::operator=(const Url& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::string Url::scheme() const { return impl_->url.scheme().toLower().toStdString(); }

std::optional<std::string> Url::host() const {
  QString host = impl_->url.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty()) return std::nullopt;
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  return host.toStdString();
}

std::string Url::str() const { return impl_->url.toString(QUrl::FullyEncoded).toStdString(); }

}  // namespace shell
