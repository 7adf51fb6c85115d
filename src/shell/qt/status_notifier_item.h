#pragma once
// A tray icon on the session bus: org.kde.StatusNotifierItem with its menu as
// com.canonical.dbusmenu, on a bus connection of its own. It registers with the desktop's
// org.kde.StatusNotifierWatcher at start and again whenever the watcher's name gets an
// owner, so a panel that starts after the program, or starts again, still shows it.
// Internal; main thread only.

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

#include "shell/geometry.h"

class QMenu;

namespace shell {

class DbusMenu;

// How the desktop activated a tray icon.
enum class TrayActivation { Primary, DoubleClick, Context, Middle };

class StatusNotifierItem final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString id;
    QString title;
    QString tooltip;
    Image icon;
    QPointer<QMenu> menu;
    // After the desktop's call is answered; the point is where the desktop says.
    std::function<void(TrayActivation, QPoint)> on_activation;
  };

  explicit StatusNotifierItem(Options options);
  ~StatusNotifierItem() override;

  // On the bus under its own name; false when there is no session bus.
  bool exported() const { return exported_; }
  // A watcher took the item and its name has kept its owner since.
  bool registered() const { return registered_; }

  // What the interface's properties answer.
  const Options& options() const { return options_; }
  const QByteArray& pixmap() const { return pixmap_; }
  bool has_menu() const { return menu_ != nullptr; }

  // From the interface's methods.
  void activate(TrayActivation kind, QPoint at);

 Q_SIGNALS:
  // After each registration attempt ends and whenever the watcher goes.
  void registration_settled(bool registered);

 private:
  void register_with_watcher();
  void settle(bool registered);

  Options options_;
  QByteArray pixmap_;
  int number_;  // of this item in the process: names its connection and its bus name
  QString connection_name_;
  QDBusConnection connection_;
  QString service_;
  DbusMenu* menu_ = nullptr;
  bool exported_ = false;
  bool registered_ = false;
  unsigned attempt_ = 0;  // a reply counts only for the latest attempt
};

}  // namespace shell
