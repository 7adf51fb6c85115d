// The registry of windows and their webviews: looked up from any thread; made, placed and
// ended on the main thread.
#include <QFile>
#include <QShortcut>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cmath>

#include "shell/fatal.h"
#include "shell/json_text.h"
#include "shell/qt/bridge.h"
#include "shell/qt/engine_url.h"
#include "shell/qt/local_scheme.h"
#include "shell/qt/page_rest.h"
#include "shell/qt/print_dialog.h"
#include "shell/qt/qt_native_webview.h"
#include "shell/qt/renderer_restart.h"
#include "shell/qt/runtime.h"
#include "shell/qt/shell_page.h"
#include "shell/qt/shell_window.h"
#include "shell/qt/user_activation.h"

namespace shell {

namespace {

// Logical length times scale, rounded, with zero or less clamped to 0 because the result is
// unsigned. For example, 100.3 at 1.5 is 150.45, which gives 150, and -4 gives 0.
std::uint32_t physical_length(double logical, double scale) {
  const double value = std::round(logical * scale);
  return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// Coordinates may be negative, so unlike lengths they are not clamped.
std::int32_t physical_coordinate(double logical, double scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

int logical_length(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

// The address of a document's origin: scheme, host and port; a blob's or a file system's is that
// of the address inside it. None for an opaque origin (data, about, a page made from HTML here).
std::optional<Url> origin_address(const QUrl& document) {
  QUrl inner = document;
  const QString scheme = document.scheme().toLower();
  if (scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem")) {
    inner = QUrl(document.path(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  const QString inner_scheme = inner.scheme().toLower();
  // Only http and https with a host have an origin address here. File, data and about documents,
  // and inner addresses that fail to parse, give none.
  if (!inner.isValid() || inner.host().isEmpty() ||
      (inner_scheme != QLatin1String("https") && inner_scheme != QLatin1String("http"))) {
    return std::nullopt;
  }
  QUrl origin;
  origin.setScheme(inner_scheme);
  origin.setHost(inner.host(QUrl::FullyEncoded));
  origin.setPort(inner.port());
  origin.setPath(QStringLiteral("/"));
  return EngineUrl::from(origin);
}

// Scripts are put into the page's own world at document creation. main_frame_only keeps them out
// of frames.
QWebEngineScript document_script(const QString& name, const QString& source, bool main_frame_only) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(!main_frame_only);
  return script;
}

// The engine's own keys for going back and forward in a webview's history (Alt+Left and
// Alt+Right here), while the webview or its content has the focus.
void add_history_keys(QWebEngineView& view, QWebEnginePage& page) {
  // The view owns each shortcut, and the page is its context. The lambda holds the page by
  // reference, and that reference is only used while the page lives.
  new QShortcut(
      QKeySequence::Back, &view, &page, [&page] { page.triggerAction(QWebEnginePage::Back); },
      Qt::WidgetWithChildrenShortcut);
  new QShortcut(
      QKeySequence::Forward, &view, &page, [&page] { page.triggerAction(QWebEnginePage::Forward); },
      Qt::WidgetWithChildrenShortcut);
}

// The library is read from the toolkit's resources each time a local webview is made. Failing to
// open it ends the program through fatal.
QString web_channel_library() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  // Part of the web channel library itself: without it no local page could reach us.
  if (!file.open(QIODevice::ReadOnly)) fatal("the web channel script is missing from the toolkit's resources");
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// This is a linear scan over every window, under the lock shared by every lookup here.
bool Runtime::has_window(std::string_view label) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& w : windows_) {
    if (w->label == label) return true;
  }
  return false;
}

bool Runtime::has_webview(std::string_view label) const {
  std::lock_guard lock(registry_mutex_);
  return webviews_.find(label) != webviews_.end();
}

// The window label is returned as a copy, so it stays good after the lock is released.
std::optional<std::string> Runtime::window_of(std::string_view webview) const {
  std::lock_guard lock(registry_mutex_);
  auto it = webviews_.find(webview);
  if (it == webviews_.end()) return std::nullopt;
  return it->second->window;
}

// The list is copied under the lock. An unknown window gives an empty list.
std::vector<std::string> Runtime::webviews_of(std::string_view window) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& w : windows_) {
    if (w->label == window) return w->webviews;
  }
  return {};
}

std::vector<std::string> Runtime::window_labels() const {
  std::lock_guard lock(registry_mutex_);
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label);
  return out;
}

// The lock covers only the lookup. The returned pointer is null once the widget is deleted, even
// while its record remains; beyond that nothing guards it, so it belongs on the main thread, where
// windows end.
ShellWindow* Runtime::window_widget(std::string_view label) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& w : windows_) {
    if (w->label == label) return w->widget.data();
  }
  return nullptr;
}

