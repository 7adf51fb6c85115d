#include "shell/qt/shell_page.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "shell/qt/engine_url.h"
#include "shell/qt/local_scheme.h"
#include "shell/qt/qt_native_webview.h"
#include "shell/qt/runtime.h"
#include "shell/qt/user_activation.h"

namespace shell {

ShellPage::ShellPage(Runtime& runtime, const WebviewBuilder& builder, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent),
      runtime_(runtime),
      label_(builder.label),
      local_(builder.is_local),
      filter_(builder.filter),
      new_window_(builder.new_window),
      refused_(builder.refused_navigation) {
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { on_new_window(request); });
  if (!local_ && filter_) {
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
      if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) check_document();
    });
    // A change within the document (pushState, a fragment) moves it in the history.
    connect(this, &QWebEnginePage::urlChanged, this, [this] {
      if (!isLoading()) check_document();
    });
  }
}

namespace {

// Chromium keeps no more entries in a history than this.
constexpr std::size_t HISTORY_ENTRIES = 50;

QByteArray digest(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
}

// The schemes the engine loads into a frame itself. Any other comes to the check only on its
// way to the system's launcher, where no frame may send anything.
bool loads_in_frame(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("data") ||
         scheme == QLatin1String("blob") || scheme == QLatin1String("about") || scheme == QLatin1String("file") ||
         scheme == QLatin1String("filesystem");
}

}  // namespace

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (!is_main_frame) {
    if (local_ || loads_in_frame(url.scheme().toLower())) return true;
    refused_navigation = url;
    return false;
  }
  if (!allow_main_frame(url, type)) {
    refused_navigation = url;
    return false;
  }
  refused_navigation = QUrl();
  return true;
}

bool ShellPage::allow_main_frame(const QUrl& url, NavigationType type) {
  const bool is_redirect = type == NavigationTypeRedirect;
  const std::string text = EngineUrl::text(url);
  if (!is_redirect && own_load_ && text == *own_load_) {
    // Checked and raised when it was started.
    own_load_.reset();
    navigation_start_ = text;
    return true;
  }
  if (local_) {
    // A local page stays among the local pages; anything else would inherit its bridge.
    if (url.scheme() != QLatin1String(LOCAL_SCHEME)) return false;
  } else if (is_own_document_load(url, type, text)) {
    // Ours, never the page's.
  } else if (filter_) {
    std::optional<Url> address = EngineUrl::from(url);
    if (!address || !filter_(*address)) {
      if (address) judge_refused(std::move(*address), is_redirect ? navigation_start_ : text);
      return false;
    }
  }
  if (raise_navigation_starting(text, is_redirect)) return false;
  if (!is_redirect) navigation_start_ = text;
  return true;
}

void ShellPage::start_load(const Url& url) {
  const QUrl target = EngineUrl::loadable(url);
  if (!target.isValid()) return;
  if (local_) {
    if (target.scheme() != QLatin1String(LOCAL_SCHEME)) return;
  } else if (filter_) {
    std::optional<Url> address = EngineUrl::from(target);
    if (!address || !filter_(*address)) {
      // Nobody asked in the page for a load of our own.
      if (address && refused_) {
        QTimer::singleShot(0, this, [handler = refused_, refused = RefusedNavigation{std::move(*address), false}] {
          handler(refused);
        });
      }
      return;
    }
  }
  const std::string text = EngineUrl::text(target);
  auto native_webview = native.lock();
  if (native_webview && native_webview->raise_navigation_starting(text, false, true)) return;
  own_load_ = text;
  setUrl(target);
  if (native_webview) native_webview->own_load_handed_over();
}

void ShellPage::show_own_html(const QString& html) {
  own_html_pending_ = true;
  setHtml(html, QUrl());
}

