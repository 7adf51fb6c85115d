#include "shell/qt/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include "shell/fatal.h"

namespace shell {
namespace {

constexpr std::array<int, 3> SESSION_SIGNALS = {SIGTERM, SIGHUP, SIGINT};

int signal_pipe[2] = {-1, -1};
pid_t owner = 0;

std::function<void()> on_display_loss;  // main thread only

bool on_main_thread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

bool display_lost() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = application != nullptr ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr && x11->connection() != nullptr && xcb_connection_has_error(x11->connection()) != 0;
}

// Only async-signal-safe calls. A child forked from any thread of ours that has not run its
// program yet does what it would without us.
void on_session_signal(int number) {
  const int saved = errno;
  if (::getpid() != owner) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(number, &standard, nullptr);
    ::raise(number);
  } else {
    const char byte = 1;
    (void)!::write(signal_pipe[1], &byte, 1);  // a full pipe already says it
  }
  errno = saved;
}

}  // namespace

void end_on_session_signals(std::function<void()> end) {
  if (signal_pipe[0] >= 0) fatal("the session signals are taken twice");
  // Both ends close as a program starts; neither may block the handler or the loop.
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) fatal("cannot make the pipe for the session signals");
  owner = ::getpid();
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end = std::move(end)] {
    char bytes[64];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    end();
  });
  // Handlers, unlike a blocked mask, go back to the defaults in every program started from here.
  struct sigaction action {};
  action.sa_handler = on_session_signal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int number : SESSION_SIGNALS) {
    if (::sigaction(number, &action, nullptr) != 0) fatal("cannot handle the session signals");
  }
}

void end_on_display_loss(std::function<void()> end) { on_display_loss = std::move(end); }

void notice_display_loss(QtMsgType type) {
  if (type != QtWarningMsg || !on_main_thread() || !on_display_loss || !display_lost()) return;
  // Once: the teardown's own warnings come here too.
  const std::function<void()> end = std::move(on_display_loss);
  on_display_loss = nullptr;
  end();
}

}  // namespace shell
