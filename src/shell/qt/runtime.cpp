#include "shell/qt/runtime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/engine_flags.h"
#include "shell/fatal.h"
#include "shell/heap.h"
#include "shell/messages.h"
#include "shell/qt/activation.h"
#include "shell/qt/compositing_platform.h"
#include "shell/qt/desktop_notifier.h"
#include "shell/qt/downloads.h"
#include "shell/qt/local_scheme.h"
#include "shell/qt/platform_start_guard.h"
#include "shell/qt/qt_cookie_jar.h"
#include "shell/qt/session_end.h"
#include "shell/qt/shell_window.h"
#include "shell/qt/single_instance.h"
#include "shell/qt/tray.h"
#include "shell/test_access.h"

namespace shell {

namespace {

// One queued task; destroyed unrun when the loop ends before it is delivered.
class TaskEvent final : public QEvent {
 public:
  explicit TaskEvent(std::function<void()> work) : QEvent(kind()), task(std::move(work)) {}
  static QEvent::Type kind() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }
  std::function<void()> task;
};

class Dispatcher final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != TaskEvent::kind()) return QObject::event(event);
    std::function<void()> task = std::move(static_cast<TaskEvent*>(event)->task);
    if (task) task();
    return true;
  }
};

QApplication* application = nullptr;

}  // namespace

Runtime::Runtime(std::unique_ptr<AppBuilder::Config> cfg, AppContext ctx)
    : config(std::move(cfg)), context(std::move(ctx)) {}

Runtime::~Runtime() = default;

// ---- threads -----------------------------------------------------------------------

bool Runtime::post(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  if (!accepting_ || dispatcher_ == nullptr) return false;
  QCoreApplication::postEvent(dispatcher_, new TaskEvent(std::move(task)));
  return true;
}

bool Runtime::run_on_main(std::function<void()> task) {
  if (is_main_thread()) {
    {
      std::lock_guard lock(queue_mutex_);
      if (!accepting_) return false;
    }
    task();
    return true;
  }
  return post(std::move(task));
}

Status Runtime::request(std::function<Status()> work) {
  if (is_main_thread()) return work();
  if (!post([work = std::move(work)] { (void)work(); })) return Error{"the application no longer runs"};
  return {};
}

// ---- running -----------------------------------------------------------------------