bool ShellPage::is_own_document_load(const QUrl& url, NavigationType type, const std::string& text) {
  // The engine loads such html as a data address, typed: no page can start a typed load.
  if (own_html_pending_ && type == NavigationTypeTyped && url.scheme() == QLatin1String("data")) {
    own_html_pending_ = false;
    own_documents_.push_back(digest(text));
    if (own_documents_.size() > HISTORY_ENTRIES) own_documents_.pop_front();
    return true;
  }
  // Again, from the history, a reload or a restart of the renderer; a page can start none of them.
  const bool again = type == NavigationTypeBackForward || type == NavigationTypeReload || type == NavigationTypeTyped;
  return again && is_own_document(text);
}

bool ShellPage::is_own_document(const std::string& text) const {
  if (own_documents_.empty()) return false;
  const QByteArray sum = digest(text);
  return std::find(own_documents_.begin(), own_documents_.end(), sum) != own_documents_.end();
}

bool ShellPage::may_hold(const QUrl& url) const {
  const std::string text = EngineUrl::text(url);
  if (is_own_document(text)) return true;
  std::optional<Url> address = EngineUrl::from(url);
  return address && filter_(*address);
}

// The engine asks nothing for some documents (about:blank, whatever frame of the page asked
// for it): one the filter refuses is dropped once it is there.
void ShellPage::check_document() {
  const int index = history()->currentItemIndex();
  if (may_hold(url())) {
    held_index_ = index;
    held_url_ = url();
    return;
  }
  if (held_index_ < 0) return;
  // Out of the engine's own call.
  QTimer::singleShot(0, this, [this, index] { drop_document(index); });
}

void ShellPage::drop_document(int index) {
  QWebEngineHistory& entries = *history();
  if (entries.currentItemIndex() != index || may_hold(url())) return;
  if (index < held_index_) {
    // Come back to it: on past it, the way it came.
    if (entries.canGoBack()) {
      entries.back();
    } else {
      entries.forward();
    }
  } else if (index > held_index_) {
    entries.back();
  } else if (std::optional<Url> held = EngineUrl::from(held_url_)) {
    // It took the place of the held document: that one again.
    start_load(*held);
  }
}

void ShellPage::judge_refused(Url address, const std::string& start) {
  if (!refused_) return;
  ask_navigation_activation(*this, start, [handler = refused_, address = std::move(address)](bool asked) {
    handler(RefusedNavigation{address, asked});
  });
}

bool ShellPage::raise_navigation_starting(const std::string& text, bool is_redirect) {
  auto native_webview = native.lock();
  return native_webview && native_webview->raise_navigation_starting(text, is_redirect);
}

QWebEnginePage* ShellPage::createWindow(WebWindowType) { return nullptr; }

void ShellPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                         const QString& source) {
  static const bool debug = [] {
    const char* value = std::getenv("LUMIVARO_DEBUG");
    return value != nullptr && std::string_view(value) == "1";
  }();
  if (debug) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

void ShellPage::on_new_window(QWebEngineNewWindowRequest& request) {
  // Never opened: the request is answered by not adopting it.
  if (!new_window_) return;
  std::optional<Url> address = EngineUrl::from(request.requestedUrl());
  if (!address) return;
  NewWindowFeatures features;
  const QRect geometry = request.requestedGeometry();
  if (geometry.width() > 0 && geometry.height() > 0) {
    features.size = LogicalSize{double(geometry.width()), double(geometry.height())};
    features.position = LogicalPosition{double(geometry.x()), double(geometry.y())};
  }
  features.opener = label_;
  auto deliver = [handler = new_window_, address = std::move(*address), features](bool asked) mutable {
    features.user_activation = asked;
    (void)handler(std::move(address), features);
  };
  if (!request.isUserInitiated()) {
    // Run outside the engine's own call, so the handler may navigate this very page.
    QTimer::singleShot(0, this, [deliver]() mutable { deliver(false); });
    return;
  }
  ask_input_in_top_document(*this, std::move(deliver));
}

}  // namespace shell
