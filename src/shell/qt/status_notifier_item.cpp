/*
 * Exports one tray icon over D-Bus. The constructor opens a session-bus connection of the item's
 * own, attaches the adaptor and, when a menu is given, a DbusMenu, then registers both objects and
 * a per-item bus name before asking the watcher to take the item. The adaptor answers property
 * reads from the item's options and from the pixmap converted once at construction, and forwards
 * the host's activation calls to activate. Each registration outcome goes through settle to
 * registration_settled, and attempt_ numbering drops replies from superseded attempts.
 */
#include "shell/qt/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QList>
#include <QMenu>
#include <QTimer>

#include "shell/qt/dbus_menu.h"
#include "shell/tray_pixmap.h"

namespace shell {

// (iiay): one size of the icon.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
using SniPixmapList = QList<SniPixmap>;

// (sa(iiay)ss): icon name, icon, title, description.
struct SniToolTip {
  QString icon_name;
  SniPixmapList icon;
  QString title;
  QString description;
};

}  // namespace shell

Q_DECLARE_METATYPE(shell::SniPixmap)
Q_DECLARE_METATYPE(shell::SniToolTip)

namespace shell {

// The field order must match the (iiay) signature; qDBusRegisterMetaType uses this pair of
// operators to marshal the type.
QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap) {
  out.beginStructure();
  out << pixmap.width << pixmap.height << pixmap.argb;
  out.endStructure();
  return out;
}

// Reads the fields back in the order the writer above puts them out.
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap) {
  in.beginStructure();
  in >> pixmap.width >> pixmap.height >> pixmap.argb;
  in.endStructure();
  return in;
}

// tip.icon goes out as an array of (iiay), so SniPixmapList has to be registered as well.
QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& tip) {
  out.beginStructure();
  out << tip.icon_name << tip.icon << tip.title << tip.description;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& tip) {
  in.beginStructure();
  in >> tip.icon_name >> tip.icon >> tip.title >> tip.description;
  in.endStructure();
  return in;
}

namespace {

const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");
const QString WATCHER_INTERFACE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ITEM_PATH = QStringLiteral("/StatusNotifierItem");
const QString MENU_PATH = QStringLiteral("/MenuBar");
// Handed out as the Menu property when there is no menu; nothing is registered at this path.
const QString NO_MENU_PATH = QStringLiteral("/NO_DBUSMENU");
// A watcher that does not answer in this time leaves the item to the next owner change.
constexpr int REGISTER_TIMEOUT_MS = 10000;

// The static's initializer runs once per process, so building several items registers the types
// only once.
void register_item_types() {
  static const bool registered = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmapList>();
    qDBusRegisterMetaType<SniToolTip>();
    return true;
  }();
  (void)registered;
}

}  // namespace

// Parented to the item and exported with ExportAdaptors, so its properties and slots form the
// org.kde.StatusNotifierItem interface at ITEM_PATH.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QString IconName READ icon_name)
  Q_PROPERTY(QList<shell::SniPixmap> IconPixmap READ icon_pixmap)
  Q_PROPERTY(shell::SniToolTip ToolTip READ tool_tip)
  Q_PROPERTY(bool ItemIsMenu READ item_is_menu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {}

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return item_->options().id; }
  QString title() const { return item_->options().title; }
  QString status() const { return QStringLiteral("Active"); }
  // Hosts that look for a themed name first find none and take the pixmap.
  QString icon_name() const { return QString(); }
  // One size only: width and height come from the options' image, the bytes from the copy
  // converted in the constructor.
  SniPixmapList icon_pixmap() const {
    const Image& icon = item_->options().icon;
    return {SniPixmap{static_cast<int>(icon.width), static_cast<int>(icon.height), item_->pixmap()}};
  }
  // Of the four tooltip fields, only the title carries text.
  SniToolTip tool_tip() const { return SniToolTip{QString(), {}, item_->options().tooltip, QString()}; }
  bool item_is_menu() const { return false; }
  QDBusObjectPath menu() const { return QDBusObjectPath(item_->has_menu() ? MENU_PATH : NO_MENU_PATH); }

 public Q_SLOTS:
  // The host's coordinates pass through unchanged; SecondaryActivate counts as Middle and
  // ContextMenu as Context.
  void Activate(int x, int y) { item_->activate(TrayActivation::Primary, QPoint(x, y)); }
  void SecondaryActivate(int x, int y) { item_->activate(TrayActivation::Middle, QPoint(x, y)); }
  void ContextMenu(int x, int y) { item_->activate(TrayActivation::Context, QPoint(x, y)); }
  // Accepted so the call succeeds, but it has no effect.
  void Scroll(int delta, const QString& orientation) {
    (void)delta;
    (void)orientation;
  }

 Q_SIGNALS:
  void NewTitle();
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifierItem* item_;
};

