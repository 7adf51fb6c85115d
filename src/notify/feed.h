#pragma once
// The pending-notifications answer: one Feed of Items, decoded all or nothing.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumivaro {

// One pending notification. Its texts are views into the Feed that holds it: whatever must
// outlive the Feed is copied out (std::string(item.title)).
struct Item {
  std::int64_t id = 0;
  std::string_view title;
  std::string_view body;
  std::optional<std::string_view> url;

  bool operator==(const Item&) const = default;
};

// The whole answer. A Feed owns its items' texts in one block of its own, which keeps its
// address when the Feed moves; items are handed out only as const, so none can be moved out
// or pointed elsewhere, and a copy of a Feed copies the texts it points to.
class Feed {
 public:
  Feed() = default;
  // Copies the items' texts, so they need to live only until the Feed is made.
  Feed(std::int64_t last, std::span<const Item> items);
  Feed(std::int64_t last, std::initializer_list<Item> items) : Feed(last, std::span<const Item>(items)) {}

  Feed(const Feed& other) : Feed(other.last_, other.items_) {}
  Feed& operator=(const Feed& other);
  Feed(Feed&&) noexcept = default;
  Feed& operator=(Feed&&) noexcept = default;

  std::int64_t last() const { return last_; }
  std::span<const Item> items() const { return items_; }

  bool operator==(const Feed& other) const;

 private:
  friend std::optional<Feed> read_feed(std::string_view body);
  Feed(std::int64_t last, std::vector<Item> items, std::unique_ptr<char[]> texts)
      : last_(last), items_(std::move(items)), texts_(std::move(texts)) {}

  std::int64_t last_ = 0;
  std::vector<Item> items_;
  std::unique_ptr<char[]> texts_;
};

// The HTTP client stops delivering at this many bytes, so the longest body that can
// decode is one byte shorter.
inline constexpr std::size_t FEED_BODY_LIMIT = std::size_t{10} * 1024 * 1024;

// Every failure is the same empty answer; the caller never learns why.
std::optional<Feed> read_feed(std::string_view body);

}  // namespace lumivaro