// The record is owned by webviews_. The pointer stays good until destroy_window_now takes the
// record out.
WebviewRecord* Runtime::webview_record(std::string_view label) {
  std::lock_guard lock(registry_mutex_);
  auto it = webviews_.find(label);
  return it == webviews_.end() ? nullptr : it->second.get();
}

// The checks come before anything is made, so an error leaves no widget behind. The window is
// registered before it is shown, so handlers that run while it shows can find it by label.
Result<Window> Runtime::create_window_now(const WindowOptions& options) {
  if (tearing_down) return Error{"the application is ending"};
  if (options.label.empty()) return Error{"a window needs a label"};
  if (has_window(options.label)) return Error{"a window labelled \"" + options.label + "\" already exists"};
  auto* widget = new ShellWindow(*this, options);
  {
    auto record = std::make_unique<WindowRecord>();
    record->label = options.label;
    record->widget = widget;
    std::lock_guard lock(registry_mutex_);
    windows_.push_back(std::move(record));
  }
  moments.record("window-created", options.label);
  if (options.visible) {
    widget->show_window();
    // focused counts only for a window made visible. A hidden window is never raised or activated
    // here.
    if (options.focused) {
      widget->raise();
      widget->activateWindow();
    }
  }
  return window_handle(options.label);
}

