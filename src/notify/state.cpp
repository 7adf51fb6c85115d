#include "notify/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include "notify/file_io.h"
#include "notify/json_record.h"
#include "shell/fatal.h"
#include "shell/shell.h"

namespace lumivaro {
namespace {

using json_record::Kind;
using json_record::Presence;

enum class StateSlot { last, seen, device };

constexpr json_record::Field<StateSlot> STATE_FIELDS[] = {
    {"last", StateSlot::last, Kind::integer, Presence::required},
    {"seen", StateSlot::seen, Kind::integers, Presence::required},
    {"device", StateSlot::device, Kind::text, Presence::required},
};
constexpr json_record::Record<StateSlot> STATE_RECORD{STATE_FIELDS, 3};

inline constexpr std::string_view STATE_FILE_NAME = "notify.json";
// Temporaries are named after their target (see create_temporary_beside).
inline constexpr std::string_view TEMPORARY_PREFIX = "notify.json.tmp-";

class StateSink {
 public:
  explicit StateSink(State& state) : state_(state) {}

  void restart() { state_ = State{}; }
  // The state holds no list of records and no nullable field.
  void begin_element(StateSlot) {}
  void end_element(StateSlot) {}
  void null(StateSlot) {}

  void integer(StateSlot slot, std::int64_t value) {
    if (slot == StateSlot::seen) {
      state_.seen.push_back(value);
    } else {
      state_.last = value;
    }
  }
  std::string& text(StateSlot) { return state_.device; }

 private:
  State& state_;
};

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(HEX[byte >> 4]);
          out.push_back(HEX[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// A fresh file next to the target, created by us alone; -1 when none could be made.
int create_temporary_beside(const std::filesystem::path& target, std::filesystem::path& created) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                 std::to_string(random() & 0xFFFFFFFFu);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      created = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Temporaries of saves cut short by the process ending. Only this program writes here and
// only one copy runs, so none is in use while the state is loaded.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(TEMPORARY_PREFIX)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace

void record_seen(State& state, std::int64_t id) {
  state.seen.push_back(id);
  if (state.seen.size() > SEEN_LIMIT) {
    const auto excess = static_cast<std::ptrdiff_t>(state.seen.size() - SEEN_LIMIT);
    state.seen.erase(state.seen.begin(), state.seen.begin() + excess);
  }
}

std::optional<State> decode_state(std::string_view text) {
  State state;
  StateSink sink(state);
  if (!json_record::read_record(text, STATE_RECORD, sink)) return std::nullopt;
  return state;
}

std::string encode_state(const State& state) {
  std::string out = "{\"last\":" + std::to_string(state.last) + ",\"seen\":[";
  for (std::size_t i = 0; i < state.seen.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(state.seen[i]);
  }
  out += "],\"device\":";
  append_json_string(out, state.device);
  out.push_back('}');
  return out;
}

LoadedState load_state_from(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) return {};
  std::error_code ignored;
  std::filesystem::create_directories(*app_data_dir, ignored);
  LoadedState loaded{State{}, *app_data_dir / STATE_FILE_NAME};
  remove_stale_temporaries(*app_data_dir);
  if (const auto bytes = read_whole_file(*loaded.path)) {
    if (auto state = decode_state(*bytes)) loaded.state = std::move(*state);
  }
  return loaded;
}

LoadedState load_state(const shell::ShellHandle& handle) {
  auto folder = handle.app_data_dir();
  if (!folder.ok()) return load_state_from(std::nullopt);
  return load_state_from(std::move(folder).value());
}

bool save_state(const State& state, const std::filesystem::path& path) {
  const std::string text = encode_state(state);
  std::filesystem::path temporary;
  const int fd = create_temporary_beside(path, temporary);
  if (fd < 0) return false;
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is durable only once the folder's entry is on disk.
  return sync_folder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

}  // namespace lumivaro
