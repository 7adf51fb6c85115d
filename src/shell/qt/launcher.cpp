#include "shell/launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cctype>

namespace shell {
namespace {

// A scheme, a colon, and no blank or control byte anywhere.
bool is_absolute_text(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto byte = static_cast<unsigned char>(address[i]);
    if (byte <= 0x20 || byte == 0x7f) return false;
    if (i == 0 && !std::isalpha(byte)) return false;
    if (i > 0 && i < colon && !std::isalnum(byte) && byte != '+' && byte != '-' && byte != '.') return false;
  }
  return true;
}

}  // namespace

Status launch_external(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (url.isValid() && !url.isRelative()) {
    // The desktop's opener is started detached; nothing here waits for it.
    if (!QDesktopServices::openUrl(url)) return Error{"no handler could open " + address};
    return {};
  }
  if (!is_absolute_text(address)) return Error{"not an absolute address: " + address};
  // An address from the engine whose host no QUrl holds (an empty label, say): the same
  // opener takes it as text.
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(address)})) {
    return Error{"no handler could open " + address};
  }
  return {};
}

}  // namespace shell
