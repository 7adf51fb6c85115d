#pragma once
// Menus and their items, as the tray shows them. Internal.

#include <QPointer>
#include <optional>
#include <string>

#include "shell/shell.h"

class QAction;
class QMenu;

namespace shell {

struct MenuItem::Data {
  std::string id;
  QPointer<QAction> action;
};

struct Menu::Data {
  QPointer<QMenu> menu;
  std::optional<ShellHandle> handle;
};

}  // namespace shell
