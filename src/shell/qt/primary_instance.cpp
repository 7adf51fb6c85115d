// The running copy's side of one running copy per user: it takes the hand-overs of later launches.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>
#include <utility>

#include "shell/fatal.h"
#include "shell/qt/single_instance.h"

namespace shell {
namespace {

constexpr int PEER_TIMEOUT_MS = 5000;
constexpr qsizetype MESSAGE_LIMIT = qsizetype{1024} * 1024;
constexpr char ACKNOWLEDGEMENT = '\x06';

// Only our own user may hand us a launch, whatever the socket file's mode.
bool peer_is_same_user(const QLocalSocket& socket) {
  struct ucred credentials {};
  socklen_t size = sizeof(credentials);
  const auto fd = static_cast<int>(socket.socketDescriptor());
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

class PrimaryInstance final : public SingleInstance {
 public:
  PrimaryInstance(int lock_fd, int listen_fd, std::string socket_path, int folder_fd)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), folder_fd_(folder_fd), socket_path_(std::move(socket_path)) {
    struct stat status {};
    if (::stat(socket_path_.c_str(), &status) == 0) socket_inode_ = {status.st_dev, status.st_ino};
  }

  ~PrimaryInstance() override {
    server_.reset();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    // Ours only: the toolkit may have removed it already as the server closed.
    struct stat status {};
    if (::lstat(socket_path_.c_str(), &status) == 0 && std::pair{status.st_dev, status.st_ino} == socket_inode_) {
      ::unlink(socket_path_.c_str());
    }
    ::close(lock_fd_);  // releases the lock; the file stays, so no later copy can lock a stale one
    // Last: a socket bound through the folder is named through it, also as the server closes.
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }

  void serve(OnSecondLaunch on_second_launch) override {
    on_second_launch_ = std::move(on_second_launch);
    server_ = std::make_unique<QLocalServer>();
    if (!server_->listen(static_cast<qintptr>(listen_fd_))) fatal("the single-instance socket cannot be served");
    listen_fd_ = -1;  // the server owns it now
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept_all(); });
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
    Launch launch;
    for (const auto& value : message.value(QLatin1String("arguments")).toArray()) {
      launch.arguments.push_back(value.toString().toStdString());
    }
    launch.working_folder = message.value(QLatin1String("working_folder")).toString().toStdString();
    launch.activation_token = message.value(QLatin1String("activation_token")).toString().toStdString();

    // Answer first, so the second launch can end while we bring ours forward.
    socket->write(&ACKNOWLEDGEMENT, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (on_second_launch_) on_second_launch_(std::move(launch));
  }

  int lock_fd_;
  int listen_fd_;
  int folder_fd_;
  std::string socket_path_;
  std::pair<dev_t, ino_t> socket_inode_{};
  std::unique_ptr<QLocalServer> server_;
  OnSecondLaunch on_second_launch_;
};

}  // namespace

std::unique_ptr<SingleInstance> make_primary_instance(int lock_fd, int listen_fd, std::string socket_path,
                                                      int folder_fd) {
  return std::make_unique<PrimaryInstance>(lock_fd, listen_fd, std::move(socket_path), folder_fd);
}

}  // namespace shell
