/*
 * Covers decode_state and encode_state for the notify.json text, how record_seen trims, and how
 * load_state_from and save_state handle files in a fresh temporary folder per test. Decode accepts
 * an object with exactly one each of last, seen and device, or a three-element array. Both numbers
 * must be int64 integers, seen must be a flat integer array, and device must be valid UTF-8.
 * encode_state writes a compact object in field order that must round-trip. A missing or invalid
 * file gives an empty State with its path still set, and saves are owner-only. Saves leave no
 * temporaries, and only a regular file within STATE_FILE_LIMIT is read.
 */
#include "notify/state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <thread>

namespace lumivaro {
namespace {

namespace fs = std::filesystem;

// A file text that decode_state must read, with the State it must equal.
struct Accepted {
  const char* name;
  std::string text;
  State expected;
};

void PrintTo(const Accepted& c, std::ostream* out) { *out << c.name; }

class StateAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(StateAccepted, Decodes) {
  const auto state = decode_state(GetParam().text);
  ASSERT_TRUE(state.has_value()) << GetParam().text;
  EXPECT_EQ(*state, GetParam().expected);
}

// Keys may come in any order or be spelled with escapes, and unknown keys are skipped with their
// values. Repeated ids in seen are kept as they are, and escapes in device decode to raw bytes,
// control bytes included.
INSTANTIATE_TEST_SUITE_P(
    Files, StateAccepted,
    testing::Values(
        Accepted{"as_written", R"({"last":5,"seen":[1,2],"device":"abc"})", {5, {1, 2}, "abc"}},
        Accepted{"array_form", R"([5,[1,2],"abc"])", {5, {1, 2}, "abc"}},
        Accepted{"keys_reordered_extra_object",
                 R"({"device":"d","x":{"seen":[1],"a":[{}]},"seen":[],"last":-1})",
                 {-1, {}, "d"}},
        Accepted{"empty_device", R"({"last":0,"seen":[],"device":""})", {0, {}, ""}},
        Accepted{"int64_min", R"([-9223372036854775808,[9223372036854775807],""])", {INT64_MIN, {INT64_MAX}, ""}},
        Accepted{"repeated_ids", "[1,[3,3,3],\"\"]", {1, {3, 3, 3}, ""}},
        Accepted{"white_space", " \r\n\t[1, [ ], \"\" ]\n", {1, {}, ""}},
        Accepted{"escaped_device", R"([1,[],"a\"b\\c\u0001\u00e9"])", {1, {}, "a\"b\\c\x01\xc3\xa9"}},
        Accepted{"keys_spelled_with_escapes", R"({"l\u0061st":1,"se\u0065n":[2],"\u0064evice":"d"})", {1, {2}, "d"}},
        Accepted{"skipped_lone_surrogate_after_seen",
                 R"({"seen":[1,2],"device":"d","x":"\udc00","last":3})",
                 {3, {1, 2}, "d"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A text that decode_state must refuse entirely.
struct Rejected {
  const char* name;
  std::string text;
};

void PrintTo(const Rejected& c, std::ostream* out) { *out << c.name; }

class StateRejected : public testing::TestWithParam<Rejected> {};

TEST_P(StateRejected, Fails) { EXPECT_FALSE(decode_state(GetParam().text).has_value()) << GetParam().text; }

// Refused inputs: a repeated or missing field; arrays not of length three; last or seen entries
// that are not plain int64 integers; nested or null entries in seen; a device that is not a string
// or not valid UTF-8 after unescaping, even beside a skipped lone surrogate; keys differing in
// case; and anything before or after the value.
INSTANTIATE_TEST_SUITE_P(
    Files, StateRejected,
    testing::Values(
        Rejected{"empty", ""}, Rejected{"null", "null"},
        Rejected{"seen_twice", R"({"last":5,"seen":[1],"seen":[1],"device":"a"})"},
        Rejected{"missing_device", R"({"last":5,"seen":[]})"}, Rejected{"missing_last", R"({"seen":[],"device":""})"},
        Rejected{"array_of_two", R"([5,[]])"}, Rejected{"array_of_four", R"([5,[],"a",1])"},
        Rejected{"last_fraction", R"([5.0,[],""])"}, Rejected{"last_exponent", R"([5e0,[],""])"},
        Rejected{"last_quoted", R"(["5",[],""])"}, Rejected{"last_minus_zero", R"([-0,[],""])"},
        Rejected{"last_null", R"([null,[],""])"}, Rejected{"last_out_of_range", R"([-9223372036854775809,[],""])"},
        Rejected{"seen_null", R"([5,null,""])"}, Rejected{"seen_object", R"([5,{},""])"},
        Rejected{"seen_element_null", R"([5,[1,null],""])"}, Rejected{"seen_element_fraction", R"([5,[1.5],""])"},
        Rejected{"seen_nested", R"([5,[[1]],""])"}, Rejected{"device_null", R"([5,[],null])"},
        Rejected{"device_number", R"([5,[],7])"}, Rejected{"device_bad_utf8", "[5,[],\"\xc3\"]"},
        Rejected{"device_lone_surrogate", R"([5,[],"\udbff"])"},
        Rejected{"device_lone_surrogate_beside_skipped_one", R"({"x":"\ud800","last":5,"seen":[],"device":"\udbff"})"},
        Rejected{"byte_order_mark", "\xef\xbb\xbf[5,[],\"\"]"},
        Rejected{"trailing_bytes", R"({"last":5,"seen":[],"device":""},)"},
        Rejected{"key_case", R"({"Last":5,"seen":[],"device":""})"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The default State encodes as last 0, an empty seen and an empty device; INT64_MIN is written out
// in full.
TEST(EncodeState, CompactObjectInFieldOrder) {
  EXPECT_EQ(encode_state(State{}), R"({"last":0,"seen":[],"device":""})");
  EXPECT_EQ(encode_state(State{-5, {1, -2, INT64_MIN}, "ab"}),
            R"({"last":-5,"seen":[1,-2,-9223372036854775808],"device":"ab"})");
}

TEST(EncodeState, EscapesOnlyQuoteBackslashAndControls) {
  const State state{1, {}, std::string("q\"b\\/\b\t\n\f\r\x01\x1f\x7f é😀")};
  EXPECT_EQ(encode_state(state),
            "{\"last\":1,\"seen\":[],\"device\":\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é😀\"}");
  const auto back = decode_state(encode_state(state));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, state);
}

// All 32 control bytes, NUL included, must survive an encode and decode unchanged, next to both
// int64 extremes.
TEST(EncodeState, EveryControlCharacterRoundTrips) {
  State state{INT64_MAX, {INT64_MIN, 0, 7}, {}};
  for (int c = 0; c < 0x20; ++c) state.device.push_back(static_cast<char>(c));
  const auto back = decode_state(encode_state(state));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, state);
}

// 500 ids survive an encode and decode untouched, because trimming happens only when record_seen
// appends.
TEST(RecordSeen, TrimsToTheNewestOnlyOnAppend) {
  State state;
  state.seen.resize(500);
  std::iota(state.seen.begin(), state.seen.end(), 0);
  const auto loaded = decode_state(encode_state(state));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->seen.size(), 500u);  // read whole, kept whole

  State trimmed = *loaded;
  // The append makes 501 ids, and the newest SEEN_LIMIT are kept, which front 301 fixes at 200.
  // The list is then 301 to 499 and then 1000, with 499 at index 198.
  record_seen(trimmed, 1000);
  ASSERT_EQ(trimmed.seen.size(), SEEN_LIMIT);
  EXPECT_EQ(trimmed.seen.front(), 301);
  EXPECT_EQ(trimmed.seen[198], 499);
  EXPECT_EQ(trimmed.seen.back(), 1000);

  State small;
  // record_seen does not drop duplicates: three appends of 9 leave three entries.
  for (int i = 0; i < 3; ++i) record_seen(small, 9);
  EXPECT_EQ(small.seen, (std::vector<std::int64_t>{9, 9, 9}));
}

class StateFile : public testing::Test {
 protected:
  // mkdtemp gives each test its own empty folder, which TearDown removes with everything in it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumivaro-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_file(const fs::path& path) {
    std::ostringstream out;
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
  }
  // Returns bare file names, so tests can compare folder contents without the root prefix.
  std::vector<fs::path> entries(const fs::path& folder) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
    return found;
  }

  fs::path root_;
};

// With no folder, load gives an empty State and no path to save to.
TEST_F(StateFile, NoFolderMeansNoPath) {
  const LoadedState loaded = load_state_from(std::nullopt);
  EXPECT_EQ(loaded.state, State{});
  EXPECT_FALSE(loaded.path.has_value());
}

// Loading creates the folder, missing parent included, and names the state file notify.json inside
// it.
TEST_F(StateFile, MissingFileCreatesFolderAndGivesEmptyState) {
  const fs::path folder = root_ / "a" / "top.lumivaro.app";
  const LoadedState loaded = load_state_from(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(loaded.state, State{});
  ASSERT_TRUE(loaded.path.has_value());
  EXPECT_EQ(*loaded.path, folder / "notify.json");
}

// A repeated seen key makes the whole text invalid, so none of its values are used, and the file
// is neither rewritten nor removed.
TEST_F(StateFile, InvalidFileGivesEmptyStateAndIsLeftAlone) {
  const std::string partly_valid = R"({"last":5,"seen":[1],"device":"abc","seen":[]})";
  write_file(root_ / "notify.json", partly_valid);
  const LoadedState loaded = load_state_from(root_);
  EXPECT_EQ(loaded.state, State{});
  EXPECT_EQ(loaded.path, root_ / "notify.json");
  EXPECT_EQ(read_file(root_ / "notify.json"), partly_valid);
}

TEST_F(StateFile, SavedStateLoadsBackPrivateAndAlone) {
  const State state{77, {5, 6}, "dev\"ice"};
  ASSERT_TRUE(save_state(state, root_ / "notify.json"));
  EXPECT_EQ(read_file(root_ / "notify.json"), R"({"last":77,"seen":[5,6],"device":"dev\"ice"})");
  EXPECT_EQ(load_state_from(root_).state, state);

  // Replacing an existing file leaves no temporary behind.
  ASSERT_TRUE(save_state(State{78, {}, "x"}, root_ / "notify.json"));
  EXPECT_EQ(load_state_from(root_).state, (State{78, {}, "x"}));
  EXPECT_EQ(entries(root_), std::vector<fs::path>{"notify.json"});

  // The saved file's permission bits must be owner read and write only.
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "notify.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Load removes the leftover notify.json.tmp- file but keeps other.json, and the partial content
// never replaces the saved state.
TEST_F(StateFile, LoadRemovesTemporariesOfInterruptedSaves) {
  ASSERT_TRUE(save_state(State{3, {}, "d"}, root_ / "notify.json"));
  write_file(root_ / "notify.json.tmp-123-0-456", R"({"last":9,)");
  write_file(root_ / "other.json", "{}");
  EXPECT_EQ(load_state_from(root_).state, (State{3, {}, "d"}));
  auto left = entries(root_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"notify.json", "other.json"}));
}

