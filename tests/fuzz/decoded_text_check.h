#pragma once
// Checks on every text a reader decoded, independent of the reader's own: code points are
// rebuilt from their bits and tested against Unicode's ranges (the reader tests byte ranges).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lumivaro::fuzz {

inline bool is_scalar_value_text(std::string_view text) {
  static constexpr std::uint32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t code_point = lead;
    if ((lead & 0x80) == 0) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (code_point < SHORTEST[length]) return false;                 // overlong
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;  // surrogate
    if (code_point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// A lone surrogate in a skipped value is read as U+FFFD; one that reached a decoded text
// shows as a U+FFFD that the input never spelled (raw, or as an escape in any case).
inline bool input_spells_replacement_character(std::string_view input) {
  if (input.find("\xEF\xBF\xBD") != std::string_view::npos) return true;
  for (std::size_t at = input.find("\\u"); at != std::string_view::npos; at = input.find("\\u", at + 1)) {
    const std::string_view digits = input.substr(at + 2, 4);
    if (digits.size() == 4 && (digits[0] | 0x20) == 'f' && (digits[1] | 0x20) == 'f' && (digits[2] | 0x20) == 'f' &&
        (digits[3] | 0x20) == 'd') {
      return true;
    }
  }
  return false;
}

// Aborts when a decoded text breaks either rule.
inline void check_decoded_text(std::string_view input, std::string_view text, const char* what) {
  const bool valid = is_scalar_value_text(text);
  const bool invented_replacement =
      text.find("\xEF\xBF\xBD") != std::string_view::npos && !input_spells_replacement_character(input);
  if (valid && !invented_replacement) return;
  std::fprintf(stderr, "%s of an accepted input %s\n", what,
               valid ? "holds a U+FFFD the input does not spell" : "is not valid UTF-8");
  std::abort();
}

}  // namespace lumivaro::fuzz
