#include "notify/json_record.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivaro::json_record {
namespace {

struct Form {
  const char* bytes;
  bool valid;
};

// Every form at every offset of the sixteen- and eight-byte ASCII words, at the end of the
// text and followed by more ASCII.
TEST(IsValidUtf8, EveryFormAtEveryOffsetOfTheAsciiWords) {
  const Form forms[] = {
      {"\xc2\x80", true},
      {"\xdf\xbf", true},
      {"\xc1\xbf", false},  // overlong
      {"\xe0\xa0\x80", true},
      {"\xe0\x9f\xbf", false},  // overlong
      {"\xed\x9f\xbf", true},
      {"\xed\xa0\x80", false},  // surrogate
      {"\xef\xbf\xbd", true},
      {"\xf0\x90\x80\x80", true},
      {"\xf0\x8f\xbf\xbf", false},  // overlong
      {"\xf4\x8f\xbf\xbf", true},
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\x80", false},
      {"\xc3\x28", false},
      {"\xc3", false},
      {"\xe2\x82", false},
      {"\xf0\x9f\x98", false},
  };
  for (std::size_t lead = 0; lead <= 33; ++lead) {
    for (const std::size_t trail : {0u, 9u}) {
      for (const Form& form : forms) {
        const std::string text = std::string(lead, 'a') + form.bytes + std::string(trail, 'b');
        EXPECT_EQ(is_valid_utf8(text), form.valid)
            << "lead " << lead << ", trail " << trail << ", form " << testing::PrintToString(std::string(form.bytes));
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(100, 'a')));
  EXPECT_FALSE(is_valid_utf8(std::string(100, 'a') + std::string(1, '\0') + "\xfe"));
}

// Persian letters are two-byte forms, tested four at a time: a bad form at any place among
// them, whole or cut short by the end, is still found.
TEST(IsValidUtf8, EveryFormAtEveryPlaceAmongTwoByteLetters) {
  const Form forms[] = {
      {"\xd9\x84", true},      {"\xe2\x80\x8c", true}, {" ", true},          // another letter, a joiner, a space
      {"\xc0\x80", false},     {"\xc1\xbf", false},                          // overlong
      {"\xd8\x28", false},     {"\xd8\xc0", false},    {"\xd8\xd8", false},  // no continuation byte
      {"\x80\x80", false},     {"\xbf", false},        {"\xd8", false},      // continuation first, lead alone
      {"\xed\xa0\x80", false},
  };
  const std::string letter = "\xd8\xa7";
  for (std::size_t before = 0; before <= 9; ++before) {
    for (const std::size_t after : {0u, 1u, 4u, 9u}) {
      for (const Form& form : forms) {
        std::string text;
        for (std::size_t i = 0; i < before; ++i) text += letter;
        text += form.bytes;
        for (std::size_t i = 0; i < after; ++i) text += letter;
        EXPECT_EQ(is_valid_utf8(text), form.valid) << "before " << before << ", after " << after << ", form "
                                                   << testing::PrintToString(std::string(form.bytes));
      }
    }
  }
}

}  // namespace
}  // namespace lumivaro::json_record
