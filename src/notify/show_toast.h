#pragma once
// One desktop notification per new item.

#include "notify/feed.h"
#include "shell/shell.h"

namespace lumivaro {

// Any thread. The click shows the main window with the item's link.
void show_item_toast(const shell::ShellHandle& handle, const Item& item);

}  // namespace lumivaro
