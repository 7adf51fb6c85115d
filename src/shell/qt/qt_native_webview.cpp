#include "shell/qt/qt_native_webview.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <utility>
#include <vector>

#include "shell/cookie_match.h"
#include "shell/engine_tables.h"
#include "shell/fatal.h"
#include "shell/qt/qt_cookie_jar.h"
#include "shell/qt/shell_page.h"

namespace shell {

static_assert(static_cast<int>(EngineFeature::Notifications) == QWebEnginePage::Notifications);
static_assert(static_cast<int>(EngineFeature::Geolocation) == QWebEnginePage::Geolocation);
static_assert(static_cast<int>(EngineFeature::MediaAudioCapture) == QWebEnginePage::MediaAudioCapture);
static_assert(static_cast<int>(EngineFeature::MediaVideoCapture) == QWebEnginePage::MediaVideoCapture);
static_assert(static_cast<int>(EngineFeature::MediaAudioVideoCapture) == QWebEnginePage::MediaAudioVideoCapture);
static_assert(static_cast<int>(EngineFeature::MouseLock) == QWebEnginePage::MouseLock);
static_assert(static_cast<int>(EngineFeature::DesktopVideoCapture) == QWebEnginePage::DesktopVideoCapture);
static_assert(static_cast<int>(EngineFeature::DesktopAudioVideoCapture) == QWebEnginePage::DesktopAudioVideoCapture);

namespace {

// None while the load is still under way.
std::optional<NavigationCompletedEvent> navigation_outcome(const QWebEngineLoadingInfo& info) {
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      return std::nullopt;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      return NavigationCompletedEvent{true, WebErrorStatus::Unknown};
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      return NavigationCompletedEvent{false, WebErrorStatus::OperationCanceled};
    case QWebEngineLoadingInfo::LoadFailedStatus:
      break;
  }
  switch (info.errorDomain()) {
    // The server answered with an error status and its own page is shown: that is no
    // network failure, so it must not read as one.
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      return NavigationCompletedEvent{false, WebErrorStatus::Unknown};
    case QWebEngineLoadingInfo::NoErrorDomain:
      return NavigationCompletedEvent{false, WebErrorStatus::UnexpectedError};
    default:
      return NavigationCompletedEvent{false, web_error_status_for_net_error(info.errorCode())};
  }
}

// Handlers may add handlers or end the view while they run: walk by index over copies.
template <class Handler, class... Args>
void raise(const std::vector<Handler>& handlers, Args&... args) {
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    Handler handler = handlers[i];
    handler(args...);
  }
}

}  // namespace

struct QtNativeWebview::Impl {
  QPointer<QWebEngineView> view;
  QPointer<QWebEnginePage> page;
  // Every connection hangs off this object, so none outlives the Impl.
  std::unique_ptr<QObject> connections = std::make_unique<QObject>();
  bool status_bar_enabled = true;     // the engine draws none; remembered only
  bool navigation_under_way = false;  // let through by NavigationStarting, not completed yet

  std::vector<std::function<void(NavigationStartingEvent&)>> navigation_starting;
  std::vector<std::function<void()>> content_loading;
  std::vector<std::function<void(const NavigationCompletedEvent&)>> navigation_completed;
  std::vector<std::function<void()>> history_changed;
  std::vector<std::function<void(PermissionRequestedEvent&)>> permission_requested;

  QPointer<QtCookieJar> cookie_jar;  // the profile's

  // Handlers hold references back to this webview: drop them with the view. The last of
  // those references may end this very object, so the lists are taken out of it first and
  // nothing here is touched once they go.
  void clear_handlers() {
    auto starting = std::move(navigation_starting);
    auto loading = std::move(content_loading);
    auto completed = std::move(navigation_completed);
    auto history = std::move(history_changed);
    auto permissions = std::move(permission_requested);
  }

  bool ask(const std::string& uri, PermissionKind kind) {
    PermissionRequestedEvent event{uri, kind, PermissionState::Default};
    raise(permission_requested, event);
    return event.state == PermissionState::Allow;
  }

  void on_feature_requested(const QUrl& origin, QWebEnginePage::Feature feature) {
    bool granted = true;
    for (PermissionKind kind : permission_kinds_for_feature(static_cast<EngineFeature>(feature))) {
      if (!ask(origin.toString().toStdString(), kind)) granted = false;
    }
    if (!page) return;
    page->setFeaturePermission(
        origin, feature, granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
  }

  // The engine reads clipboard read and autoplay from the page's settings, for the whole page.
  // They follow the top-level document: set exactly for the one that commits, and switched on
  // already as a navigation to an allowed address starts, so its first scripts find them.
  void apply_document_settings(const QUrl& document, bool grant_only) {
    if (!page) return;
    const std::string uri = document.toString(QUrl::FullyEncoded).toStdString();
    const bool clipboard = ask(uri, PermissionKind::ClipboardRead);
    const bool autoplay = ask(uri, PermissionKind::Autoplay);
    QWebEngineSettings* settings = page->settings();
    if (clipboard || !grant_only) {
      settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, clipboard);
      settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, clipboard);
    }
    if (autoplay || !grant_only) settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !autoplay);
  }

  void on_file_system_access_requested(QWebEngineFileSystemAccessRequest request) {
    if (ask(request.origin().toString(QUrl::FullyEncoded).toStdString(), PermissionKind::FileReadWrite)) {
      request.accept();
    } else {
      request.reject();
    }
  }

  void connect_page() {
    QObject* ctx = connections.get();
    QObject::connect(view, &QObject::destroyed, ctx, [this] {
      clear_handlers();  // last: may end this object
    });
    // ContentLoading: the address changing while a navigation that was let through is under
    // way is the engine's nearest sign of a commit. Other changes (the early one of a
    // programmatic load, pushState) are none.
    QObject::connect(page, &QWebEnginePage::urlChanged, ctx, [this](const QUrl& url) {
      apply_document_settings(url, false);
      if (navigation_under_way) raise(content_loading);
      raise(history_changed);
    });
    QObject::connect(page, &QWebEnginePage::loadingChanged, ctx, [this](const QWebEngineLoadingInfo& info) {
      std::optional<NavigationCompletedEvent> outcome = navigation_outcome(info);
      if (!outcome) {
        apply_document_settings(info.url(), true);
        return;
      }
      // A load that ends without committing leaves the document that was there.
      if (page) apply_document_settings(page->url(), false);
      navigation_under_way = false;
      const NavigationCompletedEvent event = *outcome;
      raise(navigation_completed, event);
      raise(history_changed);
    });
    QObject::connect(
        page, &QWebEnginePage::featurePermissionRequested, ctx,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) { on_feature_requested(origin, feature); });
    QObject::connect(
        page, &QWebEnginePage::fileSystemAccessRequested, ctx,
        [this](QWebEngineFileSystemAccessRequest request) { on_file_system_access_requested(std::move(request)); });
    // A bad certificate always fails the load; nothing here may wave it through.
    QObject::connect(page, &QWebEnginePage::certificateError, ctx,
                     [](QWebEngineCertificateError error) { error.rejectCertificate(); });

    cookie_jar = QtCookieJar::of(page->profile());
  }
};

