#include "notify/state.h"

#include <array>
#include <system_error>

#include "notify/json_record.h"
#include "shell/fatal.h"
#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/json_text.h"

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
  void text(StateSlot, std::string_view text) { state_.device.assign(text); }

 private:
  State& state_;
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

bool save_state(const State& state, const std::filesystem::path& path) {
  return shell::replace_file(path, encode_state(state), 0600).ok();
}

}  // namespace lumivaro
