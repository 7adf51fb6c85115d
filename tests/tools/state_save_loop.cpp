// Drives the real state writer for the kill test.
//   state_save_loop <folder>        checks <folder>/notify.json when there is one (exit 3 when it is not
//                                   a state the loop wrote), then saves ever-changing states there until killed
//   state_save_loop --check <file>  exit 0 when <file> holds exactly one of the states the loop writes
//   state_save_loop --load <folder> loads the state once, as the program does at start, and exits
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "notify/state.h"

namespace {

// State number n: its size swings so that writes of very different lengths replace each other.
lumivaro::State state_number(std::int64_t n) {
  lumivaro::State state;
  state.last = n;
  const std::int64_t count = (n * 37) % 201;
  for (std::int64_t i = 0; i < count; ++i) state.seen.push_back(n * 1000 + i);
  state.device = "device-" + std::to_string(n) + "-\"\\\n\x01-" + std::string(static_cast<std::size_t>(n % 97), 'x');
  return state;
}

int check(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << file << "\n";
    return 1;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const auto state = lumivaro::decode_state(bytes.str());
  if (!state) {
    std::cerr << "not a valid state: " << file << "\n";
    return 1;
  }
  if (!(*state == state_number(state->last))) {
    std::cerr << "a state the loop never wrote (torn write?): " << file << "\n";
    return 1;
  }
  return 0;
}

int save_forever(const char* folder) {
  // Checked here rather than by a process of its own, which would double the kill test's run time.
  const std::filesystem::path file = std::filesystem::path(folder) / "notify.json";
  if (std::filesystem::exists(file) && check(file.c_str()) != 0) return 3;
  lumivaro::LoadedState loaded = lumivaro::load_state_from(std::filesystem::path(folder));
  for (std::int64_t n = loaded.state.last + 1;; ++n) {
    if (!lumivaro::save_state(state_number(n), *loaded.path)) {
      std::cerr << "save failed\n";
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
    (void)lumivaro::load_state_from(std::filesystem::path(argv[2]));
    return 0;
  }
  if (argc == 2) return save_forever(argv[1]);
  std::cerr << "usage: state_save_loop <folder> | state_save_loop --check <file> | state_save_loop --load <folder>\n";
  return 2;
}
