#pragma once
// Tray icons on the desktop's notification area. Internal.

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <string>

#include "shell/qt/status_notifier_item.h"
#include "shell/shell.h"

class QMenu;

namespace shell {

class Runtime;

struct TrayRecord {
  std::string id;
  std::unique_ptr<StatusNotifierItem> item;
  // Qt's icon on the X11 embedding tray, only while no watcher holds the item.
  QPointer<QSystemTrayIcon> fallback;
  QIcon picture;
  QPointer<QMenu> menu;
  std::string tooltip;
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  bool menu_on_left_click = false;
  std::function<void(const ShellHandle&, const MenuEvent&)> on_menu_event;
  std::function<void(const TrayIcon&, const TrayIconEvent&)> on_tray_icon_event;
};

// Main thread.
Result<TrayIcon> create_tray_now(Runtime& runtime, TrayIconOptions options);
void destroy_trays(Runtime& runtime);
// As if the desktop reported the activation at that point, or the item were chosen.
void raise_tray_activation(Runtime& runtime, TrayRecord& tray, TrayActivation kind, QPoint at);
bool choose_menu_item(Runtime& runtime, const std::string& id);

}  // namespace shell