namespace {

// Numbers items from 1 in this process; with the pid it keeps both the connection name and the bus
// name distinct for each item.
int next_item_number() {
  static int count = 0;
  return ++count;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(Options options)
    : options_(std::move(options)),
      number_(next_item_number()),
      connection_name_(QStringLiteral("lumivaro-tray-%1").arg(number_)),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name_)) {
  register_item_types();
  // Converted once; every later read of the IconPixmap property returns this copy.
  const std::vector<std::uint8_t> argb = argb32_network_order(options_.icon);
  pixmap_ = QByteArray(reinterpret_cast<const char*>(argb.data()), static_cast<qsizetype>(argb.size()));
  // No pointer is kept: the adaptor has this as its parent, so Qt deletes it with the item.
  new StatusNotifierItemAdaptor(this);
  if (options_.menu) menu_ = new DbusMenu(options_.menu, this);
  // Without a session bus the item stays unexported: no watcher and no registration attempt, so no
  // settle ever comes.
  if (!connection_.isConnected()) return;

  service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number_);
  // Each step stops at the first failure and leaves exported_ false.
  if (!connection_.registerObject(ITEM_PATH, this, QDBusConnection::ExportAdaptors)) return;
  if (menu_ && !connection_.registerObject(MENU_PATH, menu_, QDBusConnection::ExportAdaptors)) return;
  if (!connection_.registerService(service_)) return;
  exported_ = true;

  // Watched before the first attempt, so a watcher that comes meanwhile is not missed.
  auto* watcher = new QDBusServiceWatcher(WATCHER_SERVICE, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            // An empty new owner means the watcher left: bumping attempt_ makes any pending reply
            // from it stale, and the item reports itself unregistered.
            if (owner.isEmpty()) {
              ++attempt_;
              settle(false);
            } else {
              register_with_watcher();
            }
          });
  register_with_watcher();
}

StatusNotifierItem::~StatusNotifierItem() {
  if (exported_) {
    connection_.unregisterObject(ITEM_PATH);
    if (menu_) connection_.unregisterObject(MENU_PATH);
    // Waits for the bus, so answers already sent (a "quit" click) leave before the process ends.
    connection_.unregisterService(service_);
  }
  // Closes only this item's connection, found by the name it was opened under.
  QDBusConnection::disconnectFromBus(connection_name_);
}

void StatusNotifierItem::register_with_watcher() {
  // Attempt 1 is pending when the watcher restarts and attempt 2 goes out; the reply to 1 then
  // arrives, 1 != 2, and it is dropped.
  const unsigned attempt = ++attempt_;
  QDBusMessage call = QDBusMessage::createMethodCall(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << service_;
  // A watcher that stays silent past the timeout yields an error reply, which settles as false.
  auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call, REGISTER_TIMEOUT_MS), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* done) {
    // Deleted later because this runs inside its own finished signal.
    done->deleteLater();
    if (attempt == attempt_) settle(!done->isError());
  });
}

void StatusNotifierItem::settle(bool registered) {
  // Stored before the emit, so a listener that reads registered() sees the new value.
  registered_ = registered;
  Q_EMIT registration_settled(registered);
}

void StatusNotifierItem::activate(TrayActivation kind, QPoint at) {
  // The zero-time single shot lets the D-Bus call return its reply first; with this as context,
  // the callback is dropped if the item is destroyed before it runs.
  QTimer::singleShot(0, this, [this, kind, at] {
    if (options_.on_activation) options_.on_activation(kind, at);
  });
}

}  // namespace shell

#include "status_notifier_item.moc"
