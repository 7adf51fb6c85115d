// read_feed against Boost.JSON's own DOM parse of the same ~10 MiB answer.
#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "notify/feed.h"

namespace {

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

template <class F>
double best_seconds(int runs, F&& run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string body = build_answer();
  std::size_t items = 0;
  const double feed_s = best_seconds(7, [&] {
    const auto feed = lumivaro::read_feed(body);
    if (!feed) {
      std::fprintf(stderr, "the benchmark answer did not decode\n");
      std::exit(1);
    }
    items = feed->items.size();
  });
  const double dom_s = best_seconds(7, [&] {
    boost::json::error_code ec;
    const auto value = boost::json::parse(body, ec);
    if (ec) std::exit(1);
  });
  const double mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
  std::printf("answer: %zu bytes, %zu items\n", body.size(), items);
  std::printf("read_feed:          %8.2f ms  (%6.0f MiB/s)\n", feed_s * 1e3, mib / feed_s);
  std::printf("boost::json::parse: %8.2f ms  (%6.0f MiB/s)\n", dom_s * 1e3, mib / dom_s);
  std::printf("ratio read_feed / parse: %.2f\n", feed_s / dom_s);
  return 0;
}
