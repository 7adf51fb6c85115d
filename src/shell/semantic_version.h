#pragma once
// Version texts read as Semantic Versioning 2.0.0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // Semantic Versioning 2.0.0; none for anything else.
  static std::optional<SemanticVersion> parse(std::string_view text);
  bool operator==(const SemanticVersion&) const = default;
};

}  // namespace shell
