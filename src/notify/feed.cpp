#include "notify/feed.h"

#include "notify/json_record.h"
#include "shell/fatal.h"

namespace lumivaro {
namespace {

using json_record::Kind;
using json_record::Presence;

enum class FeedSlot { last, items, id, title, body, url };

using Field = json_record::Field<FeedSlot>;
using Record = json_record::Record<FeedSlot>;

constexpr Field ITEM_FIELDS[] = {
    {"id", FeedSlot::id, Kind::integer, Presence::required},
    {"title", FeedSlot::title, Kind::text, Presence::defaulted},
    {"body", FeedSlot::body, Kind::text, Presence::defaulted},
    {"url", FeedSlot::url, Kind::text, Presence::defaulted, true},
};
// url cannot be left out of the array form, and so neither can title and body before it.
constexpr Record ITEM{ITEM_FIELDS, 4};

constexpr Field FEED_FIELDS[] = {
    {"last", FeedSlot::last, Kind::integer, Presence::required},
    {"items", FeedSlot::items, Kind::records, Presence::defaulted, false, &ITEM},
};
constexpr Record FEED{FEED_FIELDS, 1};

// A guess on the short side of a real item (id, title, text and address, with keys), so
// that the list is seldom grown and never reserved larger than the body itself.
constexpr std::size_t ITEM_BYTES_AT_LEAST = 128;

// Items are built in place at the end of the list.
class FeedSink {
 public:
  explicit FeedSink(Feed& feed) : feed_(feed) {}

  void restart() {
    feed_.last = 0;
    feed_.items.clear();
  }
  void begin_element(FeedSlot) { feed_.items.emplace_back(); }
  void end_element(FeedSlot) {}

  void integer(FeedSlot slot, std::int64_t value) {
    if (slot == FeedSlot::last) {
      feed_.last = value;
    } else {
      feed_.items.back().id = value;
    }
  }
  std::string& text(FeedSlot slot) {
    Item& item = feed_.items.back();
    switch (slot) {
      case FeedSlot::title: return item.title;
      case FeedSlot::body: return item.body;
      case FeedSlot::url: return item.url.emplace();
      default: shell::fatal("feed reader: a text for a field that holds none");
    }
  }
  void null(FeedSlot) { feed_.items.back().url.reset(); }

 private:
  Feed& feed_;
};

}  // namespace

std::optional<Feed> read_feed(std::string_view body) {
  if (body.size() >= FEED_BODY_LIMIT) return std::nullopt;
  Feed feed;
  feed.items.reserve(body.size() / ITEM_BYTES_AT_LEAST);
  FeedSink sink(feed);
  if (!json_record::read_record(body, FEED, sink)) return std::nullopt;
  return feed;
}

}  // namespace lumivaro
