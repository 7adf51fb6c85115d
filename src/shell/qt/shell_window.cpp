/*
 * Builds a top-level widget from WindowOptions (flags, palette, size, position) and reports its
 * changes to the Runtime as window events under its label. It keeps its own full-screen flag
 * together with the geometry and minimum size to return to, since leaving full screen restores
 * both by hand. Resizes first ask the runtime to place the fill webview, then check the scale;
 * that check also runs on show and on a screen change, and raises ScaleFactorChanged only when the
 * ratio differs from the last one seen. A close is first offered as CloseRequested, whose
 * prevent_close can veto it.
 */
#include "shell/qt/shell_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <cmath>
#include <memory>

#include "shell/qt/runtime.h"

namespace shell {

namespace {

// Rounds to the nearest whole logical pixel: 799.5 becomes 800.
int to_logical(double value) { return static_cast<int>(std::lround(value)); }

std::uint32_t to_physical(double logical, double scale) {
  const double value = std::round(logical * scale);
  // Negative, zero and NaN products all give 0; 800 logical pixels at scale 1.25 give 1000.
  if (!(value > 0)) return 0;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

ShellWindow::ShellWindow(Runtime& runtime, const WindowOptions& options)
    : QWidget(nullptr), runtime_(runtime), label_(options.label) {
  Qt::WindowFlags flags = Qt::Window;
  if (!options.decorations) flags |= Qt::FramelessWindowHint;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(options.title));
  // Closing a window never quits the application on its own; the runtime decides what follows.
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
  // A fixed size also fixes the minimum, so the minimum options count only for resizable windows.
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
      // Centred on the screen's available area with the rounded size: an area 1920 wide at x 0 and
      // a width of 800 give x 560.
      move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
  }
  // Saved before any full screen, so a window that starts full screen still has a geometry to
  // return to.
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
  // The minimum is cleared so it cannot keep the window from matching the screen; normal_minimum_
  // keeps it for the return.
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
    // Same state asked again: only a visible window whose flag says full screen but whose state
    // has lost it is sent back to full screen.
    if (fullscreen && isVisible() && !(windowState() & Qt::WindowFullScreen)) showFullScreen();
    return;
  }
  if (fullscreen) {
    // Saved only on a real change, so repeated calls never store the full-screen geometry as the
    // normal one.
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
    // A hidden window has its state cleared directly, so its next show is a normal one.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
  }
  // Without a window manager nothing puts the old geometry back.
  setMinimumSize(normal_minimum_);
  setGeometry(normal_geometry_);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  // Shared, so the flag lives as long as any copy of the prevent_close callback.
  auto prevented = std::make_shared<bool>(false);
  WindowEvent close;
  close.kind = WindowEvent::Kind::CloseRequested;
  close.prevent_close = [prevented] { *prevented = true; };
  runtime_.raise_window_event(label_, close);
  // Only a prevent_close called during raise_window_event stops this close.
  if (*prevented) {
    event->ignore();
    return;
  }
  event->accept();
  runtime_.destroy_window_now(label_);
}

void ShellWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The fill webview follows the new size before any event is raised; a scale change is reported
  // before Resized.
  runtime_.place_fill_webview(*this);
  check_scale();
  WindowEvent resized;
  resized.kind = WindowEvent::Kind::Resized;
  resized.size = physical_inner_size();
  runtime_.raise_window_event(label_, resized);
}

void ShellWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Moves, state and activation changes and hides raise a default WindowEvent, with no size
  // attached.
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
  runtime_.moments.record("shown", label_, event->spontaneous() ? "spontaneous" : "");
  // The native window handle may not exist until the first show; watching_screen_ keeps this to a
  // single connection.
  if (!watching_screen_ && windowHandle() != nullptr) {
    watching_screen_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) { check_scale(); });
  }
  check_scale();
}

void ShellWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  runtime_.moments.record("hidden", label_, event->spontaneous() ? "spontaneous" : "");
  runtime_.raise_window_event(label_, WindowEvent{});
}

void ShellWindow::check_scale() {
  const double now = devicePixelRatioF();
  // An exact comparison: moving to a screen with the same ratio raises nothing.
  if (now == last_scale_) return;
  last_scale_ = now;
  WindowEvent changed;
  changed.kind = WindowEvent::Kind::ScaleFactorChanged;
  changed.scale_factor = now;
  changed.size = physical_inner_size();
  runtime_.raise_window_event(label_, changed);
}

}  // namespace shell
