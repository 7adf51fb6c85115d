#include "shell/download_name.h"

#include <cstddef>

namespace shell {

namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;

// Where the extension starts, or npos: the last dot, not the leading one of a hidden name.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  const std::size_t tar = name.rfind(".tar", dot);
  if (tar != std::string_view::npos && tar > 0 && tar + 4 == dot) return tar;
  return dot;
}

// The longest prefix of text within `bytes` that does not end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string download_base_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return "download";
  return std::string(name);
}

std::string numbered_download_name(std::string_view base, int n) {
  const std::size_t split = extension_start(base);
  std::string_view stem = split == std::string_view::npos ? base : base.substr(0, split);
  std::string_view extension = split == std::string_view::npos ? std::string_view() : base.substr(split);
  const std::string number = n > 0 ? " (" + std::to_string(n) + ")" : std::string();
  const std::size_t fixed = number.size();
  if (fixed + extension.size() > NAME_MAX_BYTES) extension = {};  // an extension that long is none
  stem = utf8_prefix(stem, NAME_MAX_BYTES - fixed - extension.size());
  if (stem.empty() && extension.empty()) stem = "download";
  std::string out(stem);
  out += number;
  out += extension;
  return out;
}

}  // namespace shell
