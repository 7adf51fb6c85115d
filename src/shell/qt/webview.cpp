// The webview handle: what any thread may ask of one webview.
#include <QWebEngineView>
#include <cmath>
#include <memory>
#include <string>

#include "shell/qt/qt_native_webview.h"
#include "shell/qt/runtime.h"
#include "shell/qt/shell_page.h"

namespace shell {

// The handle keeps only the runtime and a label. Each call looks the webview up again by that
// label, so a handle whose webview has ended stays usable and answers "not found".
Webview::Webview(std::shared_ptr<Runtime> runtime, std::string label)
    : runtime_(std::move(runtime)), label_(std::move(label)) {}

ShellHandle Webview::handle() const { return runtime_->handle(); }

// A command call's handle is its webview's, so it lives with the handles on Qt.
ShellHandle CommandCall::handle() const { return webview_.handle(); }

// The window comes from the registry's record of the webview, so a webview the registry does not
// know gives no window rather than an error.
std::optional<Window> Webview::window() const {
  auto window = runtime_->window_of(label_);
  if (!window) return std::nullopt;
  return runtime_->window_handle(*window);
}

namespace {

Error no_webview(const std::string& label) { return Error{"webview \"" + label + "\" not found"}; }

// Physical pixels over the device pixel ratio, rounded to whole logical pixels: 301 at a scale of
// 2 is 150.5, which lround makes 151.
int logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

// The scale is the view's own ratio at the time the work runs. The position is stored even during
// element fullscreen, and only the move is held back, so set_element_fullscreen can later put the
// view where the layout last asked.
Status Webview::set_position(PhysicalPosition position) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->request([runtime, label, position]() -> Status {
    WebviewRecord* record = runtime->webview_record(label);
    if (record == nullptr || !record->view) return no_webview(label);
    const double scale = record->view->devicePixelRatioF();
    record->position = position;
    if (!record->element_fullscreen) record->view->move(logical(position.x, scale), logical(position.y, scale));
    return {};
  });
}

// As set_position: while element fullscreen only the record takes the new size, and the view keeps
// covering the window.
Status Webview::set_size(PhysicalSize size) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->request([runtime, label, size]() -> Status {
    WebviewRecord* record = runtime->webview_record(label);
    if (record == nullptr || !record->view) return no_webview(label);
    const double scale = record->view->devicePixelRatioF();
    record->size = size;
    if (!record->element_fullscreen) record->view->resize(logical(size.width, scale), logical(size.height, scale));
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

// An empty task gives false. On the main thread the task runs at once, and true means it ran. From
// elsewhere, has_webview is only a first check. The webview may be gone when the posted work runs,
// and then the task is skipped, so true there is post's answer and not the task's.
bool Webview::run_on_native_webview(NativeWebviewTask task) const {
  if (!task) return false;
  if (runtime_->is_main_thread()) {
    WebviewRecord* record = runtime_->webview_record(label_);
    if (record == nullptr || !record->native) return false;
    // The copy keeps the native webview alive for the whole task, even if the task makes the
    // record drop its own reference.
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

}  // namespace shell
