#include "shell/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <utility>

namespace shell {
namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
constexpr int ACKNOWLEDGE_TIMEOUT_MS = 3000;
constexpr qint64 HOLDER_GRACE_MS = 3000;  // a holder that is just starting up or exiting
constexpr int RETRY_PAUSE_MS = 100;
constexpr int PEER_TIMEOUT_MS = 5000;
constexpr qsizetype MESSAGE_LIMIT = 1024 * 1024;
constexpr char ACKNOWLEDGEMENT = '\x06';

// Per user, private: $XDG_RUNTIME_DIR, else the temporary folder.
QString runtime_folder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && runtime.startsWith('/')) return QString::fromLocal8Bit(runtime);
  return QDir::tempPath();
}

QString base_name(const std::string& identifier) {
  QString name;
  for (QChar c : QString::fromStdString(identifier)) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                       c == QLatin1Char('-') || c == QLatin1Char('_');
    name += plain ? c : QLatin1Char('_');
  }
  return name + QLatin1Char('-') + QString::number(::getuid());
}

// Only our own user may hand us a launch, whatever the socket file's mode.
bool peer_is_same_user(const QLocalSocket& socket) {
  struct ucred credentials {};
  socklen_t size = sizeof(credentials);
  const auto fd = static_cast<int>(socket.socketDescriptor());
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

QByteArray hand_over_message(const std::vector<std::string>& arguments) {
  QJsonArray list;
  for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
  QJsonObject message;
  message[QLatin1String("arguments")] = list;
  message[QLatin1String("working_folder")] = QDir::currentPath();
  return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

bool hand_over(const QString& socket_path, const QByteArray& message) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) return false;
  // In a shared temporary folder another user could answer in our copy's place.
  if (!peer_is_same_user(socket)) return false;
  socket.write(message);
  QElapsedTimer timer;
  timer.start();
  while (socket.bytesToWrite() > 0) {
    const qint64 left = ACKNOWLEDGE_TIMEOUT_MS - timer.elapsed();
    if (left <= 0 || !socket.waitForBytesWritten(static_cast<int>(left))) return false;
  }
  while (socket.bytesAvailable() < 1) {
    const qint64 left = ACKNOWLEDGE_TIMEOUT_MS - timer.elapsed();
    if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) return false;
  }
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == ACKNOWLEDGEMENT;
}

class PrimaryInstance final : public SingleInstance {
 public:
  PrimaryInstance(std::unique_ptr<QLockFile> lock, OnSecondLaunch on_second_launch)
      : lock_(std::move(lock)), on_second_launch_(std::move(on_second_launch)) {}

  ~PrimaryInstance() override {
    server_.reset();  // closing removes the socket file
    lock_->unlock();
  }

  Status listen(const QString& socket_path) {
    // We hold the lock, so any socket file there is a crashed copy's leftover.
    QLocalServer::removeServer(socket_path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path)) {
      return Error{"cannot listen on " + socket_path.toStdString() + ": " + server_->errorString().toStdString()};
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept_all(); });
    return {};
  }

 private:
  void accept_all() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!peer_is_same_user(*socket)) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      // A peer that never finishes its message is dropped.
      QTimer::singleShot(PEER_TIMEOUT_MS, socket, [socket] {
        socket->abort();
        socket->deleteLater();
      });
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read_from(socket); });
      if (socket->bytesAvailable() > 0) read_from(socket);
    }
  }

  void read_from(QLocalSocket* socket) {
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
      if (buffer.size() > MESSAGE_LIMIT) {
        socket->abort();
        socket->deleteLater();
        return;
      }
      socket->setProperty("pending", buffer);
      return;
    }
    socket->setProperty("pending", QByteArray());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    const QJsonObject message = document.object();
    std::vector<std::string> arguments;
    for (const QJsonValue& value : message.value(QLatin1String("arguments")).toArray()) {
      arguments.push_back(value.toString().toStdString());
    }
    std::string working_folder = message.value(QLatin1String("working_folder")).toString().toStdString();

    // Answer first, so the second launch can end while we bring ours forward.
    socket->write(&ACKNOWLEDGEMENT, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (on_second_launch_) on_second_launch_(std::move(arguments), std::move(working_folder));
  }

  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  OnSecondLaunch on_second_launch_;
};

}  // namespace

Result<SingleInstance::Role> SingleInstance::start(const std::string& identifier,
                                                   const std::vector<std::string>& arguments,
                                                   OnSecondLaunch on_second_launch,
                                                   std::unique_ptr<SingleInstance>& primary) {
  const QString folder = runtime_folder();
  const QString name = base_name(identifier);
  const QString lock_path = folder + QLatin1Char('/') + name + QLatin1String(".lock");
  const QString socket_path = folder + QLatin1Char('/') + name + QLatin1String(".sock");
  const QByteArray message = hand_over_message(arguments);

  auto become_primary = [&](std::unique_ptr<QLockFile> lock) -> Result<Role> {
    auto instance = std::make_unique<PrimaryInstance>(std::move(lock), std::move(on_second_launch));
    Status listening = instance->listen(socket_path);
    if (!listening) return listening.error();
    primary = std::move(instance);
    return Role::Primary;
  };

  QElapsedTimer waited;
  waited.start();
  for (;;) {
    auto lock = std::make_unique<QLockFile>(lock_path);
    // Never stale by age: only a holder that is gone (its process no longer runs) loses
    // the lock, and tryLock takes such a lock over by itself.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return become_primary(std::move(lock));
    if (lock->error() != QLockFile::LockFailedError) {
      return Error{"cannot take the single-instance lock " + lock_path.toStdString()};
    }
    if (hand_over(socket_path, message)) return Role::HandedOver;
    // The holder may be starting (not listening yet) or exiting (lock not yet released).
    if (waited.elapsed() >= HOLDER_GRACE_MS) {
      // Still no answer: a lock that no process holds any more (which tryLock cannot tell,
      // e.g. one written under another host name) is removed; a live holder's is not.
      if (lock->removeStaleLockFile() && lock->tryLock(0)) return become_primary(std::move(lock));
      qint64 pid = 0;
      QString host_name;
      QString app_name;
      lock->getLockInfo(&pid, &host_name, &app_name);
      return Error{"another copy (process " + std::to_string(pid) + ") holds " + lock_path.toStdString() +
                   " but does not answer"};
    }
    QThread::msleep(RETRY_PAUSE_MS);
  }
}

}  // namespace shell
