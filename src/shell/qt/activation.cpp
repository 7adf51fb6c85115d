#include "shell/qt/activation.h"

#include <qpa/qplatformnativeinterface.h>
#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>

#include "shell/activation_token.h"

namespace shell {

void use_activation_token(const std::string& token) {
  if (token.empty() || QGuiApplication::instance() == nullptr) return;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) {
    // The Wayland plugin activates the next window with the token it finds here, then drops it.
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    return;
  }
  if (platform != QLatin1String("xcb")) return;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return;
  // The plugin hands its functions out under a generic type; these are their real signatures.
  auto as = []<class F>(F* target, auto function) {
    *target = reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
  };
  // The next window shown ends the launch's busy feedback under this id.
  using SetStartupId = void (*)(const char*);
  SetStartupId set_startup_id = nullptr;
  as(&set_startup_id, native->nativeResourceFunctionForIntegration("setstartupid"));
  if (set_startup_id != nullptr) set_startup_id(token.c_str());
  // The window manager weighs an activation by the time of the user action behind it: that of the
  // launch, not of the last event this copy happened to see.
  const std::optional<std::uint32_t> time = startup_id_time(token);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!time || screen == nullptr) return;
  using SetTime = void (*)(QScreen*, std::uint32_t);
  for (const char* name : {"setapptime", "setappusertime"}) {
    SetTime set_time = nullptr;
    as(&set_time, native->nativeResourceFunctionForScreen(name));
    if (set_time != nullptr) set_time(screen, *time);
  }
}

}  // namespace shell
