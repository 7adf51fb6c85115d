/*
 * Routes every toolkit message through one handler. That handler passes messages to the previously
 * installed handler only in debug mode and reports display loss. While a PlatformStartGuard lives,
 * it also turns a fatal platform message into a cause for the guard's callback. The guard's
 * StartWatch is the shared state, guarded by watch_mutex, and the first platform warning it
 * records becomes the cause once the fatal message arrives.
 */
#include "shell/messages.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "shell/fatal.h"
#include "shell/qt/platform_start_guard.h"
#include "shell/qt/session_end.h"

namespace shell {
namespace {

struct StartWatch {
  std::function<void(const std::string&)> on_failure;
  std::string first_platform_warning;
};

std::mutex watch_mutex;
StartWatch* watch = nullptr;  // guarded by watch_mutex
QtMessageHandler toolkit_handler = nullptr;
bool installed = false;

// The platform plugin says why it failed (e.g. "could not connect to display :5") before the
// toolkit's long generic text; that first reason is the useful part.
bool names_the_platform(const char* category) {
  const std::string_view name = category != nullptr ? category : "";
  // For example "qt.qpa.xcb" counts, while "qt.qpa.plugin" is left out, since it carries the
  // generic text.
  return name.starts_with("qt.qpa") && name != "qt.qpa.plugin";
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool debug = debug_output_enabled();
  if (debug && toolkit_handler != nullptr) toolkit_handler(type, context, text);
  notice_display_loss(type);

  // Copied out under the lock so the callback runs without holding watch_mutex, which the guard's
  // destructor also takes.
  std::function<void(const std::string&)> on_failure;
  std::string cause;
  {
    std::lock_guard lock(watch_mutex);
    if (watch != nullptr) {
      if (type == QtWarningMsg && watch->first_platform_warning.empty() && names_the_platform(context.category)) {
        watch->first_platform_warning = text.toStdString();
      }
      if (type == QtFatalMsg) {
        on_failure = watch->on_failure;
        if (!watch->first_platform_warning.empty()) {
          cause = "cannot open the desktop display (" + watch->first_platform_warning + ")";
        } else {
          // Only the first line of the toolkit's text is kept: "a\nb" gives "a".
          cause = "the desktop platform could not start: " + text.section(QLatin1Char('\n'), 0, 0).toStdString();
        }
      }
    }
  }
  if (type != QtFatalMsg) return;
  if (on_failure) {
    on_failure(cause);
    // on_failure must end the process, so returning here is itself fatal.
    fatal("the platform start failure handler returned");
  }
  // Any other fatal toolkit message is a broken invariant: its text goes out, then the toolkit aborts.
  if (!debug) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

}  // namespace

bool debug_output_enabled() {
  // Only the exact value "1" enables it; "true" or "01" do not.
  const char* value = std::getenv("LUMIVARO_DEBUG");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void install_message_handler() {
  std::lock_guard lock(watch_mutex);
  // A second install would make toolkit_handler point at handle itself, and debug output would
  // recurse.
  if (installed) return;
  installed = true;
  toolkit_handler = qInstallMessageHandler(handle);
}

PlatformStartGuard::PlatformStartGuard(std::function<void(const std::string& cause)> on_failure) {
  install_message_handler();
  std::lock_guard lock(watch_mutex);
  watch = new StartWatch{std::move(on_failure), {}};
}

PlatformStartGuard::~PlatformStartGuard() {
  std::lock_guard lock(watch_mutex);
  // With no watch, fatal messages fall through to the toolkit's own abort.
  delete watch;
  watch = nullptr;
}

}  // namespace shell
