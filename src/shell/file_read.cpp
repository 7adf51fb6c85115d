#include "shell/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace shell {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error error_of(const std::filesystem::path& path, const std::string& why) {
  return Error{"cannot read " + path.string() + ": " + why};
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return error_of(path, std::generic_category().message(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return error_of(path, std::generic_category().message(errno));
  if (!S_ISREG(info.st_mode)) return error_of(path, "not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return error_of(path, "longer than expected");
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return error_of(path, std::generic_category().message(errno));
  }

  // The size may change while we read: one byte past the limit is enough to tell.
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > limit) return error_of(path, "longer than expected");
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_of(path, std::generic_category().message(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace shell
