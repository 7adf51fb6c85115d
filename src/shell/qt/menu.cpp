/*
 * Builds tray menus and their items as toolkit objects on the main thread and hands back shared
 * handles whose data hold guarded pointers to them. Creating and appending both go through
 * on_main_thread, which runs the work at once on the main thread or posts it there and blocks
 * until the result arrives. A menu keeps its ShellHandle so that later appends can reach the main
 * thread again.
 */
#include "shell/qt/menu.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace shell {

namespace {

// Menus live on the main thread: made there at once, or waited for from elsewhere.
template <class T>
Result<T> on_main_thread(const ShellHandle& handle, std::function<Result<T>()> work) {
  if (handle.is_main_thread()) return work();
  // Shared so the posted task and this call both hold the promise, whichever finishes first.
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  if (!handle.run_on_main_thread([promise, work = std::move(work)] { promise->set_value(work()); })) {
    // Posting fails once the main thread no longer takes work, so nothing would ever answer the
    // future.
    return Error{"the application no longer runs"};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Error{"the application no longer runs"};
  }
}

}  // namespace

Result<MenuItem> MenuItem::create(const ShellHandle& handle, std::string id, std::string label, bool enabled,
                                  const std::optional<std::string>& accelerator) {
  (void)accelerator;  // tray menus show no accelerators here
  return on_main_thread<MenuItem>(handle,
                                  [id = std::move(id), label = std::move(label), enabled]() -> Result<MenuItem> {
                                    // Kept for the life of the program, like the menus that hold it.
                                    auto* action = new QAction(QString::fromStdString(label));
                                    action->setEnabled(enabled);
                                    action->setData(QString::fromStdString(id));
                                    MenuItem item;
                                    item.data = std::make_shared<Data>(Data{id, action});
                                    return item;
                                  });
}

const std::string& MenuItem::id() const {
  // A static empty string lets a default MenuItem without data still return a reference that
  // outlives the call.
  static const std::string none;
  return data ? data->id : none;
}

Result<Menu> Menu::create(const ShellHandle& handle) {
  return on_main_thread<Menu>(handle, [handle]() -> Result<Menu> {
    Menu menu;
    menu.data = std::make_shared<Data>(Data{new QMenu(), handle});
    return menu;
  });
}

Status Menu::append(const MenuItem& item) const {
  // Checked before posting, since an empty menu has no handle through which to reach the main
  // thread.
  if (!data || !item.data) return Error{"an empty menu or item"};
  return on_main_thread<void>(*data->handle, [menu = data, action = item.data]() -> Status {
    // The QPointer fields turn null once the toolkit deletes the objects, so the work reports an
    // error instead of touching freed objects.
    if (!menu->menu || !action->action) return Error{"the menu or the item no longer exists"};
    menu->menu->addAction(action->action);
    return {};
  });
}

}  // namespace shell
