#include "shell/qt/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/activation_token.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// A holder that is starting (not serving yet) or exiting (lock not yet released) gets this long.
constexpr std::chrono::milliseconds HOLDER_GRACE{8000};
constexpr std::chrono::milliseconds RETRY_PAUSE{100};
constexpr int LISTEN_BACKLOG = 16;
constexpr char ACKNOWLEDGEMENT = '\x06';

std::string errno_text(int error) { return std::strerror(error); }

std::string plain_name(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name;
}

std::string base_name(const std::string& identifier) {
  return plain_name(identifier) + '-' + std::to_string(::getuid());
}

// Where the lock and the socket live; the folder stays open, so a socket path too long for an
// address can still be reached through it.
struct Place {
  std::string folder;
  int fd = -1;
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::string absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : std::string();
}

std::string cache_home() {
  if (std::string cache = absolute_env("XDG_CACHE_HOME"); !cache.empty()) return cache;
  std::string home = absolute_env("HOME");
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
      home = entry->pw_dir;
    }
  }
  return home.empty() || home[0] != '/' ? std::string() : home + "/.cache";
}

// Ours alone: made by us, or found owned by us; a mode that lets others write is taken back.
Status make_private(const std::string& folder, Place* place) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"cannot make " + folder + ": " + errno_text(errno)};
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error{"cannot open " + folder + ": " + errno_text(errno)};
  struct stat status {};
  Status checked;
  if (::fstat(fd, &status) != 0) {
    checked = Error{"cannot inspect " + folder + ": " + errno_text(errno)};
  } else if (status.st_uid != ::getuid()) {
    checked = Error{folder + " belongs to another user (" + std::to_string(status.st_uid) + ")"};
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(fd, status.st_mode & 0755) != 0) {
    checked = Error{"cannot make " + folder + " private: " + errno_text(errno)};
  }
  if (!checked || place == nullptr) {
    ::close(fd);
    return checked;
  }
  place->folder = folder;
  place->fd = fd;
  return {};
}

Status make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error{"cannot make " + folder + ": " + errno_text(errno)};
    }
    if (slash == std::string::npos) return {};
  }
}

// $XDG_RUNTIME_DIR is the user's own. Without it (su, ssh, minimal sessions) the shared temporary
// folder is no place for fixed names that anyone may take first: the user's cache folder is, with
// a folder per machine, since a home may be shared between machines and a runtime folder is not.
// Only a user without a usable home falls back to a folder of their own in the temporary folder.
Status find_place(const std::string& identifier, Place& place) {
  if (std::string runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty()) {
    place.folder = runtime;
    place.fd = ::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return {};
  }
  if (const std::string cache = cache_home(); !cache.empty() && make_folders(cache)) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
    const std::string application = cache + '/' + plain_name(identifier);
    if (Status made = make_private(application, nullptr); !made) return made;
    return make_private(application + "/instance-" + plain_name(host), &place);
  }
  std::string temporary = absolute_env("TMPDIR");
  if (temporary.empty()) temporary = "/tmp";
  return make_private(temporary + '/' + base_name(identifier), &place);
}

// What sits at one of our paths but cannot be ours (a folder, a link, a leftover socket) would
// keep the program from ever starting: a folder is moved aside (its contents kept), anything
// else removed. Only called for entries no running copy can be using.
Status set_aside(const std::string& path, mode_t keep_type) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? Status{} : Status{Error{"cannot inspect " + path + ": " + errno_text(errno)}};
  }
  if ((status.st_mode & S_IFMT) == keep_type) return {};
  if (!S_ISDIR(status.st_mode)) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return Error{"cannot remove " + path + ": " + errno_text(errno)};
  }
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string aside = path + ".moved-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::access(aside.c_str(), F_OK) == 0) continue;
    if (::rename(path.c_str(), aside.c_str()) == 0) return {};
    return Error{"cannot move " + path + " aside: " + errno_text(errno)};
  }
  return Error{"cannot move " + path + " aside"};
}

Result<int> open_lock(const std::string& path) {
  if (Status aside = set_aside(path, S_IFREG); !aside) return aside.error();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return Error{"cannot open the single-instance lock " + path + ": " + errno_text(errno)};
  return fd;
}

// The holder's process id as it wrote it, for the message; empty when unreadable.
std::string holder_of(int lock_fd) {
  char text[32] = {};
  const ssize_t got = ::pread(lock_fd, text, sizeof text - 1, 0);
  if (got <= 0) return {};
  std::string pid(text, static_cast<std::size_t>(got));
  pid = pid.substr(0, pid.find('\n'));
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return {};
  return pid;
}

void record_holder(int lock_fd) {
  const std::string pid = std::to_string(::getpid()) + '\n';
  if (::ftruncate(lock_fd, 0) == 0) (void)!::pwrite(lock_fd, pid.data(), pid.size(), 0);
}

