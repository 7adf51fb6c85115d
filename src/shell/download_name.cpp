#include "shell/download_name.h"

#include <charconv>
#include <cstddef>

namespace shell {

namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr std::string_view STAGING_PREFIX = ".lumivaro-download-";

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

// The length of the control character at the start of text (C0, DEL, or C1 in UTF-8), or 0.
std::size_t control_at(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
      static_cast<unsigned char>(text[1]) <= 0x9F) {
    return 2;
  }
  return 0;
}

std::string_view trimmed(std::string_view name) {
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(". ");
  return name.substr(first, last - first + 1);
}

// A decimal number without leading zeros, at most `most`.
bool plain_number(std::string_view digits, std::uint64_t most) {
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() && value <= most;
}

}  // namespace

std::string download_base_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  if (last.find('\0') != std::string_view::npos) return "download";
  std::string name;
  name.reserve(last.size());
  for (std::size_t i = 0; i < last.size();) {
    const std::size_t control = control_at(last.substr(i));
    if (control == 0) {
      name += last[i++];
      continue;
    }
    if (name.empty() || name.back() != ' ') name += ' ';
    i += control;
  }
  // Cut as a numbered name is; without an extension the cut may end in a dot or a space.
  if (trimmed(name).size() > NAME_MAX_BYTES) name = numbered_download_name(trimmed(name), 0);
  const std::string_view plain = trimmed(name);
  return plain.empty() ? "download" : std::string(plain);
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

std::string download_staging_name(std::uint32_t id, int n) {
  return std::string(STAGING_PREFIX) + std::to_string(id) + "-" + std::to_string(n);
}

StagingName staging_name_kind(std::string_view name) {
  if (name.substr(0, STAGING_PREFIX.size()) != STAGING_PREFIX) return StagingName::None;
  StagingName kind = StagingName::Claim;
  std::string_view rest = name.substr(STAGING_PREFIX.size());
  if (rest.size() > DOWNLOAD_PART_SUFFIX.size() &&
      rest.substr(rest.size() - DOWNLOAD_PART_SUFFIX.size()) == DOWNLOAD_PART_SUFFIX) {
    rest.remove_suffix(DOWNLOAD_PART_SUFFIX.size());
    kind = StagingName::Part;
  }
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return StagingName::None;
  if (!plain_number(rest.substr(0, dash), UINT32_MAX) || !plain_number(rest.substr(dash + 1), MAX_DOWNLOAD_NUMBER)) {
    return StagingName::None;
  }
  return kind;
}

}  // namespace shell
