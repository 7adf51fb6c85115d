#include "context/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace lumivaro {

AssetTable::AssetTable(std::span<const embedded::StoredAsset> entries) : entries_(entries) {
  index_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
}

void AssetTable::setup() {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  return decompress_brotli(entries_[found->second].brotli);
}

void AssetTable::iterate(const std::function<void(std::string_view key, std::string_view stored)>& visit) const {
  for (const auto& entry : entries_) visit(entry.key, entry.brotli);
}

std::vector<std::string> AssetTable::content_security_hashes(std::string_view) const { return {}; }

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::string_view stream) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t available_in = stream.size();
  std::uint8_t chunk[16384];
  while (true) {
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one complete stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

AssetTable embedded_asset_table() { return AssetTable(embedded::asset_entries); }

}  // namespace lumivaro
