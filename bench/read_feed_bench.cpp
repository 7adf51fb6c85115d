// read_feed against references on the same ~10 MiB answer, in interleaved rounds: Boost.JSON's
// DOM parse into a monotonic_resource, and Boost's push parser with a handler that keeps
// nothing (the floor for any reader built on that parser).
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notify/feed.h"

namespace {

// Well above what the DOM of the answer takes (under 24 MiB).
constexpr std::size_t DOM_ARENA_BYTES = 64u << 20;

std::string build_answer() {
  std::string body = "{\"last\":987654321,\"items\":[";
  const std::string title = "\\u0627\\u0637\\u0644\\u0627\\u0639 \\u062c\\u062f\\u06cc\\u062f";
  const std::string text = "لومیوا: a new lesson is waiting for you \\\"now\\\"\\n" + std::string(120, 'x');
  for (int i = 0;; ++i) {
    std::string item = "{\"id\":" + std::to_string(1'000'000 + i) + ",\"title\":\"" + title + "\",\"body\":\"" + text +
                       "\",\"url\":\"https://lumivaro.test/course/" + std::to_string(i) +
                       "\",\"meta\":{\"kind\":\"lesson\",\"tags\":[1,2,3,{\"deep\":[true,null,2.5]}]}},";
    if (body.size() + item.size() + 2 >= lumivaro::FEED_BODY_LIMIT - 1) break;
    body += item;
  }
  body.back() = ']';
  body += "}";
  return body;
}

struct EmptyHandler {
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  using ec = boost::json::error_code;
  using sv = boost::json::string_view;
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(std::size_t, ec&) { return true; }
  bool on_string_part(sv, std::size_t, ec&) { return true; }
  bool on_string(sv, std::size_t, ec&) { return true; }
  bool on_key_part(sv, std::size_t, ec&) { return true; }
  bool on_key(sv, std::size_t, ec&) { return true; }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(std::int64_t, sv, ec&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec&) { return true; }
  bool on_double(double, sv, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }
};

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "%s did not accept the benchmark answer\n", what);
  std::exit(1);
}

// run is timed; release, untimed, drops what run made, so that neither side's figure holds
// the freeing of its result.
struct Contender {
  const char* name;
  std::function<void()> run;
  std::function<void()> release;
  std::vector<double> seconds;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const std::string body = build_answer();
  std::size_t items = 0;
  std::vector<unsigned char> dom_arena(DOM_ARENA_BYTES, 1);

  std::optional<lumivaro::Feed> feed;
  std::optional<boost::json::monotonic_resource> resource;
  std::optional<boost::json::value> dom;
  const auto dom_parse = [&] {
    boost::json::error_code ec;
    dom.emplace(boost::json::parse(body, ec, &*resource));
    if (ec) give_up("boost::json::parse");
  };
  const auto dom_release = [&] {
    dom.reset();
    resource.reset();
  };

  std::array<Contender, 4> contenders{{
      {"read_feed",
       [&] {
         feed = lumivaro::read_feed(body);
         if (!feed) give_up("read_feed");
       },
       [&] {
         items = feed->items().size();
         feed.reset();
       },
       {}},
      // As a program parses one answer: the resource takes fresh memory for every document.
      {"DOM, monotonic",
       [&] {
         resource.emplace();
         dom_parse();
       },
       dom_release,
       {}},
      // The same, the resource starting in an arena kept across runs: no page faults of first
      // touch, which read_feed's reused heap does not pay either.
      {"DOM, monotonic, warm",
       [&] {
         resource.emplace(dom_arena.data(), dom_arena.size());
         dom_parse();
       },
       dom_release,
       {}},
      {"push parser, empty",
       [&] {
         // The options read_feed uses.
         boost::json::parse_options options;
         options.max_depth = 10'000;
         options.allow_invalid_utf8 = true;
         boost::json::basic_parser<EmptyHandler> parser(options);
         boost::json::error_code ec;
         const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
         if (ec || used != body.size()) give_up("the push parser");
       },
       [] {},
       {}},
  }};

  // One uncounted warm-up each, then rounds whose order rotates so that no contender always
  // runs first or after the same neighbour.
  for (auto& c : contenders) {
    c.run();
    c.release();
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(static_cast<std::size_t>(round) + k) % contenders.size()];
      const auto start = std::chrono::steady_clock::now();
      c.run();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      c.seconds.push_back(took.count());
      c.release();
    }
  }

  const double mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
  std::printf("answer: %zu bytes, %zu items, %d interleaved rounds\n", body.size(), items, rounds);
  std::printf("%-22s %10s %10s %10s\n", "", "median ms", "best ms", "MiB/s");
  for (const auto& c : contenders) {
    std::printf("%-22s %10.2f %10.2f %10.0f\n", c.name, median(c.seconds) * 1e3, best(c.seconds) * 1e3,
                mib / median(c.seconds));
  }
  struct Target {
    std::size_t reference;
    double at_most;
  };
  for (const Target target : {Target{1, 0.70}, Target{2, 0.70}, Target{3, 1.60}}) {
    const auto& reference = contenders[target.reference].seconds;
    const double by_median = median(contenders[0].seconds) / median(reference);
    const double by_best = best(contenders[0].seconds) / best(reference);
    std::printf("read_feed / %-22s %5.2f median, %5.2f best  (target at most %.2f: %s)\n",
                contenders[target.reference].name, by_median, by_best, target.at_most,
                by_median <= target.at_most ? "met" : "missed");
  }
  return 0;
}
