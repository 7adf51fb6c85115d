/*
 * Creates and drives tray icons. create_tray_now validates the options, builds a TrayRecord kept
 * in runtime.trays and exports a StatusNotifierItem. When that item has no bus, or its
 * registration settles as false, set_fallback shows a QSystemTrayIcon instead, and removes it
 * again once registration succeeds. Activations from either icon, and from tests, go through
 * raise_tray_activation, which can open the menu and translates each activation into
 * TrayIconEvents; menu triggers reach the owning tray's on_menu_event. destroy_trays tears down
 * the icons before clearing the map.
 */
#include "shell/qt/tray.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include "shell/qt/menu.h"
#include "shell/qt/runtime.h"

namespace shell {

namespace {

TrayIconEvent click(const std::string& id, TrayIconEvent::Kind kind, MouseButton button, MouseButtonState state,
                    QPoint at) {
  TrayIconEvent event;
  event.kind = kind;
  event.id = id;
  event.button = button;
  event.button_state = state;
  // Copied as given: from the desktop these are the host's coordinates, elsewhere QCursor::pos.
  event.position = PhysicalPosition{at.x(), at.y()};
  return event;
}

// The action's data holds the menu item id; only the first tray whose menu contains the action
// reports it.
void menu_chosen(Runtime& runtime, const QAction* action) {
  if (action == nullptr) return;
  const std::string id = action->data().toString().toStdString();
  for (auto& [tray_id, tray] : runtime.trays) {
    if (tray->menu && tray->menu->actions().contains(const_cast<QAction*>(action)) && tray->on_menu_event) {
      tray->on_menu_event(runtime.handle(), MenuEvent{id});
      return;
    }
  }
}

}  // namespace

TrayIcon::TrayIcon(std::shared_ptr<Runtime> runtime, std::string id)
    : runtime_(std::move(runtime)), id_(std::move(id)) {}

ShellHandle TrayIcon::handle() const { return runtime_->handle(); }

namespace {

std::optional<TrayActivation> activation_of(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return TrayActivation::Primary;
    case QSystemTrayIcon::DoubleClick:
      return TrayActivation::DoubleClick;
    case QSystemTrayIcon::Context:
      return TrayActivation::Context;
    case QSystemTrayIcon::MiddleClick:
      return TrayActivation::Middle;
    // Unknown yields nullopt, so that activation is ignored.
    case QSystemTrayIcon::Unknown:
      break;
  }
  return std::nullopt;
}

// Qt's own tray would register a bus item of its own beside ours where a watcher exists, so
// it is made only while no watcher holds ours, and then finds the X11 embedding tray.
void set_fallback(Runtime& runtime, TrayRecord& tray, bool wanted) {
  // Deleting through the QPointer is a no-op when it is null, and the QPointer clears itself
  // afterwards.
  if (!wanted) {
    delete tray.fallback.data();
    return;
  }
  // No second fallback while one exists, and none while the runtime is being torn down.
  if (tray.fallback || runtime.tearing_down) return;
  auto* icon = new QSystemTrayIcon(tray.picture);
  icon->setToolTip(QString::fromStdString(tray.tooltip));
  // It opens the menu itself on the secondary button.
  if (tray.menu) icon->setContextMenu(tray.menu);
  // runtime and tray are captured by reference; the record lives behind a unique_ptr in
  // runtime.trays, so its address stays put, and the icon as context ends the connection with it.
  QObject::connect(icon, &QSystemTrayIcon::activated, icon, [&runtime, &tray](QSystemTrayIcon::ActivationReason why) {
    if (const auto kind = activation_of(why)) raise_tray_activation(runtime, tray, *kind, QCursor::pos());
  });
  tray.fallback = icon;
  icon->show();
}

}  // namespace