// Every check comes before the view exists, so a refused builder leaves nothing to clean up.
Result<Webview> Runtime::add_webview_now(const std::string& window, WebviewBuilder builder,
                                         std::optional<std::pair<LogicalPosition, LogicalSize>> geometry) {
  if (tearing_down) return Error{"the application is ending"};
  ShellWindow* widget = window_widget(window);
  if (widget == nullptr) return Error{"window \"" + window + "\" not found"};
  if (builder.label.empty()) return Error{"a webview needs a label"};
  if (has_webview(builder.label)) return Error{"a webview labelled \"" + builder.label + "\" already exists"};
  if (!builder.is_local && !builder.remote_url) return Error{"a remote webview needs an address"};

  // Local pages use one profile, and all remote pages share the other.
  QWebEngineProfile* profile = builder.is_local ? local_profile : site_profile;
  auto* view = new QWebEngineView(widget);
  auto* page = new ShellPage(*this, builder, profile, view);
  if (builder.background_color) {
    const Rgba c = *builder.background_color;
    page->setBackgroundColor(QColor(c.r, c.g, c.b, c.a));
  }
  // The user agent is set on the shared site profile, not on this page. It therefore applies to
  // every remote webview of that profile, and the last builder with an agent wins.
  if (!builder.is_local && builder.agent) profile->setHttpUserAgent(QString::fromStdString(*builder.agent));

  auto record = std::make_unique<WebviewRecord>();
  record->label = builder.label;
  record->window = window;
  record->local = builder.is_local;
  record->view = view;
  record->page = page;

  QWebEngineScriptCollection& scripts = page->scripts();
  if (builder.is_local) {
    // Only local pages get a channel, and with it the global object.
    auto* channel = new QWebChannel(page);
    auto* bridge = new Bridge(*this, builder.label, page);
    channel->registerObject(QStringLiteral("shell"), bridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    record->bridge = bridge;
    // The program's own pages do nothing while hidden; a site's pages run as a browser runs them.
    rest_while_hidden(*page);
    // The labels go in as a non-writable property holding a frozen object. json_quote turns each
    // label into a script string, so quotes in a label cannot break the script.
    const std::string labels =
        "Object.defineProperty(window,'__SHELL_LABELS__',{value:Object.freeze({window:" + json_quote(window) +
        ",webview:" + json_quote(builder.label) + "})});";
    scripts.insert(document_script(QStringLiteral("shell-labels"), QString::fromStdString(labels), true));
    scripts.insert(document_script(QStringLiteral("shell-channel"), web_channel_library(), true));
    // Bundles are inserted in the order of context.global_scripts, named shell-bundle-0,
    // shell-bundle-1 and so on, and only when the configuration asks for the global object.
    if (context.config.global_script_object) {
      int index = 0;
      for (const std::string& bundle : context.global_scripts) {
        scripts.insert(
            document_script(QStringLiteral("shell-bundle-%1").arg(index++), QString::fromStdString(bundle), true));
      }
    }
  } else {
    // Remote pages get no channel. Instead they get the activation watcher, in a world of its own.
    scripts.insert(user_activation_script());
  }
  // The builder's own scripts go to local and remote pages alike, after those above. They are
  // named init-0, init-1 and so on, with a count apart from the bundles'.
  int index = 0;
  for (const InitializationScript& script : builder.scripts) {
    scripts.insert(document_script(QStringLiteral("init-%1").arg(index++), QString::fromStdString(script.source),
                                   script.main_frame_only));
  }

  // The page's scripts are all in place before it is set and before any load. The first load is
  // started only at the end.
  view->setPage(page);
  record->native = QtNativeWebview::attach(view);
  page->native = record->native;
  add_history_keys(*view, *page);
  offer_printing(*view);
  if (!builder.is_local) allow_element_fullscreen(builder.label, *view, *page, builder.filter);

  const QUrl first_address = builder.is_local
                                 ? local_page_url(builder.local_path)
                                 : QUrl(QString::fromStdString(builder.remote_url->str()), QUrl::StrictMode);
  // This takes the page as parent and is given the address the webview first loads.
  new RendererRestart(page, first_address);

  const double scale = widget->scale();
  // The geometry is logical: the view gets the rounded logical values, and the record gets
  // physical ones. For example, x = 10.4 at a scale of 1.25 places the view at 10 and records 13.
  if (geometry) {
    const auto [position, size] = *geometry;
    view->setGeometry(static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)),
                      static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    record->position = PhysicalPosition{physical_coordinate(position.x, scale), physical_coordinate(position.y, scale)};
    record->size = PhysicalSize{physical_length(size.width, scale), physical_length(size.height, scale)};
  } else {
    // A filling webview takes the window's whole rect and the window's physical size.
    // place_fill_webview keeps the two in step afterwards.
    record->fills_window = true;
    view->setGeometry(widget->rect());
    record->size = widget->physical_inner_size();
  }

  const std::string label = builder.label;
  // This handler is connected before the program's, so the moment is noted before the program's
  // handler is called for the same change.
  if (moments.on()) {
    // Before the program's handler is connected: noted before it is called.
    QObject::connect(
        page, &QWebEnginePage::loadingChanged, page, [this, label, page](const QWebEngineLoadingInfo& info) {
          // Load changes for the address the page refused are dropped, here and for the program's
          // handler alike.
          if (!page->refused_navigation.isEmpty() && info.url() == page->refused_navigation) return;
          moments.record(
              info.status() == QWebEngineLoadingInfo::LoadStartedStatus ? "page-load-started" : "page-load-finished",
              label, info.url().toString(QUrl::FullyEncoded).toStdString());
        });
  }
  if (builder.page_load) {
    QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                     [this, label, page, handler = builder.page_load](const QWebEngineLoadingInfo& info) {
                       if (!page->refused_navigation.isEmpty() && info.url() == page->refused_navigation) return;
                       PageLoadEvent event;
                       event.kind = info.status() == QWebEngineLoadingInfo::LoadStartedStatus
                                        ? PageLoadEvent::Kind::Started
                                        : PageLoadEvent::Kind::Finished;
                       event.url = info.url().toString(QUrl::FullyEncoded).toStdString();
                       // The handler gets a handle made from the label at the time of the event,
                       // not one held from creation.
                       handler(webview_handle(label), event);
                     });
  }

  {
    // The webview is registered only now, with everything connected. The window's list and the map
    // change together under one lock, so no lookup sees one without the other.
    std::lock_guard lock(registry_mutex_);
    for (auto& w : windows_) {
      if (w->label == window) w->webviews.push_back(label);
    }
    webviews_.emplace(label, std::move(record));
  }
  view->show();
  if (moments.on()) moments.record("load", label, first_address.toString(QUrl::FullyEncoded).toStdString());
  // The first load starts after registration, so load handlers that look the webview up by its
  // label find it.
  page->setUrl(first_address);
  return webview_handle(label);
}

// For each webview of the window, a filling one gets position zero and the window's physical size.
// Filling and element-fullscreen views are set to the window's rect. Views placed by the program
// keep their geometry.
void Runtime::place_fill_webview(ShellWindow& window) {
  for (const std::string& label : webviews_of(window.label())) {
    WebviewRecord* record = webview_record(label);
    if (record == nullptr || !record->view) continue;
    if (record->fills_window) {
      record->position = PhysicalPosition{};
      record->size = window.physical_inner_size();
    }
    if (record->fills_window || record->element_fullscreen) record->view->setGeometry(window.rect());
  }
}

