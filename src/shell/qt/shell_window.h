/*
 * Declares the top-level window widget, keyed by a label for the runtime's events, with its own
 * full-screen flag and the geometry to return to.
 */
#pragma once
// One top-level window of the shell. Internal to the shell.

#include <QRect>
#include <QWidget>
#include <string>

#include "shell/shell.h"

namespace shell {

class Runtime;

class ShellWindow final : public QWidget {
  Q_OBJECT

 public:
  ShellWindow(Runtime& runtime, const WindowOptions& options);

  const std::string& label() const { return label_; }

  void show_window();
  void set_fullscreen(bool fullscreen);
  bool fullscreen() const { return fullscreen_; }
  // Physical pixels per logical pixel.
  double scale() const { return devicePixelRatioF(); }
  PhysicalSize physical_inner_size() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void check_scale();
  void fit_screen();

  Runtime& runtime_;
  std::string label_;
  // Followed to the window manager's own changes while the window is visible and not minimised.
  bool fullscreen_ = false;
  QRect normal_geometry_;
  QSize normal_minimum_;  // full screen lifts it
  // The ratio last reported, so only a change raises ScaleFactorChanged.
  double last_scale_ = 1.0;
  bool watching_screen_ = false;
};

}  // namespace shell
