#include "shell/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shell {

namespace {

inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first byte at or after p that is not ASCII, or end; sixteen or eight bytes at a time.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high != 0) return p + std::countr_zero(static_cast<unsigned>(high));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const std::uint64_t high = load_word(p) & HIGH_BITS;
    if (high != 0) {
      if constexpr (std::endian::native == std::endian::little) return p + std::countr_zero(high) / 8;
      break;
    }
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      p = skip_ascii(p + 1, end);
      continue;
    }
    // Two-byte forms first: the site's Persian texts are made of them, four letters to
    // a word here: leads 110xxxxx not below 0xC2 at even bytes, 10xxxxxx at odd ones.
    if (c >= 0xC2 && c <= 0xDF) {
      if constexpr (std::endian::native == std::endian::little) {
        if (end - p >= 8) {
          const std::uint64_t word = load_word(p);
          const bool forms = (word & 0xC0E0C0E0C0E0C0E0u) == 0x80C080C080C080C0u;
          const bool no_overlong =
              (((word & 0x001E001E001E001Eu) + 0x7FFF7FFF7FFF7FFFu) & 0x8000800080008000u) == 0x8000800080008000u;
          if (forms && no_overlong) {
            p += 8;
            continue;
          }
        }
      }
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      p += 2;
      continue;
    }
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i <= extra; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace shell