std::shared_ptr<QtNativeWebview> QtNativeWebview::attach(QWebEngineView* view) {
  if (view == nullptr || view->page() == nullptr) fatal("native webview attached without a view and page");
  auto impl = std::make_unique<Impl>();
  impl->view = view;
  impl->page = view->page();
  impl->connect_page();
  return std::shared_ptr<QtNativeWebview>(new QtNativeWebview(std::move(impl)));
}

QtNativeWebview::QtNativeWebview(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

QtNativeWebview::~QtNativeWebview() = default;

bool QtNativeWebview::raise_navigation_starting(const std::string& uri, bool is_redirected, bool own_load) {
  NavigationStartingEvent event{uri, is_redirected, false};
  raise(impl_->navigation_starting, event);
  // Our own load replaces whatever was under way, and its first change of address is no commit.
  if (!event.cancel) impl_->navigation_under_way = !own_load;
  return event.cancel;
}

bool QtNativeWebview::permission_allowed(const std::string& uri, PermissionKind kind) { return impl_->ask(uri, kind); }

void QtNativeWebview::own_load_handed_over() { impl_->navigation_under_way = true; }

bool QtNativeWebview::set_status_bar_enabled(bool enabled) {
  impl_->status_bar_enabled = enabled;
  return true;
}

bool QtNativeWebview::set_default_context_menus_enabled(bool enabled) {
  if (!impl_->view) return false;
  impl_->view->setContextMenuPolicy(enabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
  return true;
}

bool QtNativeWebview::add_navigation_starting(std::function<void(NavigationStartingEvent&)> handler) {
  if (!impl_->view || !handler) return false;
  impl_->navigation_starting.push_back(std::move(handler));
  return true;
}

bool QtNativeWebview::add_content_loading(std::function<void()> handler) {
  if (!impl_->view || !handler) return false;
  impl_->content_loading.push_back(std::move(handler));
  return true;
}

bool QtNativeWebview::add_navigation_completed(std::function<void(const NavigationCompletedEvent&)> handler) {
  if (!impl_->view || !handler) return false;
  impl_->navigation_completed.push_back(std::move(handler));
  return true;
}

bool QtNativeWebview::add_history_changed(std::function<void()> handler) {
  if (!impl_->view || !handler) return false;
  impl_->history_changed.push_back(std::move(handler));
  return true;
}

bool QtNativeWebview::add_permission_requested(std::function<void(PermissionRequestedEvent&)> handler) {
  if (!impl_->view || !handler) return false;
  impl_->permission_requested.push_back(std::move(handler));
  return true;
}

bool QtNativeWebview::execute_script(const std::string& script) {
  if (!impl_->page) return false;
  impl_->page->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld);
  return true;
}

bool QtNativeWebview::navigate_to_string(const std::string& html) {
  if (!impl_->page) return false;
  // No base address: the document gets an opaque origin of its own, never the site's.
  if (auto* shell_page = qobject_cast<ShellPage*>(impl_->page.data())) {
    shell_page->show_own_html(QString::fromStdString(html));
  } else {
    impl_->page->setHtml(QString::fromStdString(html), QUrl());
  }
  return true;
}

std::optional<bool> QtNativeWebview::can_go_back() {
  if (!impl_->page) return std::nullopt;
  return impl_->page->history()->canGoBack();
}

bool QtNativeWebview::go_back() {
  if (!impl_->page) return false;
  impl_->page->history()->back();
  return true;
}

bool QtNativeWebview::get_cookies(const std::string& uri, CookiesCompleted completed) {
  if (!impl_->page || !impl_->cookie_jar || !completed) return false;
  const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty()) return false;
  const CookieRequest request{host.toStdString(), url.path(QUrl::FullyEncoded).toStdString(),
                              url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0};
  std::vector<Cookie> cookies =
      cookies_for_url(impl_->cookie_jar->cookies(), request, std::chrono::system_clock::now());
  // Answered later, as the engine's own cookie queries are; the application object
  // outlives every view, so the answer always comes.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [completed = std::move(completed), cookies = std::move(cookies)]() mutable { completed(std::move(cookies)); },
      Qt::QueuedConnection);
  return true;
}

}  // namespace shell
