#include "shell/webview.h"

#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "shell/engine_url.h"
#include "shell/local_scheme.h"
#include "shell/qt_native_webview.h"
#include "shell/runtime.h"
#include "shell/user_activation.h"

namespace shell {

QUrl local_page_url(const std::string& path) {
  std::string relative = path;
  while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
  QUrl url;
  url.setScheme(QString::fromLatin1(LOCAL_SCHEME));
  url.setHost(QString::fromLatin1(LOCAL_HOST));
  url.setPath(QLatin1Char('/') + QString::fromStdString(relative));
  return url;
}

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
}

namespace {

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

// ---- WebviewBuilder --------------------------------------------------------------

WebviewBuilder WebviewBuilder::local(std::string label, std::string path) {
  WebviewBuilder builder;
  builder.label = std::move(label);
  builder.is_local = true;
  builder.local_path = std::move(path);
  return builder;
}

WebviewBuilder WebviewBuilder::remote(std::string label, Url url) {
  WebviewBuilder builder;
  builder.label = std::move(label);
  builder.is_local = false;
  builder.remote_url = std::move(url);
  return builder;
}

WebviewBuilder& WebviewBuilder::background(Rgba color) {
  background_color = color;
  return *this;
}
WebviewBuilder& WebviewBuilder::user_agent(std::string text) {
  agent = std::move(text);
  return *this;
}
WebviewBuilder& WebviewBuilder::initialization_script(std::string source, bool main_frame_only) {
  scripts.push_back(InitializationScript{std::move(source), main_frame_only});
  return *this;
}
WebviewBuilder& WebviewBuilder::navigation_filter(NavigationFilter f) {
  filter = std::move(f);
  return *this;
}
WebviewBuilder& WebviewBuilder::new_window_handler(NewWindowHandler handler) {
  new_window = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::refused_navigation_handler(RefusedNavigationHandler handler) {
  refused_navigation = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::on_page_load(PageLoadHandler handler) {
  page_load = std::move(handler);
  return *this;
}

// ---- Webview ---------------------------------------------------------------------

Webview::Webview(std::shared_ptr<Runtime> runtime, std::string label)
    : runtime_(std::move(runtime)), label_(std::move(label)) {}

ShellHandle Webview::handle() const { return runtime_->handle(); }

std::optional<Window> Webview::window() const {
  auto window = runtime_->window_of(label_);
  if (!window) return std::nullopt;
  return runtime_->window_handle(*window);
}

namespace {

Error no_webview(const std::string& label) { return Error{"webview \"" + label + "\" not found"}; }

int logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

Status Webview::set_position(PhysicalPosition position) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->request([runtime, label, position]() -> Status {
    WebviewRecord* record = runtime->webview_record(label);
    if (record == nullptr || !record->view) return no_webview(label);
    const double scale = record->view->devicePixelRatioF();
    record->position = position;
    record->view->move(logical(position.x, scale), logical(position.y, scale));
    return {};
  });
}

Status Webview::set_size(PhysicalSize size) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->request([runtime, label, size]() -> Status {
    WebviewRecord* record = runtime->webview_record(label);
    if (record == nullptr || !record->view) return no_webview(label);
    const double scale = record->view->devicePixelRatioF();
    record->size = size;
    record->view->resize(logical(size.width, scale), logical(size.height, scale));
    return {};
  });
}

Status Webview::navigate(const Url& url) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->request([runtime, label, url]() -> Status {
    WebviewRecord* record = runtime->webview_record(label);
    if (record == nullptr || !record->page) return no_webview(label);
    record->page->start_load(url);
    return {};
  });
}

bool Webview::run_on_native_webview(NativeWebviewTask task) const {
  if (!task) return false;
  if (runtime_->is_main_thread()) {
    WebviewRecord* record = runtime_->webview_record(label_);
    if (record == nullptr || !record->native) return false;
    std::shared_ptr<NativeWebview> native = record->native;
    task(native);
    return true;
  }
  if (!runtime_->has_webview(label_)) return false;
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->post([runtime, label, task = std::move(task)] {
    WebviewRecord* record = runtime->webview_record(label);
    if (record == nullptr || !record->native) return;
    std::shared_ptr<NativeWebview> native = record->native;
    task(native);
  });
}

// ---- CommandCall -----------------------------------------------------------------

CommandCall::CommandCall(std::string name, std::string args_json, Webview webview, Responder responder)
    : name_(std::move(name)),
      args_json_(std::move(args_json)),
      webview_(std::move(webview)),
      responder_(std::move(responder)) {}

ShellHandle CommandCall::handle() const { return webview_.handle(); }

void CommandCall::resolve(std::string json) {
  if (responder_) responder_(true, std::move(json));
}

void CommandCall::reject(std::string message) {
  if (responder_) responder_(false, std::move(message));
}

}  // namespace shell
