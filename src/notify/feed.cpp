#include "notify/feed.h"

#include <array>
#include <cstdlib>

#include "notify/json_record.h"
#include "shell/fatal.h"

namespace lumivaro {
namespace {

using json_record::Expect;

// The slots of the answer's records; the numbers of a record's fields are also their
// positions in its array form.
enum class FeedField : unsigned { last = 0, items = 1 };
enum class ItemField : unsigned { id = 0, title = 1, body = 2, url = 3 };
inline constexpr unsigned FEED_FIELDS = 2;
inline constexpr unsigned ITEM_FIELDS = 4;

enum class Frame { feed_object, feed_array, items, item_object, item_array };

using Level = json_record::Level<Frame>;
using json_record::NO_FIELD;
using json_record::SKIPPED_FIELD;

class FeedHandler : public json_record::RecordHandler<FeedHandler> {
 public:
  FeedHandler(const std::vector<std::size_t>& lone_surrogate_strings, Feed& feed)
      : RecordHandler(lone_surrogate_strings), feed_(feed) {}

  Expect expect() const {
    if (depth_ == 0) return done_ ? Expect::Fail : Expect::ArrayOrObject;
    const Level& level = top();
    switch (level.frame) {
      case Frame::items: return Expect::ArrayOrObject;
      case Frame::feed_object:
      case Frame::item_object:
        if (level.position == SKIPPED_FIELD) return Expect::Skip;
        break;
      case Frame::feed_array:
      case Frame::item_array: break;
    }
    const bool feed_level = level.frame == Frame::feed_object || level.frame == Frame::feed_array;
    if (feed_level) {
      switch (level.position) {
        case static_cast<unsigned>(FeedField::last): return Expect::Integer;
        case static_cast<unsigned>(FeedField::items): return Expect::Array;
        default: return Expect::Fail;
      }
    }
    switch (level.position) {
      case static_cast<unsigned>(ItemField::id): return Expect::Integer;
      case static_cast<unsigned>(ItemField::title):
      case static_cast<unsigned>(ItemField::body): return Expect::Text;
      case static_cast<unsigned>(ItemField::url): return Expect::NullableText;
      default: return Expect::Fail;
    }
  }

  bool open(bool is_object) {
    if (depth_ == 0) return push(is_object ? Frame::feed_object : Frame::feed_array);
    if (top().frame == Frame::items) {
      item_ = Item{};
      return push(is_object ? Frame::item_object : Frame::item_array);
    }
    // The only other container slot is the items array.
    return push(Frame::items);
  }

  bool close() {
    const Level level = top();
    --depth_;
    switch (level.frame) {
      case Frame::feed_object:
        if (!(level.present & bit(FeedField::last))) return false;
        done_ = true;
        return true;
      case Frame::feed_array:
        if (level.position < 1) return false;
        done_ = true;
        return true;
      case Frame::items: return true;
      case Frame::item_object:
        if (!(level.present & bit(ItemField::id))) return false;
        feed_.items.push_back(std::move(item_));
        return true;
      case Frame::item_array:
        if (level.position != ITEM_FIELDS) return false;
        feed_.items.push_back(std::move(item_));
        return true;
    }
    return false;
  }

  bool take_key(std::string_view key) {
    Level& level = top();
    const unsigned field = level.frame == Frame::feed_object ? feed_field(key) : item_field(key);
    if (field == NO_FIELD) {
      level.position = SKIPPED_FIELD;
      return true;
    }
    if (level.present & (1u << field)) return false;
    level.present |= 1u << field;
    level.position = field;
    return true;
  }

  bool take_integer(std::int64_t value) {
    const Level& level = top();
    if (level.frame == Frame::feed_object || level.frame == Frame::feed_array) {
      feed_.last = value;
    } else {
      item_.id = value;
    }
    return true;
  }

  bool take_text(std::string&& text) {
    switch (static_cast<ItemField>(top().position)) {
      case ItemField::title: item_.title = std::move(text); break;
      case ItemField::body: item_.body = std::move(text); break;
      case ItemField::url: item_.url = std::move(text); break;
      case ItemField::id: return false;
    }
    return true;
  }

  bool take_null() {
    item_.url.reset();
    return true;
  }

  void value_done() {
    if (depth_ == 0) return;
    Level& level = top();
    switch (level.frame) {
      case Frame::feed_array:
      case Frame::item_array: ++level.position; break;
      case Frame::feed_object:
      case Frame::item_object: level.position = NO_FIELD; break;
      case Frame::items: break;
    }
  }

 private:
  static constexpr unsigned bit(FeedField f) { return 1u << static_cast<unsigned>(f); }
  static constexpr unsigned bit(ItemField f) { return 1u << static_cast<unsigned>(f); }

  static unsigned feed_field(std::string_view key) {
    if (key == "last") return static_cast<unsigned>(FeedField::last);
    if (key == "items") return static_cast<unsigned>(FeedField::items);
    return NO_FIELD;
  }
  static unsigned item_field(std::string_view key) {
    if (key == "id") return static_cast<unsigned>(ItemField::id);
    if (key == "title") return static_cast<unsigned>(ItemField::title);
    if (key == "body") return static_cast<unsigned>(ItemField::body);
    if (key == "url") return static_cast<unsigned>(ItemField::url);
    return NO_FIELD;
  }

  Level& top() { return levels_[depth_ - 1]; }
  const Level& top() const { return levels_[depth_ - 1]; }

  bool push(Frame frame) {
    if (depth_ == levels_.size()) {
      // Record nesting is fixed (feed, items, item); anything deeper is skipped.
      shell::fatal("feed reader: record nesting beyond its schema");
    }
    levels_[depth_++] = Level{frame, frame == Frame::feed_object || frame == Frame::item_object ? NO_FIELD : 0u, 0u};
    return true;
  }

  Feed& feed_;
  Item item_;
  std::array<Level, 3> levels_{};
  std::size_t depth_ = 0;
  bool done_ = false;
};

}  // namespace

std::optional<Feed> read_feed(std::string_view body) {
  if (body.size() >= FEED_BODY_LIMIT) return std::nullopt;
  Feed feed;
  if (!json_record::parse_record<FeedHandler>(body, feed)) return std::nullopt;
  return feed;
}

}  // namespace lumivaro