Result<TrayIcon> create_tray_now(Runtime& runtime, TrayIconOptions options) {
  if (runtime.tearing_down) return Error{"the application is ending"};
  if (options.id.empty()) return Error{"a tray icon needs an id"};
  if (runtime.trays.contains(options.id)) return Error{"a tray icon \"" + options.id + "\" already exists"};
  const Image& image = options.icon;
  // A 16x16 icon must bring exactly 16 * 16 * 4 = 1024 bytes.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4) {
    return Error{"the tray icon's image is empty or malformed"};
  }
  // This QImage constructor only wraps the buffer, so copy() detaches it before options.icon is
  // moved away below.
  const QImage picture = QImage(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888)
                             .copy();

  auto record = std::make_unique<TrayRecord>();
  // The lambdas capture this raw pointer; it stays valid after the unique_ptr moves into the map,
  // because the record itself does not move.
  TrayRecord* tray = record.get();
  record->id = options.id;
  record->picture = QIcon(QPixmap::fromImage(picture));
  record->tooltip = options.tooltip;
  record->icon_width = image.width;
  record->icon_height = image.height;
  record->menu_on_left_click = options.menu_on_left_click;
  record->on_menu_event = std::move(options.on_menu_event);
  record->on_tray_icon_event = std::move(options.on_tray_icon_event);
  if (options.menu && options.menu->data && options.menu->data->menu) record->menu = options.menu->data->menu;

  StatusNotifierItem::Options item;
  item.id = QString::fromStdString(runtime.context.config.identifier);
  item.title = QString::fromStdString(runtime.context.config.product_name);
  item.tooltip = QString::fromStdString(options.tooltip);
  item.icon = std::move(options.icon);
  item.menu = record->menu;
  item.on_activation = [&runtime, tray](TrayActivation kind, QPoint at) {
    raise_tray_activation(runtime, *tray, kind, at);
    // A host that draws no menu of its own asks for ours, under the pointer: hosts' points
    // are in their own pixels, or zero.
    if (kind == TrayActivation::Context && tray->menu) tray->menu->popup(QCursor::pos());
  };
  record->item = std::make_unique<StatusNotifierItem>(std::move(item));
  // With the item as context, the connection ends when the item is reset.
  QObject::connect(record->item.get(), &StatusNotifierItem::registration_settled, record->item.get(),
                   [&runtime, tray](bool registered) { set_fallback(runtime, *tray, !registered); });
  if (record->menu) {
    QObject::connect(record->menu, &QMenu::triggered, record->item.get(),
                     [&runtime](QAction* action) { menu_chosen(runtime, action); });
  }
  // With no bus, no settle will ever come, so the fallback is shown at once.
  if (!record->item->exported()) set_fallback(runtime, *tray, true);

  const std::string id = record->id;
  runtime.trays.emplace(id, std::move(record));
  return runtime.tray_handle(id);
}

void raise_tray_activation(Runtime& runtime, TrayRecord& tray, TrayActivation kind, QPoint at) {
  // The menu opens at the cursor before any handler runs, and only for a primary activation.
  if (kind == TrayActivation::Primary && tray.menu_on_left_click && tray.menu) tray.menu->popup(QCursor::pos());
  if (!tray.on_tray_icon_event) return;
  const auto handler = tray.on_tray_icon_event;
  const TrayIcon icon = runtime.tray_handle(tray.id);
  using K = TrayIconEvent::Kind;
  // Each activation becomes a Down/Up pair, except double click, which sends an Up followed by a
  // DoubleClick Up with no Down.
  switch (kind) {
    case TrayActivation::Primary:
      handler(icon, click(tray.id, K::Click, MouseButton::Left, MouseButtonState::Down, at));
      handler(icon, click(tray.id, K::Click, MouseButton::Left, MouseButtonState::Up, at));
      break;
    case TrayActivation::DoubleClick:
      handler(icon, click(tray.id, K::Click, MouseButton::Left, MouseButtonState::Up, at));
      handler(icon, click(tray.id, K::DoubleClick, MouseButton::Left, MouseButtonState::Up, at));
      break;
    case TrayActivation::Context:
      handler(icon, click(tray.id, K::Click, MouseButton::Right, MouseButtonState::Down, at));
      handler(icon, click(tray.id, K::Click, MouseButton::Right, MouseButtonState::Up, at));
      break;
    case TrayActivation::Middle:
      handler(icon, click(tray.id, K::Click, MouseButton::Middle, MouseButtonState::Down, at));
      handler(icon, click(tray.id, K::Click, MouseButton::Middle, MouseButtonState::Up, at));
      break;
  }
}

bool choose_menu_item(Runtime& runtime, const std::string& id) {
  for (auto& [tray_id, tray] : runtime.trays) {
    if (!tray->menu) continue;
    for (QAction* action : tray->menu->actions()) {
      // The first action with a matching id decides: a disabled one returns false without looking
      // at other trays.
      if (action->data().toString().toStdString() == id) {
        if (!action->isEnabled()) return false;
        action->trigger();
        return true;
      }
    }
  }
  return false;
}

void destroy_trays(Runtime& runtime) {
  for (auto& [id, tray] : runtime.trays) {
    // The fallback and the item are torn down before the map is cleared, and the item's destructor
    // unregisters it from the bus.
    delete tray->fallback.data();
    tray->item.reset();
  }
  runtime.trays.clear();
}

}  // namespace shell
