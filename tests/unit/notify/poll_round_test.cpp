/*
 * Tests handle_feed, which picks the items of a Feed to show and updates State, and also tests
 * poll_headers. feed_of builds Feeds whose items carry only ids, and shown_ids collects the ids
 * handle_feed passes to its callback. The cases fix the rules. A stored last of zero records ids
 * without showing them. Otherwise an id is shown once per answer, and only if it is not yet in
 * seen. Last becomes the larger of the stored and answered values. seen is trimmed to its newest
 * 200 entries only when something is appended.
 */
#include <gtest/gtest.h>

#include <vector>

#include "notify/poll_round.h"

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
  // Id 3 is below last yet still shown: membership in seen decides, not the id's order.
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
  // Only a stored last of exactly zero holds back showing; a negative one still shows, and last
  // never moves down, as -7 and 4 show.
  for (const auto& c :
       std::vector<Case>{{0, 0, false, 0}, {0, 5, false, 5}, {-3, -7, true, -3}, {4, 9, true, 9}, {9, 4, true, 9}}) {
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
  // Appending 1000 gives 501 entries, and keeping the newest 200 leaves ids 301 to 499 followed by
  // 1000.
  EXPECT_EQ(shown_ids(state, feed_of(1, {1000})), (std::vector<std::int64_t>{1000}));
  ASSERT_EQ(state.seen.size(), 200u);
  EXPECT_EQ(state.seen.front(), 301);
  EXPECT_EQ(state.seen.back(), 1000);
}

// Without a session, the list holds only Accept and the app's agent string; an empty session value
// still adds a Cookie header with an empty lv_s.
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

}  // namespace
}  // namespace lumivaro
