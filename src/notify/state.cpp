#include "notify/state.h"

#include <array>
#include <system_error>

#include "notify/json_record.h"
#include "shell/fatal.h"
#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/json_text.h"
#include "shell/shell.h"

namespace lumivaro {
namespace {

using json_record::Expect;

enum class StateField : unsigned { last = 0, seen = 1, device = 2 };
inline constexpr unsigned STATE_FIELDS = 3;

inline constexpr std::string_view STATE_FILE_NAME = "notify.json";

enum class Frame { state_object, state_array, seen };

using Level = json_record::Level<Frame>;
using json_record::NO_FIELD;
using json_record::SKIPPED_FIELD;

class StateHandler : public json_record::RecordHandler<StateHandler> {
 public:
  StateHandler(const std::vector<std::size_t>& lone_surrogate_strings, State& state)
      : RecordHandler(lone_surrogate_strings), state_(state) {}

  Expect expect() const {
    if (depth_ == 0) return done_ ? Expect::Fail : Expect::ArrayOrObject;
    const Level& level = top();
    if (level.frame == Frame::seen) return Expect::Integer;
    if (level.position == SKIPPED_FIELD) return Expect::Skip;
    switch (level.position) {
      case static_cast<unsigned>(StateField::last): return Expect::Integer;
      case static_cast<unsigned>(StateField::seen): return Expect::Array;
      case static_cast<unsigned>(StateField::device): return Expect::Text;
      default: return Expect::Fail;
    }
  }

  bool open(bool is_object) {
    if (depth_ == 0) return push(is_object ? Frame::state_object : Frame::state_array);
    return push(Frame::seen);  // the only other container slot
  }

  bool close() {
    const Level level = top();
    --depth_;
    switch (level.frame) {
      case Frame::state_object:
        done_ = true;
        return level.present == (1u << STATE_FIELDS) - 1;
      case Frame::state_array:
        done_ = true;
        return level.position == STATE_FIELDS;
      case Frame::seen: return true;
    }
    return false;
  }

  bool take_key(std::string_view key) {
    Level& level = top();
    unsigned field = NO_FIELD;
    if (key == "last") field = static_cast<unsigned>(StateField::last);
    if (key == "seen") field = static_cast<unsigned>(StateField::seen);
    if (key == "device") field = static_cast<unsigned>(StateField::device);
    if (field == NO_FIELD) {
      level.position = SKIPPED_FIELD;
      return true;
    }
    if (level.present & (1u << field)) return false;
    level.present |= 1u << field;
    level.position = field;
    return true;
  }

  bool take_integer(std::int64_t value) {
    if (top().frame == Frame::seen) {
      state_.seen.push_back(value);
    } else {
      state_.last = value;
    }
    return true;
  }

  bool take_text(std::string&& text) {
    state_.device = std::move(text);
    return true;
  }

  bool take_null() { return false; }

  void value_done() {
    if (depth_ == 0) return;
    Level& level = top();
    switch (level.frame) {
      case Frame::state_array: ++level.position; break;
      case Frame::state_object: level.position = NO_FIELD; break;
      case Frame::seen: break;
    }
  }

 private:
  Level& top() { return levels_[depth_ - 1]; }
  const Level& top() const { return levels_[depth_ - 1]; }

  bool push(Frame frame) {
    if (depth_ == levels_.size()) {
      shell::fatal("state reader: record nesting beyond its schema");
    }
    levels_[depth_++] = Level{frame, frame == Frame::state_object ? NO_FIELD : 0u, 0u};
    return true;
  }

  State& state_;
  std::array<Level, 2> levels_{};
  std::size_t depth_ = 0;
  bool done_ = false;
};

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
  if (!json_record::parse_record<StateHandler>(text, state)) return std::nullopt;
  return state;
}

std::string encode_state(const State& state) {
  std::string out = "{\"last\":" + std::to_string(state.last) + ",\"seen\":[";
  for (std::size_t i = 0; i < state.seen.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(state.seen[i]);
  }
  out += "],\"device\":";
  shell::append_json_string(out, state.device);
  out.push_back('}');
  return out;
}

LoadedState load_state_from(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) return {};
  std::error_code ignored;
  std::filesystem::create_directories(*app_data_dir, ignored);
  LoadedState loaded{State{}, *app_data_dir / STATE_FILE_NAME};
  // Only this program writes here and only one copy runs, so no save is under way now.
  shell::remove_stale_temporaries(*loaded.path);
  if (const auto bytes = shell::read_regular_file(*loaded.path, STATE_FILE_LIMIT)) {
    if (auto state = decode_state(bytes.value())) loaded.state = std::move(*state);
  }
  return loaded;
}

LoadedState load_state(const shell::ShellHandle& handle) {
  auto folder = handle.app_data_dir();
  if (!folder.ok()) return load_state_from(std::nullopt);
  return load_state_from(std::move(folder).value());
}

bool save_state(const State& state, const std::filesystem::path& path) {
  return shell::replace_file(path, encode_state(state), 0600).ok();
}

}  // namespace lumivaro
