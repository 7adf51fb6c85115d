#include "shell/url.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "shell/qt/url_impl.h"

namespace shell {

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

struct CollapsedDots {
  std::string text;
  std::size_t extra_dots = 0;
};

// QUrl refuses a host ending in more than one dot, browsers keep it. The text with that run
// cut to one dot, and how many dots were cut; none when the host has no such run. Found by
// hand: no URL type here holds the host to look at.
std::optional<CollapsedDots> collapse_trailing_dots(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::size_t start = separator + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  std::string_view authority = text.substr(start, end - start);
  const auto at = authority.rfind('@');
  const std::size_t host_start = start + (at == std::string_view::npos ? 0 : at + 1);
  std::string_view host = text.substr(host_start, end - host_start);
  if (!host.empty() && host.front() == '[') return std::nullopt;
  if (const auto colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  std::size_t dots = 0;
  while (dots < host.size() && host[host.size() - 1 - dots] == '.') ++dots;
  if (dots < 2) return std::nullopt;
  const std::size_t cut_at = host_start + host.size() - dots + 1;
  std::string collapsed(text.substr(0, cut_at));
  collapsed.append(text.substr(cut_at + dots - 1));
  return CollapsedDots{std::move(collapsed), dots - 1};
}

}  // namespace

std::optional<std::string> Url::Impl::host_of(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty()) return std::nullopt;
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  return host.toStdString();
}

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty() || would_be_repaired(text)) return std::nullopt;
  std::size_t extra_dots = 0;
  QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  if (!url.isValid()) {
    const std::optional<CollapsedDots> collapsed = collapse_trailing_dots(text);
    if (!collapsed) return std::nullopt;
    url = QUrl(QString::fromStdString(collapsed->text), QUrl::StrictMode);
    extra_dots = collapsed->extra_dots;
  }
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
  impl->scheme = scheme.toStdString();
  impl->host = Impl::host_of(url);
  impl->text = url.toString(QUrl::FullyEncoded).toStdString();
  if (extra_dots > 0 && impl->host) {
    // Put the cut dots back after the host, in both forms.
    const std::string user_info = url.userInfo(QUrl::FullyEncoded).toStdString();
    const std::size_t host_end =
        impl->scheme.size() + 3 + (user_info.empty() ? 0 : user_info.size() + 1) + impl->host->size();
    impl->text.insert(host_end, extra_dots, '.');
    impl->host->append(extra_dots, '.');
  }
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

std::string Url::scheme() const { return impl_->scheme; }

std::optional<std::string> Url::host() const { return impl_->host; }

std::string Url::str() const { return impl_->text; }

}  // namespace shell
