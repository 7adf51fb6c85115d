/*
 * Serves a QMenu's top-level actions on the session bus in the dbusmenu shape. The adaptor, made
 * and owned by DbusMenu, turns each bus call into a call on DbusMenu, which reads the QMenu afresh
 * every time: item id n is the nth action and 0 the root, with no stored copy. An event filter on
 * the QMenu raises the revision and sends LayoutUpdated whenever an action is added, removed or
 * changed. The constructor registers the streaming operators below, which must be known to Qt DBus
 * before any of these types crosses the bus.
 */
#include "shell/qt/dbus_menu.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QEvent>
#include <QMenu>
#include <QMetaObject>

namespace shell {

// Each child goes out as a variant wrapping a whole node, which is how a tree fits the signature
// (ia{sv}av).
QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuNode& node) {
  out.beginStructure();
  out << node.id << node.properties;
  out.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const DbusMenuNode& child : node.children) out << QDBusVariant(QVariant::fromValue(child));
  out.endArray();
  out.endStructure();
  return out;
}

// The mirror of the writer: each child variant is unwrapped with qdbus_cast, recursing through
// this operator, after old children are cleared so a reused node keeps none.
const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuNode& node) {
  in.beginStructure();
  in >> node.id >> node.properties;
  node.children.clear();
  in.beginArray();
  while (!in.atEnd()) {
    QDBusVariant child;
    in >> child;
    node.children.append(qdbus_cast<DbusMenuNode>(child.variant()));
  }
  in.endArray();
  in.endStructure();
  return in;
}

// The remaining operators stream each struct's fields in declaration order, which must match its
// signature in the header.
QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuItem& item) {
  out.beginStructure();
  out << item.id << item.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuItem& item) {
  in.beginStructure();
  in >> item.id >> item.properties;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuItemKeys& keys) {
  out.beginStructure();
  out << keys.id << keys.names;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuItemKeys& keys) {
  in.beginStructure();
  in >> keys.id >> keys.names;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuEvent& event) {
  out.beginStructure();
  out << event.id << event.event << event.data << event.timestamp;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuEvent& event) {
  in.beginStructure();
  in >> event.id >> event.event >> event.data >> event.timestamp;
  in.endStructure();
  return in;
}

// The static local runs the registrations only on the first call, and C++ makes that first run
// thread-safe.
void register_dbus_menu_types() {
  static const bool registered = [] {
    qDBusRegisterMetaType<DbusMenuNode>();
    qDBusRegisterMetaType<DbusMenuItem>();
    qDBusRegisterMetaType<DbusMenuItemList>();
    qDBusRegisterMetaType<DbusMenuItemKeys>();
    qDBusRegisterMetaType<DbusMenuItemKeysList>();
    qDBusRegisterMetaType<DbusMenuEvent>();
    qDBusRegisterMetaType<DbusMenuEventList>();
    // QList<int> carries the id lists of the group calls.
    qDBusRegisterMetaType<QList<int>>();
    return true;
  }();
  (void)registered;
}

namespace {

constexpr uint PROTOCOL_VERSION = 3;

// Qt's mnemonic marks ("&&" a literal "&", "&x" an access key) in the bus's own: "_" marks
// the access key and a literal "_" is doubled.
QString bus_label(const QString& text) {
  // Example: "&File_Name" becomes "_File__Name" and "R&&D" becomes "R&D"; a trailing lone "&" has
  // no key after it and is copied as it stands.
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('_')) {
      out += QLatin1String("__");
    } else if (c == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;
      out += text.at(i) == QLatin1Char('&') ? QStringLiteral("&") : QStringLiteral("_") + text.at(i);
    } else {
      out += c;
    }
  }
  return out;
}

QVariantMap only(QVariantMap properties, const QStringList& names) {
  // An empty name list keeps every property; otherwise unlisted keys are erased, erase returning
  // the next position.
  if (names.isEmpty()) return properties;
  for (auto it = properties.begin(); it != properties.end();) {
    it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
  }
  return properties;
}

}  // namespace

// The interface itself: every call goes to the menu, which holds the call's context. Its
// signatures spell the lists out: Qt DBus finds a type by the name written here.
class DbusMenuAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ text_direction)
  Q_PROPERTY(QString Status READ status)

 public:
  // The adaptor is the menu's child, so it lives as long as the menu; the connect relays
  // layout_updated as the bus signal.
  explicit DbusMenuAdaptor(DbusMenu* menu) : QDBusAbstractAdaptor(menu), menu_(menu) {
    connect(menu, &DbusMenu::layout_updated, this, &DbusMenuAdaptor::LayoutUpdated);
  }

  uint version() const { return PROTOCOL_VERSION; }
  QString text_direction() const { return menu_->text_direction(); }
  QString status() const { return QStringLiteral("normal"); }

 public Q_SLOTS:
  // Qt DBus sends the return value first and then the out parameter, giving the revision followed
  // by the layout.
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, shell::DbusMenuNode& layout) {
    return menu_->get_layout(parentId, recursionDepth, propertyNames, layout);
  }
  QList<shell::DbusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    return menu_->get_group_properties(ids, propertyNames);
  }
  QDBusVariant GetProperty(int id, const QString& name) { return menu_->get_property(id, name); }
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
    (void)data;
    menu_->event(id, eventId, timestamp);
  }
  QList<int> EventGroup(const QList<shell::DbusMenuEvent>& events) { return menu_->event_group(events); }
  bool AboutToShow(int id) { return menu_->about_to_show(id); }
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    return menu_->about_to_show_group(ids, idErrors);
  }

 Q_SIGNALS:
  void ItemsPropertiesUpdated(const QList<shell::DbusMenuItem>& updatedProps,
                              const QList<shell::DbusMenuItemKeys>& removedProps);
  void LayoutUpdated(uint revision, int parent);

 private:
  DbusMenu* menu_;
};

