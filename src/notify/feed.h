#pragma once
// The pending-notifications answer: one Feed of Items, decoded all or nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivaro {

struct Item {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::optional<std::string> url;

  bool operator==(const Item&) const = default;
};

struct Feed {
  std::int64_t last = 0;
  std::vector<Item> items;

  bool operator==(const Feed&) const = default;
};

// The HTTP client stops delivering at this many bytes, so the longest body that can
// decode is one byte shorter.
inline constexpr std::size_t FEED_BODY_LIMIT = 10 * 1024 * 1024;

// Every failure is the same empty answer; the caller never learns why.
std::optional<Feed> read_feed(std::string_view body);

}  // namespace lumivaro
