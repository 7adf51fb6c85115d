#include "notify/json_record.h"

#include <cstring>

namespace lumivaro::json_record {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape whose backslash is at text[at], or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Cheap test first: most texts hold no surrogate escape at all.
bool may_hold_surrogate_escape(std::string_view text) {
  std::size_t at = 0;
  while ((at = text.find("\\u", at)) != std::string_view::npos) {
    const long unit = escaped_unit(text, at);
    if (unit >= 0xD800 && unit <= 0xDFFF) return true;
    at += 2;
  }
  return false;
}

}  // namespace

SurrogatePatch patch_lone_surrogates(std::string_view text) {
  SurrogatePatch patch;
  if (!may_hold_surrogate_escape(text)) return patch;

  std::string patched(text);
  bool changed = false;
  std::size_t ordinal = 0;
  bool in_string = false;
  bool string_marked = false;
  std::size_t i = 0;
  // Tracks strings as the parser does; past the first syntax error the parser stops,
  // so what this scan thinks there no longer matters. Only the hex digits of a
  // well-formed escape are changed, which cannot make a malformed text valid.
  while (i < text.size()) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
        string_marked = false;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++ordinal;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    const long unit = escaped_unit(text, i);
    if (unit < 0) {
      i += 2;  // any other escape: the escaped character cannot end the string
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      i += 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      std::memcpy(patched.data() + i + 2, "fffd", 4);
      changed = true;
      if (!string_marked) {
        patch.string_ordinals.push_back(ordinal);
        string_marked = true;
      }
    }
    i += 6;
  }
  if (changed) patch.patched_text = std::move(patched);
  return patch;
}

}  // namespace lumivaro::json_record
