#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "main/site.h"
#include "notify/poll_request.h"
#include "notify/poller.h"
#include "notify/reply_channel.h"
#include "notify/session_cookie.h"

namespace lumivaro {
namespace {

Feed feed_of(std::int64_t last, std::vector<std::int64_t> ids) {
  std::vector<Item> items;
  for (auto id : ids) items.push_back(Item{id, "t", "", std::nullopt});
  return Feed(last, items);
}

std::vector<std::int64_t> shown_ids(State& state, const Feed& feed) {
  std::vector<std::int64_t> shown;
  handle_feed(state, feed, [&](const Item& item) { shown.push_back(item.id); });
  return shown;
}

TEST(HandleFeed, AFreshInstallationRecordsWithoutShowingAndTheNextAnswerShowsOnlyNewIds) {
  State state;
  EXPECT_TRUE(shown_ids(state, feed_of(10, {8, 9, 10})).empty());
  EXPECT_EQ(state.last, 10);
  EXPECT_EQ(state.seen, (std::vector<std::int64_t>{8, 9, 10}));
  EXPECT_EQ(shown_ids(state, feed_of(12, {10, 11, 3})), (std::vector<std::int64_t>{11, 3}));
  EXPECT_EQ(state.last, 12);
}

TEST(HandleFeed, TheShowMarkIsTheStoredLastBeforeTheAnswer) {
  struct Case {
    std::int64_t stored_last;
    std::int64_t answer_last;
    bool shows;
    std::int64_t last_after;
  };
  for (const auto& c : std::vector<Case>{{0, 0, false, 0}, {0, 5, false, 5}, {-3, -7, true, -3}, {4, 9, true, 9},
                                         {9, 4, true, 9}}) {
    State state;
    state.last = c.stored_last;
    EXPECT_EQ(!shown_ids(state, feed_of(c.answer_last, {1})).empty(), c.shows) << c.stored_last;
    EXPECT_EQ(state.last, c.last_after);
  }
}

TEST(HandleFeed, ADuplicateIdInOneAnswerIsShownOnce) {
  State state;
  state.last = 1;
  EXPECT_EQ(shown_ids(state, feed_of(2, {5, 5, 6, 5})), (std::vector<std::int64_t>{5, 6}));
  EXPECT_EQ(state.seen, (std::vector<std::int64_t>{5, 6}));
}

TEST(HandleFeed, ALongSeenListIsTrimmedToTheNewestAtTheFirstAppend) {
  State state;
  state.last = 1;
  for (std::int64_t id = 0; id < 500; ++id) state.seen.push_back(id);
  EXPECT_TRUE(shown_ids(state, feed_of(1, {10, 499})).empty());
  EXPECT_EQ(state.seen.size(), 500u);  // nothing new: untouched
  EXPECT_EQ(shown_ids(state, feed_of(1, {1000})), (std::vector<std::int64_t>{1000}));
  ASSERT_EQ(state.seen.size(), 200u);
  EXPECT_EQ(state.seen.front(), 301);
  EXPECT_EQ(state.seen.back(), 1000);
}

TEST(PollRequest, TheDeviceIsSentAsAQueryValue) {
  const std::string base = HOME_URL + "api/notifications/pending?since=";
  struct Case {
    std::int64_t last;
    std::string device;
    std::string address;
  };
  const std::vector<Case> cases = {
      {-42, "0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b", base + "-42&device=0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b"},
      {7, "a b", base + "7&device=a%20b"},
      {7, "line\r\nHost: x", base + "7&device=line%0D%0AHost%3A%20x"},
      {7, "a&since=9#top", base + "7&device=a%26since%3D9%23top"},
      {7, "x+y/z?%", base + "7&device=x%2By%2Fz%3F%25"},
      {7, "Az09-._~", base + "7&device=Az09-._~"},
      {7, "\xC3\xA9", base + "7&device=%C3%A9"},
      {7, std::string("a\0b", 3), base + "7&device=a%00b"},
      {0, "", base + "0&device="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pending_notifications_url(c.last, c.device), c.address) << c.device;
  }
}

TEST(PollRequest, Headers) {
  const auto without = poll_headers(std::nullopt);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0].name, "Accept");
  EXPECT_EQ(without[0].value, "application/json");
  EXPECT_EQ(without[1].value, "LumivaroApp/2.3 (Windows)");
  const auto with = poll_headers(std::string(""));
  ASSERT_EQ(with.size(), 3u);
  EXPECT_EQ(with[2].name, "Cookie");
  EXPECT_EQ(with[2].value, "lv_s=");
}

TEST(PollRequest, HeaderValuesThatCouldSplitALineAreRefused) {
  EXPECT_TRUE(is_safe_header_value("lv_s=abc; x"));
  EXPECT_FALSE(is_safe_header_value("lv_s=a\r\nX-Evil: 1"));
  EXPECT_FALSE(is_safe_header_value("lv_s=a\n"));
  EXPECT_FALSE(is_safe_header_value(std::string("lv_s=a\0b", 8)));
  PollAgent agent;
  EXPECT_FALSE(agent.get("https://127.0.0.1:9/", {{"Cookie", "lv_s=a\r\nHost: x"}}));
}

TEST(SessionCookie, TheLastCookieNamedExactlyLvSWins) {
  using Cookies = std::vector<shell::Cookie>;
  EXPECT_EQ(choose_session_cookie(Cookies{}), std::nullopt);
  EXPECT_EQ(choose_session_cookie(Cookies{{"other", "1"}, {"LV_S", "2"}, {"lv_s ", "3"}, {"xlv_s", "4"}}),
            std::nullopt);
  EXPECT_EQ(choose_session_cookie(Cookies{{"lv_s", "first"}, {"a", "b"}, {"lv_s", "second"}}), "second");
  EXPECT_EQ(choose_session_cookie(Cookies{{"lv_s", ""}}), std::optional<std::string>(""));
}

TEST(CookieReplyChannel, AValueArrivesAClosedChannelEndsTheWaitAtOnceALateAnswerIsLost) {
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };
  {
    CookieReplyChannel channel;
    { on_cookies_received(channel.sender(), std::vector<shell::Cookie>{{"lv_s", "v"}}); }
    EXPECT_EQ(channel.receive_until(deadline()), "v");
  }
  {
    CookieReplyChannel channel;
    const auto started = std::chrono::steady_clock::now();
    std::thread([sender = channel.sender()] { (void)sender; }).join();  // dropped without a message
    EXPECT_EQ(channel.receive_until(deadline()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  {
    CookieReplyChannel channel;
    auto sender = channel.sender();
    EXPECT_EQ(channel.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), std::nullopt);
    sender.send("late");  // must not block or fail
  }
  {
    CookieReplyChannel channel;
    on_cookies_received(channel.sender(), std::nullopt);
    EXPECT_EQ(channel.receive_until(deadline()), std::nullopt);
  }
}

}  // namespace
}  // namespace lumivaro
