#pragma once
// The poller's record kept across runs, and its file notify.json.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivaro {

struct State {
  std::int64_t last = 0;
  std::vector<std::int64_t> seen;  // oldest first
  std::string device;

  bool operator==(const State&) const = default;
};

inline constexpr std::size_t SEEN_LIMIT = 200;

// A real state file holds a few KiB; a longer one is read as unreadable.
inline constexpr std::size_t STATE_FILE_LIMIT = std::size_t{4} * 1024 * 1024;

// Appends, then drops the oldest ids beyond SEEN_LIMIT. A longer list read from the file
// is left whole until this is called.
void record_seen(State& state, std::int64_t id);

std::optional<State> decode_state(std::string_view text);
std::string encode_state(const State& state);

struct LoadedState {
  State state;
  std::optional<std::filesystem::path> path;  // none: the state is never saved
};

// Never fails: any problem with the folder or the file gives the empty state, and so does a
// file that is not a regular one (a link, a FIFO, a folder) or is over STATE_FILE_LIMIT.
LoadedState load_state_from(const std::optional<std::filesystem::path>& app_data_dir);

// Replaces the file atomically: a reader sees the old or the new state, never a torn one.
bool save_state(const State& state, const std::filesystem::path& path);

}  // namespace lumivaro