// Types are registered before the adaptor can answer; with a null menu only the root exists.
DbusMenu::DbusMenu(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {
  register_dbus_menu_types();
  new DbusMenuAdaptor(this);
  if (menu_) menu_->installEventFilter(this);
}

bool DbusMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menu_ && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved ||
                           event->type() == QEvent::ActionChanged)) {
    // Each change raises the revision by one and marks the whole tree, parent 0, as changed;
    // returning false lets the menu handle the event as usual.
    Q_EMIT layout_updated(++revision_, 0);
  }
  return false;
}

// Ids are positions: with three actions ids 1 to 3 are found, while 0, 4 and -1 give null. An
// insertion shifts later ids, and the raised revision makes the host fetch again. A deleted menu
// reads as null through QPointer.
QAction* DbusMenu::action_of(int id) const {
  if (!menu_ || id < 1) return nullptr;
  const QList<QAction*> actions = menu_->actions();
  return id <= actions.size() ? actions.at(id - 1) : nullptr;
}

// The root gets only children-display; a separator gets a type in place of a label; an unknown id
// gives an empty map.
QVariantMap DbusMenu::properties_of(int id, const QStringList& names) const {
  QVariantMap all;
  if (id == 0) {
    all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (const QAction* action = action_of(id)) {
    if (action->isSeparator()) {
      all.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
      all.insert(QStringLiteral("label"), bus_label(action->text()));
    }
    all.insert(QStringLiteral("enabled"), action->isEnabled());
    all.insert(QStringLiteral("visible"), action->isVisible());
  }
  return only(std::move(all), names);
}

// Only a call that arrived through the bus has a message to answer with the error.
void DbusMenu::unknown_id(int id) {
  if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(id));
}

// Depth 0 stops at the parent; any other depth, including -1 for unlimited, lists the actions one
// level under the root. An unknown parent still returns the current revision besides the error.
uint DbusMenu::get_layout(int parent, int depth, const QStringList& names, DbusMenuNode& layout) {
  if (!known(parent)) {
    unknown_id(parent);
    return revision_;
  }
  layout = DbusMenuNode{parent, properties_of(parent, names), {}};
  // The items have no children of their own: only the root has any.
  if (parent == 0 && depth != 0 && menu_) {
    for (int id = 1; id <= menu_->actions().size(); ++id) layout.children.append({id, properties_of(id, names), {}});
  }
  return revision_;
}

// An empty id list means every item, root included: ids 0 to the action count. Unknown ids are
// left out without an error.
DbusMenuItemList DbusMenu::get_group_properties(const QList<int>& ids, const QStringList& names) {
  QList<int> wanted = ids;
  if (wanted.isEmpty() && menu_) {
    for (int id = 0; id <= menu_->actions().size(); ++id) wanted.append(id);
  }
  DbusMenuItemList out;
  for (const int id : wanted) {
    if (known(id)) out.append({id, properties_of(id, names)});
  }
  return out;
}

// An unknown id, or a property the item lacks (a separator has no label), answers with an error
// and an empty string.
QDBusVariant DbusMenu::get_property(int id, const QString& name) {
  const QVariantMap properties = properties_of(id, {name});
  if (!known(id) || properties.isEmpty()) {
    if (calledFromDBus()) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("menu item %1 has no property %2").arg(id).arg(name));
    }
    return QDBusVariant(QString());
  }
  return QDBusVariant(properties.first());
}

void DbusMenu::event(int id, const QString& event, uint timestamp) {
  (void)timestamp;
  // Only a click on an enabled, visible action that is not a separator triggers it; any other
  // event on a known id is accepted and ignored.
  if (!known(id)) return unknown_id(id);
  QAction* action = action_of(id);
  if (event != QLatin1String("clicked") || action == nullptr) return;
  if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) return;
  // After the answer: the action may end the program.
  QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

// Unknown ids come back in the list; the call fails only when every id is unknown, and an empty
// list succeeds.
QList<int> DbusMenu::event_group(const DbusMenuEventList& events) {
  QList<int> id_errors;
  for (const DbusMenuEvent& one : events) {
    if (known(one.id)) {
      event(one.id, one.event, one.timestamp);
    } else {
      id_errors.append(one.id);
    }
  }
  if (!events.isEmpty() && id_errors.size() == events.size() && calledFromDBus()) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("none of the menu items exists"));
  }
  return id_errors;
}

// Always answers false: nothing is prepared before showing, so no refetch is needed.
bool DbusMenu::about_to_show(int id) {
  if (!known(id)) unknown_id(id);
  return false;
}

// No item needs an update; unknown ids go to id_errors, and only a list of unknown ids alone gets
// an error.
QList<int> DbusMenu::about_to_show_group(const QList<int>& ids, QList<int>& id_errors) {
  id_errors.clear();
  for (const int id : ids) {
    if (!known(id)) id_errors.append(id);
  }
  if (!ids.isEmpty() && id_errors.size() == ids.size() && calledFromDBus()) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("none of the menu items exists"));
  }
  return {};
}

QString DbusMenu::text_direction() const {
  // A null menu reads as left to right.
  const bool rtl = menu_ ? menu_->layoutDirection() == Qt::RightToLeft : false;
  return rtl ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

}  // namespace shell

#include "dbus_menu.moc"
