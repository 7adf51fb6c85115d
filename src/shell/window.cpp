#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <memory>

#include "shell/runtime.h"
#include "shell/window.h"

namespace shell {

namespace {

int to_logical(double value) { return static_cast<int>(std::lround(value)); }

std::uint32_t to_physical(double logical, double scale) {
  const double value = std::round(logical * scale);
  if (!(value > 0)) return 0;
  return static_cast<std::uint32_t>(value);
}

Error no_window(const std::string& label) { return Error{"window \"" + label + "\" not found"}; }

}  // namespace

ShellWindow::ShellWindow(Runtime& runtime, const WindowOptions& options)
    : QWidget(nullptr), runtime_(runtime), label_(options.label) {
  Qt::WindowFlags flags = Qt::Window;
  if (!options.decorations) flags |= Qt::FramelessWindowHint;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(options.title));
  setAttribute(Qt::WA_QuitOnClose, false);

  QPalette palette = this->palette();
  if (options.theme == Theme::Dark) {
    palette.setColor(QPalette::Window, QColor(32, 32, 32));
    palette.setColor(QPalette::WindowText, QColor(232, 232, 232));
    palette.setColor(QPalette::Base, QColor(24, 24, 24));
    palette.setColor(QPalette::Text, QColor(232, 232, 232));
  }
  if (options.background) {
    const Rgba c = *options.background;
    palette.setColor(QPalette::Window, QColor(c.r, c.g, c.b, c.a));
  }
  setPalette(palette);
  setAutoFillBackground(true);

  const QSize size(to_logical(options.inner_size.width), to_logical(options.inner_size.height));
  if (options.resizable) {
    if (options.min_inner_width) setMinimumWidth(to_logical(*options.min_inner_width));
    if (options.min_inner_height) setMinimumHeight(to_logical(*options.min_inner_height));
    resize(size);
  } else {
    setFixedSize(size);
  }
  if (options.center) {
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
  }
  normal_geometry_ = geometry();
  normal_minimum_ = minimumSize();
  last_scale_ = devicePixelRatioF();
  // Ignored: the toolkit offers no skip-taskbar hint for ordinary windows.
  (void)options.skip_taskbar;
  if (options.fullscreen) {
    fullscreen_ = true;
    fit_screen();
  }
}

PhysicalSize ShellWindow::physical_inner_size() const {
  const double s = scale();
  return PhysicalSize{to_physical(width(), s), to_physical(height(), s)};
}

void ShellWindow::fit_screen() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  setMinimumSize(0, 0);
  setGeometry(screen->geometry());
}

void ShellWindow::show_window() {
  if (fullscreen_) {
    fit_screen();
    showFullScreen();
  } else {
    show();
  }
}

void ShellWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen == fullscreen_) {
    if (fullscreen && isVisible() && !(windowState() & Qt::WindowFullScreen)) showFullScreen();
    return;
  }
  if (fullscreen) {
    normal_geometry_ = geometry();
    fullscreen_ = true;
    fit_screen();
    if (isVisible()) showFullScreen();
    return;
  }
  fullscreen_ = false;
  if (isVisible()) {
    showNormal();
  } else {
    setWindowState(windowState() & ~Qt::WindowFullScreen);
  }
  // Without a window manager nothing puts the old geometry back.
  setMinimumSize(normal_minimum_);
  setGeometry(normal_geometry_);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  auto prevented = std::make_shared<bool>(false);
  WindowEvent close;
  close.kind = WindowEvent::Kind::CloseRequested;
  close.prevent_close = [prevented] { *prevented = true; };
  runtime_.raise_window_event(label_, close);
  if (*prevented) {
    event->ignore();
    return;
  }
  event->accept();
  runtime_.destroy_window_now(label_);
}

void ShellWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  runtime_.place_fill_webview(*this);
  check_scale();
  WindowEvent resized;
  resized.kind = WindowEvent::Kind::Resized;
  resized.size = physical_inner_size();
  runtime_.raise_window_event(label_, resized);
}

void ShellWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  runtime_.raise_window_event(label_, WindowEvent{});
}

void ShellWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isVisible() && !(windowState() & Qt::WindowMinimized)) {
    // The window manager may end full screen on its own (a key, a rule): follow it.
    fullscreen_ = (windowState() & Qt::WindowFullScreen) != 0;
  }
  if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange) {
    runtime_.raise_window_event(label_, WindowEvent{});
  }
}

void ShellWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!watching_screen_ && windowHandle() != nullptr) {
    watching_screen_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) { check_scale(); });
  }
  check_scale();
}

void ShellWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  runtime_.raise_window_event(label_, WindowEvent{});
}

void ShellWindow::check_scale() {
  const double now = devicePixelRatioF();
  if (now == last_scale_) return;
  last_scale_ = now;
  WindowEvent changed;
  changed.kind = WindowEvent::Kind::ScaleFactorChanged;
  changed.scale_factor = now;
  changed.size = physical_inner_size();
  runtime_.raise_window_event(label_, changed);
}

// ---- Window ----------------------------------------------------------------------

Window::Window(std::shared_ptr<Runtime> runtime, std::string label)
    : runtime_(std::move(runtime)), label_(std::move(label)) {}

ShellHandle Window::handle() const { return runtime_->handle(); }

namespace {

// A window operation: at once on the main thread, queued from elsewhere.
Status window_request(const std::shared_ptr<Runtime>& runtime, const std::string& label,
                      std::function<Status(ShellWindow&)> work) {
  return runtime->request([runtime, label, work = std::move(work)]() -> Status {
    ShellWindow* window = runtime->window_widget(label);
    if (window == nullptr) return no_window(label);
    return work(*window);
  });
}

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

Status Window::show() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    w.show_window();
    return {};
  });
}

Status Window::hide() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    w.hide();
    return {};
  });
}

Status Window::minimize() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    w.setWindowState((w.windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    return {};
  });
}

Status Window::unminimize() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    if (w.windowState() & Qt::WindowMinimized) {
      w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
      if (w.isVisible()) w.show_window();
    }
    return {};
  });
}

Status Window::set_focus() const {
  return window_request(runtime_, label_, [](ShellWindow& w) -> Status {
    if (!w.isVisible()) return Error{"window \"" + w.label() + "\" is hidden and cannot take the focus"};
    w.raise();
    w.activateWindow();
    return {};
  });
}

Status Window::close() const {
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
    QWindow* native = w.windowHandle();
    if (native == nullptr || !native->startSystemMove()) {
      return Error{"the window system cannot move window \"" + w.label() + "\""};
    }
    return {};
  });
}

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

std::vector<std::string> Window::webview_labels() const { return runtime_->webviews_of(label_); }

Result<Webview> Window::add_child(WebviewBuilder builder, LogicalPosition position, LogicalSize size) const {
  auto runtime = runtime_;
  auto label = label_;
  return runtime_->query<Webview>(
      [runtime, label, builder = std::move(builder), position, size]() mutable -> Result<Webview> {
        return runtime->add_webview_now(label, std::move(builder), std::make_pair(position, size));
      });
}

}  // namespace shell
