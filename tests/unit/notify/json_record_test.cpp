#include "notify/json_record.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivaro::json_record {
namespace {

struct Form {
  const char* bytes;
  bool valid;
};

// Every form at every offset of the eight-byte ASCII words, at the end of the text and
// followed by more ASCII.
TEST(IsValidUtf8, EveryFormAtEveryOffsetOfTheAsciiWords) {
  const Form forms[] = {
      {"\xc2\x80", true},          {"\xdf\xbf", true},          {"\xc1\xbf", false},  // overlong
      {"\xe0\xa0\x80", true},      {"\xe0\x9f\xbf", false},     // overlong
      {"\xed\x9f\xbf", true},      {"\xed\xa0\x80", false},     // surrogate
      {"\xef\xbf\xbd", true},      {"\xf0\x90\x80\x80", true},  {"\xf0\x8f\xbf\xbf", false},  // overlong
      {"\xf4\x8f\xbf\xbf", true},  {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false}, {"\xff", false},             {"\x80", false},
      {"\xc3\x28", false},         {"\xc3", false},             {"\xe2\x82", false},
      {"\xf0\x9f\x98", false},
  };
  for (std::size_t lead = 0; lead <= 17; ++lead) {
    for (const std::size_t trail : {0u, 9u}) {
      for (const Form& form : forms) {
        const std::string text = std::string(lead, 'a') + form.bytes + std::string(trail, 'b');
        EXPECT_EQ(is_valid_utf8(text), form.valid) << "lead " << lead << ", trail " << trail << ", form "
                                                   << testing::PrintToString(std::string(form.bytes));
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(100, 'a')));
  EXPECT_FALSE(is_valid_utf8(std::string(100, 'a') + std::string(1, '\0') + "\xfe"));
}

}  // namespace
}  // namespace lumivaro::json_record
