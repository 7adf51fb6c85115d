#include "shell/qt/downloads.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/download_name.h"
#include "shell/qt/qt_native_webview.h"
#include "shell/qt/shell_page.h"
#include "shell/qt/user_activation.h"

namespace shell {

namespace {

// Where a file comes from, and whether that alone makes it the site's. A web address is its
// own; a blob or file system address names its creator inside; a data address has none and
// counts as the top-level page's. Anything made in a page (any frame of it may have made it)
// must also have been started by the top-level document at the user's input. Other schemes
// download nothing.
struct Source {
  QUrl address;
  bool needs_input = false;
};

std::optional<Source> source_of(const QUrl& file, const QUrl& page) {
  const QString scheme = file.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return Source{file, false};
  if (scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem")) return Source{QUrl(file.path()), true};
  if (scheme == QLatin1String("data")) return Source{page, true};
  return std::nullopt;
}

// One accepted download until its file is in place or gone. Main thread only.
struct Arrival {
  enum class Answer { Pending, Save, Refuse };
  QPointer<QWebEngineDownloadRequest> request;
  std::string folder, staged, base;
  Answer answer = Answer::Pending;
  bool whole = false;  // the engine has put the whole file under the staged name
};

std::vector<std::shared_ptr<Arrival>>& arrivals() {
  static std::vector<std::shared_ptr<Arrival>> list;
  return list;
}

void forget(const Arrival& arrival) {
  auto& list = arrivals();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.get() == &arrival; }), list.end());
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

void remove_regular(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

// The claim and the engine's part file beside it. The engine removes its part file itself
// when a download is cancelled, but later, on a thread of its own, which may never run at quit.
void remove_staged(const std::string& staged) {
  remove_regular(staged + std::string(DOWNLOAD_PART_SUFFIX));
  remove_regular(staged);
}

// The engine's own thread may still write under a refused or cancelled file's names after the
// cancel was reported (an empty file, or the whole file renamed into place), and tells nobody
// when it has: the names are cleared again a few times over the next half-minute.
void remove_staged_again_later(const std::string& staged) {
  for (const int delay_ms : {500, 2'000, 8'000, 30'000}) {
    QTimer::singleShot(delay_ms, QCoreApplication::instance(), [staged] { remove_staged(staged); });
  }
}

// The engine saves into a hidden file of the folder claimed here (created exclusively, never
// through a link); its own rename at the end replaces that empty file.
std::optional<std::string> claim_staging_name(const std::string& folder, quint32 id) {
  for (int n = 0; n <= MAX_DOWNLOAD_NUMBER; ++n) {
    const std::string name = download_staging_name(id, n);
    const std::string path = folder + "/" + name;
    if (exists(path + std::string(DOWNLOAD_PART_SUFFIX))) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Moves staged to target unless something holds target (then EEXIST); 0 or the error. The move
// itself refuses a taken name where the file system can (an exclusive rename, else a new link);
// only on one with neither is it a look before a plain rename.
int move_unless_taken(const std::string& staged, const std::string& target) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(staged.c_str(), target.c_str()) == 0) {
    ::unlink(staged.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  if (exists(target)) return EEXIST;
  return ::rename(staged.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// Moves a finished file to the first numbered name that nothing holds, so that neither a file
// that was there nor one that appeared meanwhile is ever written over.
bool move_to_free_name(const std::string& folder, const std::string& staged, const std::string& base) {
  for (int n = 0; n <= MAX_DOWNLOAD_NUMBER; ++n) {
    const int error = move_unless_taken(staged, folder + "/" + numbered_download_name(base, n));
    if (error != EEXIST) return error == 0;
  }
  return false;
}

// Once the file is whole and may be saved. Left in place, still hidden, when no name can be
// had: nothing is lost.
void settle(Arrival& arrival) {
  if (!arrival.whole || arrival.answer != Arrival::Answer::Save) return;
  (void)move_to_free_name(arrival.folder, arrival.staged, arrival.base);
  forget(arrival);
}

void refuse(const std::shared_ptr<Arrival>& arrival) {
  arrival->answer = Arrival::Answer::Refuse;
  remove_staged(arrival->staged);
  if (arrival->request && !arrival->request->isFinished()) {
    // The engine may have the whole file already and rename it into the staged name after the
    // cancel: the arrival waits for the engine's last word, which removes it again (and later).
    arrival->request->cancel();
    return;
  }
  forget(*arrival);
}

void on_state(const std::weak_ptr<Arrival>& weak, QWebEngineDownloadRequest::DownloadState state) {
  const std::shared_ptr<Arrival> arrival = weak.lock();
  if (!arrival) return;
  switch (state) {
    case QWebEngineDownloadRequest::DownloadCompleted:
      arrival->whole = true;
      if (arrival->answer == Arrival::Answer::Refuse) {
        forget(*arrival);
        remove_staged(arrival->staged);
      } else {
        settle(*arrival);
      }
      break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
      // Nobody resumes it.
      if (arrival->request) arrival->request->cancel();
      break;
    case QWebEngineDownloadRequest::DownloadCancelled:
      forget(*arrival);
      remove_staged(arrival->staged);
      remove_staged_again_later(arrival->staged);
      break;
    default:
      break;
  }
}

std::string download_folder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return folder.isEmpty() ? std::string() : QDir(folder).absolutePath().toStdString();
}

}  // namespace

void handle_download(QWebEngineDownloadRequest* download) {
  auto* page = qobject_cast<ShellPage*>(download->page());
  const std::shared_ptr<QtNativeWebview> native = page != nullptr ? page->native.lock() : nullptr;
  if (!native || download->isSavePageDownload()) return download->cancel();
  const std::optional<Source> source = source_of(download->url(), page->url());
  if (!source || !native->permission_allowed(source->address.toString(QUrl::FullyEncoded).toStdString(),
                                             PermissionKind::MultipleAutomaticDownloads)) {
    return download->cancel();
  }

  const std::string folder = download_folder();
  if (folder.empty() || !QDir().mkpath(QString::fromStdString(folder))) return download->cancel();
  const std::optional<std::string> staging = claim_staging_name(folder, download->id());
  if (!staging) return download->cancel();

  auto arrival = std::make_shared<Arrival>();
  arrival->request = download;
  arrival->folder = folder;
  arrival->staged = folder + "/" + *staging;
  arrival->base = download_base_name(download->suggestedFileName().toStdString());
  arrival->answer = source->needs_input ? Arrival::Answer::Pending : Arrival::Answer::Save;
  arrivals().push_back(arrival);
  const std::weak_ptr<Arrival> weak = arrival;
  QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                   [weak](QWebEngineDownloadRequest::DownloadState state) { on_state(weak, state); });
  download->setDownloadDirectory(QString::fromStdString(folder));
  download->setDownloadFileName(QString::fromStdString(*staging));
  // Accepted at once, as the engine wants; the document's answer comes later.
  download->accept();
  if (!source->needs_input) return;
  const std::string address = download->url().toString(QUrl::FullyEncoded).toStdString();
  ask_download_activation(*page, address, [weak](bool asked) {
    const std::shared_ptr<Arrival> waiting = weak.lock();
    if (!waiting || waiting->answer != Arrival::Answer::Pending) return;
    if (!asked) return refuse(waiting);
    waiting->answer = Arrival::Answer::Save;
    settle(*waiting);
  });
}

void cancel_unfinished_downloads() {
  // A copy: refusing one takes it out of the list, at once or at the engine's last word.
  const std::vector<std::shared_ptr<Arrival>> unfinished = arrivals();
  for (const std::shared_ptr<Arrival>& arrival : unfinished) refuse(arrival);
}

void remove_left_downloads() {
  const std::string folder = download_folder();
  if (folder.empty()) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const StagingName kind = staging_name_kind(entry->d_name);
    if (kind == StagingName::None) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // A claim that holds a file is a whole download that never got its name: it stays.
    if (kind == StagingName::Claim && info.st_size != 0) continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace shell