// When the folder path is a regular file, load still reports the would-be path with an empty
// State, and saving to that path fails.
TEST_F(StateFile, FolderThatIsAFile) {
  write_file(root_ / "blocked", "not a folder");
  const LoadedState loaded = load_state_from(root_ / "blocked");
  EXPECT_EQ(loaded.state, State{});
  ASSERT_TRUE(loaded.path.has_value());
  EXPECT_FALSE(save_state(State{1, {}, ""}, *loaded.path));
}

// A folder in place of the file makes load give an empty State and the save fail, and the failed
// save must not leave its temporary behind.
TEST_F(StateFile, StatePathThatIsAFolder) {
  fs::create_directory(root_ / "notify.json");
  EXPECT_EQ(load_state_from(root_).state, State{});
  EXPECT_FALSE(save_state(State{1, {}, ""}, root_ / "notify.json"));
  EXPECT_EQ(entries(root_), std::vector<fs::path>{"notify.json"});  // temporary removed
}

// Each case puts something other than a plain small file at notify.json; only a real file of at
// most STATE_FILE_LIMIT bytes is decoded.
TEST_F(StateFile, OnlyARegularFileWithinTheBoundIsRead) {
  const std::string valid = R"({"last":5,"seen":[1],"device":"d"})";
  const State stored{5, {1}, "d"};
  // Pads the valid text with trailing spaces to an exact size, which decode accepts because white
  // space may follow the value.
  const auto padded = [&](std::size_t size) { return valid + std::string(size - valid.size(), ' '); };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    State expected;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, State{}},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, State{}},
      {"a link to a valid state file",
       [&](const fs::path& p) {
         // The link target holds a valid state, so the expected empty State shows that load does
         // not read through the link.
         write_file(p.parent_path() / "elsewhere.json", valid);
         fs::create_symlink(p.parent_path() / "elsewhere.json", p);
       },
       State{}},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, State{}},
      {"a valid state padded past the bound", [&](const fs::path& p) { write_file(p, padded(STATE_FILE_LIMIT + 1)); },
       State{}},
      {"a valid state padded to the bound", [&](const fs::path& p) { write_file(p, padded(STATE_FILE_LIMIT)); },
       stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root_ / "case";
    // Each case starts from an empty folder, so entries left by an earlier case cannot affect it.
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path path = folder / "notify.json";
    c.make(path);

    // A read that blocks is let go after a while, so that it fails here instead of hanging.
    std::atomic<bool> loaded_flag{false};
    // Waits up to 100 × 50 ms (5 s) for load to return; if a FIFO is still there, opening and
    // closing a write end lets a reader blocked on it see end of file.
    std::thread release([&] {
      for (int i = 0; i < 100 && !loaded_flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!loaded_flag && fs::is_fifo(fs::symlink_status(path))) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
    });
    const auto started = std::chrono::steady_clock::now();
    const LoadedState loaded = load_state_from(folder);
    const auto took = std::chrono::steady_clock::now() - started;
    loaded_flag = true;
    release.join();

    EXPECT_EQ(loaded.state, c.expected);
    EXPECT_EQ(loaded.path, path);
    // Load must finish within 2 s, well before the release thread's 5 s fallback, so a FIFO case
    // that needed that fallback still fails.
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace lumivaro