// A path too long for an address is reached through the open folder.
Result<sockaddr_un> socket_address(const std::string& path, int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = path;
  if (name.size() >= sizeof address.sun_path && folder_fd >= 0) {
    name = "/proc/self/fd/" + std::to_string(folder_fd) + path.substr(path.rfind('/'));
  }
  if (name.size() >= sizeof address.sun_path) return Error{"the socket path is too long: " + path};
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  return address;
}

// Only called while holding the lock: nothing at the path can be a live copy's socket.
Result<int> listen_at(const std::string& path, int folder_fd) {
  Result<sockaddr_un> address = socket_address(path, folder_fd);
  if (!address) return address.error();
  if (Status aside = set_aside(path, 0); !aside) return aside.error();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{"cannot make the single-instance socket: " + errno_text(errno)};
  // Only our user may connect; nothing else runs in the process yet, so the mask is ours alone.
  const mode_t mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un));
  const int bind_error = errno;
  ::umask(mask);
  if (bound != 0 || ::listen(fd, LISTEN_BACKLOG) != 0) {
    const int error = bound != 0 ? bind_error : errno;
    ::close(fd);
    return Error{"cannot listen on " + path + ": " + errno_text(error)};
  }
  return fd;
}

QByteArray hand_over_message(const std::vector<std::string>& arguments) {
  QJsonArray list;
  for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
  QJsonObject message;
  message[QLatin1String("arguments")] = list;
  message[QLatin1String("working_folder")] = QDir::currentPath();
  if (const std::string token = launch_activation_token(); !token.empty()) {
    message[QLatin1String("activation_token")] = QString::fromStdString(token);
  }
  return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_left(deadline));
    if (ready > 0) return (entry.revents & events) != 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

enum class HandOver { Done, NoServer, NoAnswer };

// The socket is only looked at when the lock is held, so a server there is the holder's, or one
// in its place: only our own user may take a launch.
HandOver hand_over(const std::string& socket_path, int folder_fd, const QByteArray& message,
                   Clock::time_point deadline) {
  Result<sockaddr_un> address = socket_address(socket_path, folder_fd);
  if (!address) return HandOver::NoServer;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HandOver::NoServer;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) != 0) {
    return HandOver::NoServer;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    return HandOver::NoServer;
  }
  qsizetype sent = 0;
  while (sent < message.size()) {
    if (!wait_for(fd, POLLOUT, deadline)) return HandOver::NoAnswer;
    const ssize_t wrote =
        ::send(fd, message.constData() + sent, static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
    if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (wrote <= 0) return HandOver::NoAnswer;
    sent += wrote;
  }
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return HandOver::NoAnswer;
    char answer = 0;
    const ssize_t got = ::recv(fd, &answer, 1, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return got == 1 && answer == ACKNOWLEDGEMENT ? HandOver::Done : HandOver::NoAnswer;
  }
}

}  // namespace

Result<SingleInstance::Role> SingleInstance::claim(const std::string& identifier,
                                                   const std::vector<std::string>& arguments,
                                                   std::unique_ptr<SingleInstance>& primary) {
  Place place;
  if (Status found = find_place(identifier, place); !found) return found.error();
  const std::string name = base_name(identifier);
  const std::string lock_path = place.folder + '/' + name + ".lock";
  const std::string socket_path = place.folder + '/' + name + ".sock";
  const QByteArray message = hand_over_message(arguments);

  const Clock::time_point deadline = Clock::now() + HOLDER_GRACE;
  std::string holder;
  for (;;) {
    Result<int> lock = open_lock(lock_path);
    if (!lock) return lock.error();
    const int lock_fd = lock.value();
    // The system drops the lock with its holder, so a crashed copy leaves nothing to take over.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      Result<int> listening = listen_at(socket_path, place.fd);
      if (!listening) {
        ::close(lock_fd);
        return listening.error();
      }
      record_holder(lock_fd);
      primary = make_primary_instance(lock_fd, listening.value(), socket_path, place.release());
      return Role::Primary;
    }
    const int error = errno;
    if (const std::string pid = holder_of(lock_fd); !pid.empty()) holder = pid;
    ::close(lock_fd);
    if (error != EWOULDBLOCK) {
      return Error{"cannot take the single-instance lock " + lock_path + ": " + errno_text(error)};
    }
    if (hand_over(socket_path, place.fd, message, deadline) == HandOver::Done) return Role::HandedOver;
    if (Clock::now() >= deadline) {
      const std::string who = holder.empty() ? "another copy" : "another copy (process " + holder + ")";
      return Error{who + " holds " + lock_path + " but does not answer"};
    }
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

}  // namespace shell
