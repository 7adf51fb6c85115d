/*
 * Gives a test a view into the running shell, and ways to act on it. A test registers a hook with
 * on_started; start uses it up once, makes the TestAccess, starts moment recording and keeps what
 * the hook returns. Queries read windows, webviews and a tray straight from Runtime, converted to
 * physical pixels. Menu choices and window closes are posted through runtime.post, while script
 * and cookie results come back through callbacks.
 */
#include "shell/test_access.h"

#include <QAction>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>

#include "shell/qt/qt_native_webview.h"
#include "shell/qt/runtime.h"
#include "shell/qt/shell_page.h"
#include "shell/qt/shell_window.h"
#include "shell/qt/tray.h"

namespace shell {

namespace {

// Function-local statics, made on first use and so free of static initialization order.
TestAccess::StartedHook& started_hook() {
  static TestAccess::StartedHook hook;
  return hook;
}

std::int64_t& started_at() {
  static std::int64_t at = 0;
  return at;
}

// Logical to physical with rounding: (10, 15) at scale 1.5 gives 15 and 22.5, and lround turns
// 22.5 away from zero into 23.
PhysicalPosition physical_position(QPoint at, double scale) {
  return {static_cast<std::int32_t>(std::lround(at.x() * scale)),
          static_cast<std::int32_t>(std::lround(at.y() * scale))};
}

PhysicalSize physical_size(QSize size, double scale) {
  // A negative width or height is clamped to 0 before scaling, so the cast to unsigned cannot
  // wrap.
  return {static_cast<std::uint32_t>(std::lround(std::max(0, size.width()) * scale)),
          static_cast<std::uint32_t>(std::lround(std::max(0, size.height()) * scale))};
}

// QJsonDocument holds only objects and arrays: the value goes in a one-element array.
std::string json_text(const QVariant& value) {
  const QByteArray array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
  // For the value "hi", the array text is ["hi"], and mid(1, size - 2) strips the brackets to
  // leave "hi" as JSON.
  return array.mid(1, array.size() - 2).toStdString();
}

}  // namespace

void TestAccess::on_started(StartedHook hook) {
  // Set whenever a hook is registered; started_ns reads it back, and it stays 0 if on_started is
  // never called.
  started_at() = Moments::now_ns();
  started_hook() = std::move(hook);
}

TestAccess::TestAccess(Runtime& runtime) : runtime_(runtime) {}

TestAccess::~TestAccess() {
  // What the test kept may still use this object as it ends.
  kept_.reset();
}

std::unique_ptr<TestAccess> TestAccess::start(Runtime& runtime) {
  // The hook is moved out and its slot cleared, so a second start returns null; with no hook there
  // is no TestAccess and moments are not started.
  StartedHook hook = std::move(started_hook());
  started_hook() = nullptr;
  if (!hook) return nullptr;
  std::unique_ptr<TestAccess> access(new TestAccess(runtime));
  runtime.moments.start();
  // Runs after moments start; whatever the hook returns lives until the destructor releases it
  // first.
  access->kept_ = hook(*access);
  return access;
}

void TestAccess::hand_over(const HandOver& launch) const {
  // Observers are called in the order they were added.
  for (const auto& observer : hand_over_observers_) observer(launch);
}

std::vector<TestAccess::WindowState> TestAccess::windows() const {
  std::vector<WindowState> out;
  for (const std::string& label : runtime_.window_labels()) {
    ShellWindow* window = runtime_.window_widget(label);
    // Labels whose widget is gone are skipped instead of being reported.
    if (window == nullptr) continue;
    const double scale = window->scale();
    WindowState state{.label = label,
                      .visible = window->isVisible(),
                      .minimized = window->isMinimized(),
                      .fullscreen = window->fullscreen(),
                      .maximized = window->isMaximized(),
                      .active = window->isActiveWindow(),
                      .position = physical_position(window->geometry().topLeft(), scale),
                      .size = physical_size(window->geometry().size(), scale),
                      .scale = scale,
                      .webviews = {}};
    for (const std::string& webview : runtime_.webviews_of(label)) {
      WebviewRecord* record = runtime_.webview_record(webview);
      // Webviews without a view are left out; those without a page keep an empty url and title and
      // a pid of 0.
      if (record == nullptr || !record->view) continue;
      const QRect at = record->view->geometry();
      WebviewState view{.label = webview,
                        .position = physical_position(at.topLeft(), scale),
                        .size = physical_size(at.size(), scale),
                        .url = {},
                        .title = {},
                        .renderer_pid = 0};
      if (record->page) {
        view.url = record->page->url().toString(QUrl::FullyEncoded).toStdString();
        view.title = record->page->title().toStdString();
        view.renderer_pid = record->page->renderProcessPid();
      }
      state.webviews.push_back(std::move(view));
    }
    out.push_back(std::move(state));
  }
  return out;
}

std::optional<TestAccess::TrayState> TestAccess::tray() const {
  if (runtime_.trays.empty()) return std::nullopt;
  // Only the tray at the start of runtime_.trays is reported, even when there are several.
  const TrayRecord& record = *runtime_.trays.begin()->second;
  TrayState state{
      .tooltip = record.tooltip, .icon_width = record.icon_width, .icon_height = record.icon_height, .menu = {}};
  if (record.menu) {
    for (QAction* action : record.menu->actions()) {
      state.menu.push_back(
          {action->data().toString().toStdString(), action->text().toStdString(), action->isEnabled()});
    }
  }
  return state;
}

Status TestAccess::run_script(std::string_view webview, const std::string& script,
                              std::function<void(std::string)> done) {
  WebviewRecord* record = runtime_.webview_record(webview);
  if (record == nullptr || !record->page) return Error{"no such webview"};
  // Runs asynchronously: the returned status only says whether the webview exists, and the result
  // reaches done later as JSON text.
  record->page->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld,
                              [done = std::move(done)](const QVariant& value) {
                                if (done) done(json_text(value));
                              });
  return {};
}

