#pragma once
// The local pages, their font and image, embedded at build time as brotli streams.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumivaro_embedded.h"
#include "shell/context.h"

namespace lumivaro {

class AssetTable : public shell::AssetProvider {
 public:
  explicit AssetTable(std::span<const embedded::StoredAsset> entries);

  void setup() override;
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iterate(const std::function<void(std::string_view key, std::string_view stored)>& visit) const override;
  std::vector<std::string> content_security_hashes(std::string_view page) const override;

 private:
  std::span<const embedded::StoredAsset> entries_;
  // A handful of keys: a hash map gives the same exact-match answers as a build-time perfect hash.
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The table over the embedded page assets.
AssetTable embedded_asset_table();

// Decompresses one complete brotli stream; none when the stream is corrupt or truncated.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::string_view stream);

}  // namespace lumivaro
