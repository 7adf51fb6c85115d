#pragma once
// A tray menu on the session bus as com.canonical.dbusmenu, read from its QMenu, so that the
// desktop's tray host draws it. Internal; main thread only.

#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

namespace shell {

// One node of GetLayout's answer, (ia{sv}av): the children travel as variants of nodes.
struct DbusMenuNode {
  int id = 0;
  QVariantMap properties;
  QList<DbusMenuNode> children;
};

// (ia{sv}): an item's properties.
struct DbusMenuItem {
  int id = 0;
  QVariantMap properties;
};
using DbusMenuItemList = QList<DbusMenuItem>;

// (ias): names of properties an item no longer has.
struct DbusMenuItemKeys {
  int id = 0;
  QStringList names;
};
using DbusMenuItemKeysList = QList<DbusMenuItemKeys>;

// (isvu): one event of EventGroup.
struct DbusMenuEvent {
  int id = 0;
  QString event;
  QDBusVariant data;
  uint timestamp = 0;
};
using DbusMenuEventList = QList<DbusMenuEvent>;

// Exports the menu's items with ids from 1 in menu order (0 is the root). A "clicked" event
// triggers the item's action after the call is answered, as a click in the QMenu would.
class DbusMenu final : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  DbusMenu(QMenu* menu, QObject* parent);

  // The calls of the interface; an unknown id answers the caller with an error.
  uint get_layout(int parent, int depth, const QStringList& names, DbusMenuNode& layout);
  DbusMenuItemList get_group_properties(const QList<int>& ids, const QStringList& names);
  QDBusVariant get_property(int id, const QString& name);
  void event(int id, const QString& event, uint timestamp);
  QList<int> event_group(const DbusMenuEventList& events);
  bool about_to_show(int id);
  QList<int> about_to_show_group(const QList<int>& ids, QList<int>& id_errors);
  QString text_direction() const;

 Q_SIGNALS:
  void layout_updated(uint revision, int parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* action_of(int id) const;
  bool known(int id) const { return id == 0 || action_of(id) != nullptr; }
  QVariantMap properties_of(int id, const QStringList& names) const;
  void unknown_id(int id);

  QPointer<QMenu> menu_;
  uint revision_ = 1;
};

// Makes the types above known to Qt DBus; idempotent.
void register_dbus_menu_types();

}  // namespace shell

Q_DECLARE_METATYPE(shell::DbusMenuNode)
Q_DECLARE_METATYPE(shell::DbusMenuItem)
Q_DECLARE_METATYPE(shell::DbusMenuItemKeys)
Q_DECLARE_METATYPE(shell::DbusMenuEvent)
