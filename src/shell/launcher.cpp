#include "shell/launcher.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace shell {

Status launch_external(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return Error{"not an absolute address: " + address};
  // The desktop's opener is started detached; nothing here waits for it.
  if (!QDesktopServices::openUrl(url)) return Error{"no handler could open " + address};
  return {};
}

}  // namespace shell
