#include "shell/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <random>
#include <string>
#include <system_error>

namespace shell {
namespace {

// "<name>.tmp-": the prefix of target's temporaries, which remove_stale_temporaries finds.
std::string temporary_prefix(const std::filesystem::path& target) { return target.filename().string() + ".tmp-"; }

Error error_of(const std::string& what, int error_number) {
  return Error{what + ": " + std::generic_category().message(error_number)};
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// A fresh file beside the target, made by this call alone; -1 with errno set when none could be.
int create_temporary_beside(const std::filesystem::path& target, std::filesystem::path& created) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        folder_of(target) / (temporary_prefix(target) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                             "-" + std::to_string(random() & 0xFFFFFFFFu));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      created = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int failure = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return failure;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  std::filesystem::path temporary;
  const int fd = create_temporary_beside(target, temporary);
  if (fd < 0) return error_of("cannot create a file in " + folder_of(target).string(), errno);
  int failure = 0;
  if (!write_all(fd, bytes)) failure = errno;
  if (failure == 0 && mode != 0600 && ::fchmod(fd, mode) != 0) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return error_of("cannot write " + target.string(), failure);
  }
  // The rename lasts a crash only once the folder's entry is on disk.
  if (const int unsynced = sync_folder(folder_of(target)); unsynced != 0) {
    return error_of("cannot flush " + folder_of(target).string(), unsynced);
  }
  return {};
}

Status create_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return error_of("cannot create " + target.string(), errno);
  int failure = 0;
  if (!write_all(fd, bytes)) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(target.c_str());
    return error_of("cannot write " + target.string(), failure);
  }
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string prefix = temporary_prefix(target);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_of(target), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace shell