Status TestAccess::activate_tray(TrayClick kind) {
  if (runtime_.trays.empty()) return Error{"no tray icon"};
  TrayActivation activation = TrayActivation::Primary;
  switch (kind) {
    case TrayClick::Click:
      activation = TrayActivation::Primary;
      break;
    case TrayClick::DoubleClick:
      activation = TrayActivation::DoubleClick;
      break;
    case TrayClick::RightClick:
      activation = TrayActivation::Context;
      break;
    case TrayClick::MiddleClick:
      activation = TrayActivation::Middle;
      break;
  }
  // Called directly rather than posted; the point given is the current cursor position.
  raise_tray_activation(runtime_, *runtime_.trays.begin()->second, activation, QCursor::pos());
  return {};
}

Status TestAccess::choose_menu_item(const std::string& id) {
  bool found = false;
  for (auto& [tray_id, tray] : runtime_.trays) {
    if (!tray->menu) continue;
    // Checks only that the id exists; a disabled item passes here and is then refused inside the
    // posted call, whose result is discarded.
    for (QAction* action : tray->menu->actions()) found = found || action->data().toString().toStdString() == id;
  }
  if (!found) return Error{"no such menu item"};
  Runtime& runtime = runtime_;
  // The task captures the runtime and a copy of id, not this, so it does not depend on this object
  // outliving it.
  if (!runtime_.post([&runtime, id] { (void)shell::choose_menu_item(runtime, id); })) {
    return Error{"the application no longer runs"};
  }
  return {};
}

Status TestAccess::close_window(std::string_view label) {
  ShellWindow* window = runtime_.window_widget(label);
  if (window == nullptr) return Error{"no such window"};
  // The QPointer makes the posted task skip a window destroyed before it runs.
  QPointer<ShellWindow> target(window);
  if (!runtime_.post([target] {
        if (target) target->close();
      })) {
    return Error{"the application no longer runs"};
  }
  return {};
}

Status TestAccess::get_cookies(std::string_view webview, const std::string& uri, CookiesCompleted done) {
  WebviewRecord* record = runtime_.webview_record(webview);
  if (record == nullptr || !record->native) return Error{"no such webview"};
  // A false return from the native view becomes an error; otherwise done receives the cookies
  // later.
  if (!record->native->get_cookies(uri, std::move(done))) return Error{"the cookie query was refused"};
  return {};
}

void TestAccess::on_hand_over(std::function<void(const HandOver&)> observer) {
  hand_over_observers_.push_back(std::move(observer));
}

std::int64_t TestAccess::started_ns() const { return started_at(); }

std::vector<Moment> TestAccess::moments() const { return runtime_.moments.all(); }

}  // namespace shell
