#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/cookie_jar.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const Clock::time_point T0 = Clock::time_point(1'700'000'000s);

StoredCookie cookie(std::string name, std::string value, std::string domain = "lumivaro.test",
                    Clock::time_point created = {}) {
  return {std::move(name), std::move(value), std::move(domain), "/", true, T0 + 24h, created};
}

struct Event {
  bool added;
  StoredCookie cookie;
  Clock::time_point at{};
};

std::vector<std::string> listed(const std::vector<StoredCookie>& cookies) {
  std::vector<std::string> out;
  for (const StoredCookie& c : cookies) out.push_back(c.name + "@" + c.domain + "=" + c.value);
  return out;
}

TEST(CookieJar, ReportedChangesWinOverTheLaggingStoreFileInCreationOrder) {
  // The store file as the previous run left it.
  const std::vector<StoredCookie> file = {cookie("lv_s", "old", "lumivaro.test", T0),
                                          cookie("lv_s", "wide", ".lumivaro.test", T0 + 1s)};
  struct Case {
    const char* name;
    std::vector<StoredCookie> file;
    std::vector<Event> events;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"only restored", file, {}, {"lv_s@lumivaro.test=old", "lv_s@.lumivaro.test=wide"}},
      {"no file yet", {}, {{true, cookie("a", "1"), T0 + 5s}}, {"a@lumivaro.test=1"}},
      {"overwritten with a new value",
       file,
       {{false, cookie("lv_s", "old")}, {true, cookie("lv_s", "new"), T0 + 5s}},
       {"lv_s@.lumivaro.test=wide", "lv_s@lumivaro.test=new"}},
      {"set again with its value keeps its age",
       file,
       {{false, cookie("lv_s", "old")}, {true, cookie("lv_s", "old"), T0 + 5s}},
       {"lv_s@lumivaro.test=old", "lv_s@.lumivaro.test=wide"}},
      {"removed while the file still has it", file, {{false, cookie("lv_s", "old")}}, {"lv_s@.lumivaro.test=wide"}},
      {"removed and set again",
       file,
       {{false, cookie("lv_s", "old")}, {true, cookie("lv_s", "back"), T0 + 5s}},
       {"lv_s@.lumivaro.test=wide", "lv_s@lumivaro.test=back"}},
      {"set and removed in this run after the file got it",
       {cookie("a", "1", "lumivaro.test", T0 + 5s)},
       {{true, cookie("a", "1"), T0 + 5s}, {false, cookie("a", "1")}},
       {}},
      {"the file caught up: its date is the engine's",
       {cookie("b", "2", "lumivaro.test", T0 + 4s), cookie("a", "1", "lumivaro.test", T0 + 6s)},
       {{true, cookie("b", "2"), T0 + 5s}, {true, cookie("a", "1"), T0 + 7s}},
       {"b@lumivaro.test=2", "a@lumivaro.test=1"}},
      {"a reported cookie set again with its value keeps its place",
       {},
       {{true, cookie("a", "1"), T0 + 1s},
        {true, cookie("b", "2"), T0 + 2s},
        {false, cookie("a", "1")},
        {true, cookie("a", "1"), T0 + 3s}},
       {"a@lumivaro.test=1", "b@lumivaro.test=2"}},
      {"a reported cookie set again with a new value moves last",
       {},
       {{true, cookie("a", "1"), T0 + 1s}, {true, cookie("b", "2"), T0 + 2s}, {true, cookie("a", "9"), T0 + 3s}},
       {"b@lumivaro.test=2", "a@lumivaro.test=9"}},
  };
  for (const Case& c : cases) {
    CookieJar jar;
    for (const Event& event : c.events) {
      if (event.added) {
        jar.added(event.cookie, event.at);
      } else {
        jar.removed(event.cookie);
      }
    }
    EXPECT_EQ(listed(jar.cookies(c.file)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace shell
