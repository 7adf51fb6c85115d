#include "shell/qt/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <map>
#include <optional>
#include <utility>

#include "shell/qt/activation.h"

namespace shell {
namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
const QString DEFAULT_ACTION = QStringLiteral("default");
constexpr int CALL_TIMEOUT_MS = 5000;
// Asked once, and the answer decides how bodies are written; a hung server holds the main
// thread for at most this long.
constexpr int CAPABILITIES_TIMEOUT_MS = 1000;

QString escape_markup(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == QLatin1Char('&'))
      out += QLatin1String("&amp;");
    else if (c == QLatin1Char('<'))
      out += QLatin1String("&lt;");
    else if (c == QLatin1Char('>'))
      out += QLatin1String("&gt;");
    else
      out += c;
  }
  return out;
}

Error call_error(const QDBusMessage& reply) {
  return Error{"notification server: " + reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString()};
}

}  // namespace

// Receives the server's signals; the bus delivers them on the main thread.
class DesktopNotifierSignals : public QObject {
  Q_OBJECT

 public:
  std::map<uint, std::function<void()>> on_click;
  // The server's grant of the focus for the action that follows, by notification.
  std::map<uint, std::string> activation_tokens;

 public Q_SLOTS:
  void activation_token(uint id, const QString& token) {
    if (on_click.contains(id)) activation_tokens[id] = token.toStdString();
  }

  void action_invoked(uint id, const QString& action) {
    std::string token;
    if (auto given = activation_tokens.find(id); given != activation_tokens.end()) {
      token = std::move(given->second);
      activation_tokens.erase(given);
    }
    if (action != DEFAULT_ACTION) return;
    auto found = on_click.find(id);
    if (found == on_click.end()) return;
    // Before the click shows a window: it is raised under the server's token.
    use_activation_token(token);
    std::function<void()> handler = found->second;  // may show a new notification meanwhile
    if (handler) handler();
  }

  void notification_closed(uint id, uint /*reason*/) {
    on_click.erase(id);
    activation_tokens.erase(id);
  }
};

namespace {

class DbusDesktopNotifier final : public DesktopNotifier {
 public:
  Status show(const DesktopNotification& notification, std::function<void()> on_click) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return Error{"no session bus: " + bus.lastError().message().toStdString()};
    if (!subscribed_) {
      // Subscribed before the first notification, so no click can come before we listen.
      const bool invoked = bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), &signals_,
                                       SLOT(action_invoked(uint, QString)));
      const bool closed = bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), &signals_,
                                      SLOT(notification_closed(uint, uint)));
      // Servers send it just before the action it grants the focus for.
      const bool token = bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActivationToken"), &signals_,
                                     SLOT(activation_token(uint, QString)));
      if (!invoked || !closed || !token) return Error{"cannot listen to the notification server"};
      subscribed_ = true;
    }
    if (!body_markup_) {
      QDBusMessage reply =
          bus.call(QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("GetCapabilities")),
                   QDBus::Block, CAPABILITIES_TIMEOUT_MS);
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return call_error(reply);
      body_markup_ = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    }

    // Titles and bodies are plain text: the summary is never markup, the body is escaped
    // where the server would read it as markup.
    QString body = QString::fromStdString(notification.body);
    if (*body_markup_) body = escape_markup(body);
    QVariantMap hints;
    if (!notification.image_path.empty()) {
      hints[QStringLiteral("image-path")] =
          QUrl::fromLocalFile(QString::fromStdString(notification.image_path)).toString(QUrl::FullyEncoded);
    }
    if (notification.desktop_entry) {
      hints[QStringLiteral("desktop-entry")] = QString::fromStdString(*notification.desktop_entry);
    }

    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    call << QString::fromStdString(notification.app_name) << uint(0) << QString()
         << QString::fromStdString(notification.summary) << body
         << QStringList{DEFAULT_ACTION, QString::fromStdString(notification.click_label)} << hints << int(-1);
    // The answer carries the id that later clicks name; it is awaited without blocking.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS), &signals_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &signals_,
                     [this, on_click = std::move(on_click)](QDBusPendingCallWatcher* finished) {
                       const QDBusPendingReply<uint> reply = *finished;
                       if (!reply.isError()) signals_.on_click[reply.value()] = on_click;
                       finished->deleteLater();
                     });
    return {};
  }

 private:
  DesktopNotifierSignals signals_;
  bool subscribed_ = false;
  std::optional<bool> body_markup_;  // the server's answer, asked once
};

}  // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::create() { return std::make_unique<DbusDesktopNotifier>(); }

}  // namespace shell

#include "desktop_notifier.moc"
