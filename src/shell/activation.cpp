#include "shell/activation.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QtGlobal>
#include <charconv>
#include <cstdlib>
#include <qpa/qplatformnativeinterface.h>

namespace shell {

std::string launch_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::optional<std::uint32_t> startup_id_time(std::string_view startup_id) {
  constexpr std::string_view MARK = "_TIME";
  const std::size_t at = startup_id.rfind(MARK);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startup_id.substr(at + MARK.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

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
  auto as = []<class F>(F* target, auto function) { *target = reinterpret_cast<F>(reinterpret_cast<void (*)()>(function)); };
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