Error Runtime::run(int argc, char** argv) {
  install_message_handler();
  // Checked before any service takes a lock or a socket.
  if (!context.assets) return Error{"the application context holds no assets"};
  main_thread_ = std::this_thread::get_id();
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(std::max(argc, 0)));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");

  // A second launch ends here: before anything of the application exists, so it shows nothing
  // and writes no file.
  if (Status claimed = claim_single_instance(arguments); !claimed) return claimed.error();

  limit_heap_arenas();
  // The engine learns its schemes, and the toolkit its compositing, before the application exists.
  CompositingSetup compositing(choose_compositing(probe_compositing_inputs()));
  register_local_scheme();
  static char fallback_name[] = "Lumivaro";
  qt_argv_ = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
  {
    const PlatformStartGuard guard([this](const std::string& cause) {
      if (config->on_build_failure) config->on_build_failure(Error{cause});
      end_process(cause, 1);
    });
    application = new QApplication(qt_argc_, qt_argv_.data());
  }
  compositing.application_made();
  QCoreApplication::setApplicationName(QString::fromStdString(context.config.main_binary_name));
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(context.config.product_name));
  QGuiApplication::setDesktopFileName(QString::fromStdString(context.config.identifier));
  QApplication::setQuitOnLastWindowClosed(false);
  if (context.default_window_icon) {
    const Image& icon = *context.default_window_icon;
    const QImage image(icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
                       static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
  }
  dispatcher_ = new Dispatcher;
  {
    std::lock_guard lock(queue_mutex_);
    accepting_ = true;
  }

  start_services();

  context.assets->setup();
  create_profiles();

  test_access_ = TestAccess::start(*this);

  if (config->setup) {
    QTimer::singleShot(0, dispatcher_, [this] {
      auto hook = std::move(config->setup);
      config->setup = nullptr;
      moments.record("setup-began", {});
      const Status done = hook(handle());
      moments.record("setup-ended", {});
      if (!done) fatal("Failed to setup app: " + done.error().message);
    });
  }

  // From here the desktop's end of the session ends the program as the tray's quit does.
  end_on_session_signals([this] {
    int none = NO_EXIT_CODE;
    exit_code.compare_exchange_strong(none, 0);
    QCoreApplication::exit(exit_code.load());
  });
  // The toolkit ends the process with 1 inside its event processing: the teardown runs first.
  end_on_display_loss([this] {
    if (tearing_down) return;
    teardown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  });

  int code = QApplication::exec();
  if (const int asked = exit_code.load(); asked != NO_EXIT_CODE) code = asked;
  teardown();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

Status Runtime::claim_single_instance(const std::vector<std::string>& arguments) {
  const bool wanted = std::find(config->services.begin(), config->services.end(), ServiceKind::SingleInstance) !=
                      config->services.end();
  if (!wanted) return {};
  auto role = SingleInstance::claim(context.config.identifier, arguments, single_instance_);
  if (!role) return Error{"single instance: " + role.error().message};
  if (role.value() == SingleInstance::Role::HandedOver) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  return {};
}

void Runtime::start_services() {
  for (const ServiceKind kind : config->services) {
    switch (kind) {
      case ServiceKind::SingleInstance:
        // Claimed before the application existed; from here on it takes the hand-overs.
        single_instance_->serve([this](SingleInstance::Launch launch) {
          // Before the callback shows and focuses the main window.
          use_activation_token(launch.activation_token);
          if (test_access_) test_access_->hand_over({launch.arguments, launch.working_folder, launch.activation_token});
          if (config->on_second_instance) {
            config->on_second_instance(handle(), std::move(launch.arguments), std::move(launch.working_folder));
          }
        });
        break;
      case ServiceKind::Autostart:
        autostart_registered = true;
        break;
      case ServiceKind::PageNotifications:
        // Its page script is one of the global bundles; the desktop side starts on first use.
        break;
    }
  }
}

void Runtime::create_profiles() {
  {
    // The engine starts with its first profile and reads its flags then. Its File System Access
    // API stays off: the engine (6.4) keeps pointers to a page's file grants after it frees them
    // and ends the whole process when the page picks the same file again or leaves the origin.
    // Pages fall back to the ordinary file input.
    // Unsandboxed helpers start on their own rather than from a zygote of theirs: the engine keeps
    // its GPU and network services in this process, so that zygote would only sit idle on ~20 MiB.
    const EngineFlagsOverride flags(engine_flags_with_switch(
        engine_flags_disabling_blink_feature(EngineFlagsOverride::current().value_or(""), "FileSystemAccess"),
        "no-unsandboxed-zygote"));
    local_profile = new QWebEngineProfile();
  }
  scheme_handler_ = new LocalSchemeHandler(*context.assets, local_profile);
  local_profile->installUrlSchemeHandler(LOCAL_SCHEME, scheme_handler_);

  const Result<std::filesystem::path> data = handle().app_data_dir();
  if (data) {
    site_profile = new QWebEngineProfile(QStringLiteral("site"));
    site_profile->setPersistentStoragePath(QString::fromStdString((data.value() / "webview").string()));
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
      cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      cache = std::filesystem::path(home) / ".cache";
    }
    if (!cache.empty())
      site_profile->setCachePath(QString::fromStdString((cache / context.config.identifier).string()));
    site_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  } else {
    // Nowhere to keep it: the site's storage lasts as long as the process.
    site_profile = new QWebEngineProfile();
  }

  // Listening before the first page: the engine reports each change only once.
  QtCookieJar::of(site_profile);

  remove_left_downloads();

  // A page's own notifications are dropped: the program's come from its poller alone. Without a
  // presenter the engine would show them through a tray icon of its own.
  for (QWebEngineProfile* profile : {local_profile, site_profile}) {
    profile->setNotificationPresenter([](std::unique_ptr<QWebEngineNotification>) {});
  }

  // Local pages download nothing: their profile's requests go unanswered, which cancels them.
  QObject::connect(site_profile, &QWebEngineProfile::downloadRequested, dispatcher_, handle_download);
}

void Runtime::teardown() {
  {
    std::lock_guard lock(queue_mutex_);
    accepting_ = false;
  }
  tearing_down = true;
  // Queued work goes unrun; a thread waiting on a query learns that at once.
  QCoreApplication::removePostedEvents(dispatcher_, TaskEvent::kind());

  test_access_.reset();
  // Exit hooks: the single-instance lock and socket go first, so a new launch can start.
  single_instance_.reset();
  notifier.reset();
  destroy_trays(*this);

  std::vector<QPointer<ShellWindow>> widgets;
  {
    std::lock_guard lock(registry_mutex_);
    for (auto& w : windows_) widgets.push_back(w->widget);
    windows_.clear();
    webviews_.clear();
  }
  for (auto& widget : widgets) delete widget.data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cancel_unfinished_downloads();
  // Pages before profiles, profiles before the application: the site's cookies and
  // storage are written out as its profile ends.
  delete site_profile;
  site_profile = nullptr;
  delete local_profile;
  local_profile = nullptr;
  delete dispatcher_;
  dispatcher_ = nullptr;
  delete application;
  application = nullptr;
}

}  // namespace shell