void Runtime::allow_element_fullscreen(const std::string& label, QWebEngineView& view, ShellPage& page,
                                       NavigationFilter filter) {
  // Only a document of an origin the webview would navigate to; its frames (a player of another
  // host) as the document lets them. Elsewhere the engine refuses at once, as it does without
  // the setting: a request it hands over and is refused would be left unanswered in the page.
  auto allowed = [filter = std::move(filter)](const QUrl& document) {
    const std::optional<Url> origin = origin_address(document);
    return origin && (!filter || filter(*origin));
  };
  // The setting follows every address change, so for a document that is not allowed the engine
  // refuses the request itself.
  QObject::connect(&page, &QWebEnginePage::urlChanged, &page, [&page, allowed](const QUrl& document) {
    page.settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, allowed(document));
  });
  // Escape ends it, as in a browser; the page gets the key again once it has.
  auto* leave = new QShortcut(
      QKeySequence(Qt::Key_Escape), &view, &page, [&page] { page.triggerAction(QWebEnginePage::ExitFullScreen); },
      Qt::WidgetWithChildrenShortcut);
  // The Escape shortcut is enabled only during fullscreen. At other times the page receives Escape
  // as usual.
  leave->setEnabled(false);
  QObject::connect(&page, &QWebEnginePage::fullScreenRequested, &page,
                   [this, label, leave, &page, allowed](QWebEngineFullScreenRequest request) {
                     // Only turning fullscreen on is checked, against the page's current address.
                     // Leaving it is always accepted.
                     if (request.toggleOn() && !allowed(page.url())) {
                       request.reject();
                       return;
                     }
                     request.accept();
                     leave->setEnabled(request.toggleOn());
                     set_element_fullscreen(label, request.toggleOn());
                   });
}

void Runtime::set_element_fullscreen(const std::string& webview, bool on) {
  WebviewRecord* record = webview_record(webview);
  // Nothing happens when the record is gone or the state is already the one asked for, so repeated
  // requests do not move the view.
  if (record == nullptr || !record->view || record->element_fullscreen == on) return;
  record->element_fullscreen = on;
  ShellWindow* window = window_widget(record->window);
  if (on) {
    if (window != nullptr) record->view->setGeometry(window->rect());
    // The view is raised above its sibling webviews in the window, so it covers them while
    // fullscreen.
    record->view->raise();
    return;
  }
  // Back where the layout asked for last.
  if (record->fills_window && window != nullptr) {
    record->view->setGeometry(window->rect());
    return;
  }
  // The view is restored from the physical record using the view's current ratio: a stored width
  // of 300 at 1.5 gives 200 logical pixels.
  const double scale = record->view->devicePixelRatioF();
  record->view->setGeometry(logical_length(record->position.x, scale), logical_length(record->position.y, scale),
                            logical_length(record->size.width, scale), logical_length(record->size.height, scale));
}

// Records are taken out under the lock and destroyed when gone leaves scope at the end. By then
// their labels are out of the registry and out of the listeners. A QPointer holds the widget, so a
// widget already deleted is skipped.
void Runtime::destroy_window_now(const std::string& label) {
  QPointer<ShellWindow> widget;
  std::vector<std::unique_ptr<WebviewRecord>> gone;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->label == label; });
    if (it == windows_.end()) return;
    widget = (*it)->widget;
    for (const std::string& webview : (*it)->webviews) {
      auto found = webviews_.find(webview);
      if (found == webviews_.end()) continue;
      gone.push_back(std::move(found->second));
      webviews_.erase(found);
    }
    windows_.erase(it);
  }
  // This is done after the lock is released, so listeners.remove_page never runs while the
  // registry is locked.
  for (const auto& record : gone) listeners.remove_page(record->label);
  moments.record("closed", label);
  // The widget may be inside its own close handling: it goes once that returns.
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
}

// Each handler gets a fresh handle to the window. Empty handlers are skipped, and no event is
// raised once teardown has begun.
void Runtime::raise_window_event(const std::string& label, const WindowEvent& event) {
  if (tearing_down) return;
  for (const auto& handler : config->window_event_handlers) {
    if (handler) handler(window_handle(label), event);
  }
}

}  // namespace shell
