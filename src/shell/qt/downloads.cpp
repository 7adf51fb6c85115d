#include "shell/qt/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "shell/download_name.h"
#include "shell/qt/qt_native_webview.h"
#include "shell/qt/shell_page.h"

namespace shell {

namespace {

constexpr int MAX_NUMBER = 999;
// What the engine writes beside a file while it arrives.
constexpr char PART_SUFFIX[] = ".download";

// The address the file comes from: a blob or file system address names its creator inside;
// a data or about address has none of its own and counts as the page's.
QUrl source_address(const QUrl& file, const QUrl& page) {
  const QString scheme = file.scheme();
  if (scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem")) return QUrl(file.path());
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return file;
  return page;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The engine saves into a hidden file of the folder claimed here (created exclusively, never
// through a link); its own rename at the end replaces that empty file.
std::optional<std::string> claim_staging_name(const std::string& folder, quint32 id) {
  for (int n = 0; n <= MAX_NUMBER; ++n) {
    const std::string name = ".lumivaro-download-" + std::to_string(id) + "-" + std::to_string(n);
    const std::string path = folder + "/" + name;
    if (exists(path + PART_SUFFIX)) continue;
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
  for (int n = 0; n <= MAX_NUMBER; ++n) {
    const int error = move_unless_taken(staged, folder + "/" + numbered_download_name(base, n));
    if (error != EEXIST) return error == 0;
  }
  return false;
}

// The empty claim of a download that ended without its file.
void remove_empty(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(path.c_str());
}

}  // namespace

void handle_download(QWebEngineDownloadRequest* download) {
  auto* page = qobject_cast<ShellPage*>(download->page());
  const std::shared_ptr<QtNativeWebview> native = page != nullptr ? page->native.lock() : nullptr;
  if (!native || download->isSavePageDownload()) return download->cancel();
  const QUrl source = source_address(download->url(), page->url());
  if (!native->permission_allowed(source.toString(QUrl::FullyEncoded).toStdString(),
                                  PermissionKind::MultipleAutomaticDownloads)) {
    return download->cancel();
  }

  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) return download->cancel();
  const std::string folder_path = QDir(folder).absolutePath().toStdString();
  const std::optional<std::string> staging = claim_staging_name(folder_path, download->id());
  if (!staging) return download->cancel();

  const std::string staged = folder_path + "/" + *staging;
  const std::string base = download_base_name(download->suggestedFileName().toStdString());
  QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                   [download, folder_path, staged, base](QWebEngineDownloadRequest::DownloadState state) {
                     switch (state) {
                       case QWebEngineDownloadRequest::DownloadCompleted:
                         // Left in place, still hidden, when no name can be had: nothing is lost.
                         (void)move_to_free_name(folder_path, staged, base);
                         break;
                       case QWebEngineDownloadRequest::DownloadInterrupted:
                         // Nobody resumes it: cancelling removes the engine's part file.
                         download->cancel();
                         break;
                       case QWebEngineDownloadRequest::DownloadCancelled:
                         remove_empty(staged);
                         break;
                       default:
                         break;
                     }
                   });
  download->setDownloadDirectory(QString::fromStdString(folder_path));
  download->setDownloadFileName(QString::fromStdString(*staging));
  download->accept();
}

}  // namespace shell
