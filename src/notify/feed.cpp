#include "notify/feed.h"

#include <algorithm>
#include <cstring>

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

// Lays texts end to end in a block made large enough for all of them.
class TextWriter {
 public:
  TextWriter(char* block, std::size_t capacity) : block_(block), capacity_(capacity) {}

  std::string_view put(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > capacity_ - used_) shell::fatal("feed reader: texts larger than their block");
    char* at = block_ + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }
  void clear() { used_ = 0; }

 private:
  char* block_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Items are built in place at the end of the list, their texts in the writer's block; the
// sink holds both, so the handler reaches them through one pointer.
class FeedSink {
 public:
  FeedSink(char* text_block, std::size_t text_capacity, std::size_t item_capacity) : texts_(text_block, text_capacity) {
    items_.reserve(item_capacity);
  }

  std::int64_t last() const { return last_; }
  std::vector<Item> take_items() { return std::move(items_); }

  void restart() {
    last_ = 0;
    items_.clear();
    texts_.clear();
  }
  void begin_element(FeedSlot) { items_.emplace_back(); }
  void end_element(FeedSlot) {}

  void integer(FeedSlot slot, std::int64_t value) {
    if (slot == FeedSlot::last) {
      last_ = value;
    } else {
      items_.back().id = value;
    }
  }
  void text(FeedSlot slot, std::string_view text) {
    Item& item = items_.back();
    switch (slot) {
      case FeedSlot::title:
        item.title = texts_.put(text);
        break;
      case FeedSlot::body:
        item.body = texts_.put(text);
        break;
      case FeedSlot::url:
        item.url = texts_.put(text);
        break;
      default:
        shell::fatal("feed reader: a text for a field that holds none");
    }
  }
  void null(FeedSlot) { items_.back().url.reset(); }

 private:
  std::vector<Item> items_;
  TextWriter texts_;
  std::int64_t last_ = 0;
};

}  // namespace

Feed::Feed(std::int64_t last, std::span<const Item> items) : last_(last), items_(items.begin(), items.end()) {
  std::size_t size = 0;
  for (const Item& item : items) size += item.title.size() + item.body.size() + item.url.value_or("").size();
  texts_ = std::make_unique_for_overwrite<char[]>(size);
  TextWriter writer(texts_.get(), size);
  for (Item& item : items_) {
    item.title = writer.put(item.title);
    item.body = writer.put(item.body);
    if (item.url) item.url = writer.put(*item.url);
  }
}

Feed& Feed::operator=(const Feed& other) {
  if (this != &other) *this = Feed(other);
  return *this;
}

bool Feed::operator==(const Feed& other) const {
  return last_ == other.last_ && std::ranges::equal(items_, other.items_);
}

std::optional<Feed> read_feed(std::string_view body) {
  if (body.size() >= FEED_BODY_LIMIT) return std::nullopt;
  // Unescaping never lengthens a string, and the strings of a body do not overlap, so the
  // decoded texts fit in as many bytes as the body has.
  auto texts = std::make_unique_for_overwrite<char[]>(body.size());
  FeedSink sink(texts.get(), body.size(), body.size() / ITEM_BYTES_AT_LEAST);
  if (!json_record::read_record(body, FEED, sink)) return std::nullopt;
  return Feed(sink.last(), sink.take_items(), std::move(texts));
}

}  // namespace lumivaro
