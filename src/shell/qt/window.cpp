// The window handle: what any thread may ask of one window.
#include <QGuiApplication>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "shell/qt/runtime.h"
#include "shell/qt/shell_window.h"

namespace shell {

// Like Webview, the handle holds a label and not a widget, and every call finds the window anew.
Window::Window(std::shared_ptr<Runtime> runtime, std::string label)
    : runtime_(std::move(runtime)), label_(std::move(label)) {}

ShellHandle Window::handle() const { return runtime_->handle(); }

namespace {

Error no_window(const std::string& label) { return Error{"window \"" + label + "\" not found"}; }

// A window operation: at once on the main thread, queued from elsewhere.
Status window_request(const std::shared_ptr<Runtime>& runtime, const std::string& label,
                      std::function<Status(ShellWindow&)> work) {
  // The widget is looked up when the work runs and not when it is asked for. A window ended in
  // between therefore gives "not found" instead of being touched.
  return runtime->request([runtime, label, work = std::move(work)]() -> Status {
    ShellWindow* window = runtime->window_widget(label);
    if (window == nullptr) return no_window(label);
    return work(*window);
  });
}

// The read counterpart of window_request: the value the work returns becomes the Result, and a
// missing window becomes its error.
template <class T>
Result<T> window_query(const std::shared_ptr<Runtime>& runtime, const std::string& label,
                       std::function<T(ShellWindow&)> work) {
  return runtime->query<T>([runtime, label, work = std::move(work)]() -> Result<T> {
    ShellWindow* window = runtime->window_widget(label);
    if (window == nullptr) return no_window(label);
    return work(*window);
  });
}

}  // namespace

// The moment is noted on the calling thread before the work is queued or the window is looked up,
// so it is noted even for a label that names no window.
Status Window::show() const {
  runtime_->moments.record("show-asked", label_);
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    w.show_window();
    return {};
  });
}

Status Window::hide() const {
  runtime_->moments.record("hide-asked", label_);
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    w.hide();
    return {};
  });
}

Status Window::minimize() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    // Only the minimized bit is added, and the active bit is dropped. Maximized or fullscreen bits
    // stay, so clearing minimized later brings the window back in that state.
    w.setWindowState((w.windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    return {};
  });
}

Status Window::unminimize() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    // A window that is not minimized is left alone. Once the bit is cleared, a window that is
    // still visible goes through show_window again.
    if (w.windowState() & Qt::WindowMinimized) {
      w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
      if (w.isVisible()) w.show_window();
    }
    return {};
  });
}

Status Window::set_focus() const {
  runtime_->moments.record("focus-asked", label_);
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    // A hidden window cannot be raised or activated, so the caller gets an error instead of a call
    // that does nothing.
    if (!w.isVisible()) return Error{"window \"" + w.label() + "\" is hidden and cannot take the focus"};
    w.raise();
    w.activateWindow();
    return {};
  });
}

Status Window::close() const {
  runtime_->moments.record("close-asked", label_);
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    w.close();
    return {};
  });
}

Status Window::set_fullscreen(bool fullscreen) const {
  return window_request(runtime_, label_, [fullscreen](ShellWindow& w) -> Status {
    w.set_fullscreen(fullscreen);
    return {};
  });
}

Status Window::start_dragging() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    // The page asks after its press; once that press has ended there is nothing to move, and
    // on X11 a move started then would stay stuck to the pointer until the next click.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return {};
    // windowHandle is null before the widget has a native window, and startSystemMove returns
    // false where the platform cannot move windows itself; both give the error.
    QWindow* native = w.windowHandle();
    if (native == nullptr || !native->startSystemMove()) {
      return Error{"the window system cannot move window \"" + w.label() + "\""};
    }
    return {};
  });
}

// Maximized goes to normal, and anything else (normal, and also minimized or fullscreen) goes to
// maximized.
Status Window::toggle_maximize() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    if (w.isMaximized()) {
      w.showNormal();
    } else {
      w.showMaximized();
    }
    return {};
  });
}

// These reads run like the requests, through the runtime, so they see the widget's state as it is
// on the thread that runs them.
Result<bool> Window::is_fullscreen() const {
  return window_query<bool>(runtime_, label_, [](ShellWindow& w) { return w.fullscreen(); });
}

Result<bool> Window::is_visible() const {
  return window_query<bool>(runtime_, label_, [](ShellWindow& w) { return w.isVisible(); });
}

Result<PhysicalSize> Window::inner_size() const {
  return window_query<PhysicalSize>(runtime_, label_, [](ShellWindow& w) { return w.physical_inner_size(); });
}

Result<double> Window::scale_factor() const {
  return window_query<double>(runtime_, label_, [](ShellWindow& w) { return w.scale(); });
}

// This is read straight from the registry under its lock, with no queued work, so it answers at
// once on any thread. An unknown window gives an empty list.
std::vector<std::string> Window::webview_labels() const { return runtime_->webviews_of(label_); }

// The position and size are logical. The builder is moved into a mutable closure so
// add_webview_now can take it by value when the work runs.
Result<Webview> Window::add_child(WebviewBuilder builder, LogicalPosition position, LogicalSize size) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->query<Webview>(
      [runtime, label, builder = std::move(builder), position, size]() mutable -> Result<Webview> {
        return runtime->add_webview_now(label, std::move(builder), std::make_pair(position, size));
      });
}

}  // namespace shell
