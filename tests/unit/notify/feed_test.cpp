/*
 * Drives read_feed with tables of response bodies it must decode and bodies it must refuse as a
 * whole, then checks its limits and how it stores texts. Accepted cases pair a body with the Feed
 * it must equal. Rejected cases only expect an empty optional. The item helper builds expected
 * Items, and PrintTo makes each case report by its name. The later tests cover many-item answers,
 * nesting depth, the FEED_BODY_LIMIT length bound, and long escaped texts. The last test checks
 * that an item's texts stay readable after the source body or an earlier Feed is gone.
 */
#include "notify/feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lumivaro {
namespace {

// One body that read_feed must decode, with the Feed it must compare equal to; name becomes the
// test's suffix, so it must be a valid gtest name.
struct Accepted {
  const char* name;
  std::string body;
  Feed expected;
};

// Expected items default to an empty title, an empty body and no url, which is what the accepted
// cases expect for omitted keys, empty strings and a null url alike.
Item item(std::int64_t id, std::string_view title = "", std::string_view body = "",
          std::optional<std::string_view> url = std::nullopt) {
  return Item{id, title, body, url};
}

// Prints only the case name, so a failing parameter is reported by name instead of by its raw
// bytes.
void PrintTo(const Accepted& c, std::ostream* out) { *out << c.name; }

class FeedAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(FeedAccepted, DecodesToTheExpectedFeed) {
  const auto feed = read_feed(GetParam().body);
  ASSERT_TRUE(feed.has_value()) << GetParam().body;
  EXPECT_EQ(*feed, GetParam().expected);
}

// Two shapes are accepted: an object with last and optional items, or an array [last] or [last,
// items], where each item is an object or a four-element array of id, title, body and url. Keys
// match exactly and case-sensitively after unescaping. Unknown keys and their values are skipped,
// even repeated ones. Strings inside skipped values are not checked for UTF-8 or surrogate
// pairing, and int64 is accepted at both ends.
INSTANTIATE_TEST_SUITE_P(
    Answers, FeedAccepted,
    testing::Values(
        Accepted{"object_with_last_only", R"({"last":5})", {5, {}}}, Accepted{"array_with_last_only", "[5]", {5, {}}},
        Accepted{"array_with_empty_items", "[5,[]]", {5, {}}},
        Accepted{"item_object_defaults", R"({"last":1,"items":[{"id":1}]})", {1, {item(1)}}},
        Accepted{"item_url_null", R"({"last":1,"items":[{"id":1,"url":null}]})", {1, {item(1)}}},
        Accepted{"item_array_of_four", R"([2,[[1,"t","b",null]]])", {2, {item(1, "t", "b")}}},
        Accepted{"item_forms_mixed",
                 R"({"items":[[1,"a","b","https://x/"],{"url":"u","body":"B","title":"T","id":-2}],"last":0})",
                 {0, {item(1, "a", "b", "https://x/"), item(-2, "T", "B", "u")}}},
        Accepted{"empty_texts", R"({"last":1,"items":[{"id":1,"title":"","body":""}]})", {1, {item(1)}}},
        Accepted{"escaped_key_letter", R"({"l\u0061st":3})", {3, {}}},
        Accepted{"other_key_repeated", R"({"last":1,"items":[{"x":1,"id":4,"x":2}]})", {1, {item(4)}}},
        Accepted{"capital_key_skipped", R"({"LAST":9,"last":1})", {1, {}}},
        Accepted{
            "skipped_nested_values", R"({"a":{"b":[[[{"c":[1,2.5e3,-0,true,null,"s"]}]]]},"last":7,"z":[]})", {7, {}}},
        Accepted{"skipped_strings_unchecked",
                 "{\"x\":\"\xff\xfe\",\"y\":{\"\\udc00\":[\"\\ud800\",\"\xc0\x80\"]},\"last\":1}",
                 {1, {}}},
        Accepted{"skipped_inside_item", R"({"last":1,"items":[{"id":1,"meta":{"id":2,"id":3}}]})", {1, {item(1)}}},
        Accepted{"int64_max", R"({"last":9223372036854775807})", {INT64_MAX, {}}},
        Accepted{"int64_min", R"({"last":-9223372036854775808})", {INT64_MIN, {}}},
        Accepted{"white_space_around", " \t\r\n[0] \n\t\r ", {0, {}}},
        Accepted{"escapes_and_utf8",
                 R"([1,[[1,"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","لومیوا",null]]])",
                 {1, {item(1, "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80", "لومیوا")}}},
        Accepted{"duplicate_item_ids_kept", R"([1,[[3,"","",null],[3,"","",null]]])", {1, {item(3), item(3)}}},
        Accepted{"keys_spelled_with_escapes",
                 R"({"las\u0074":2,"items":[{"\u0069d":1,"t\u0069tle":"a","ur\u006c":null}]})",
                 {2, {item(1, "a")}}},
        Accepted{"skipped_lone_surrogate_after_items",
                 R"({"last":1,"items":[{"id":1,"title":"a"},[2,"b","c","u"]],"x":["\ud800",{"\udfff":0}]})",
                 {1, {item(1, "a"), item(2, "b", "c", "u")}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A body that must make read_feed return no value at all.
struct Rejected {
  const char* name;
  std::string body;
};

void PrintTo(const Rejected& c, std::ostream* out) { *out << c.name; }

class FeedRejected : public testing::TestWithParam<Rejected> {};

// Any bad part of the body gives an empty optional; no partial Feed comes back.
TEST_P(FeedRejected, FailsTheWholeAnswer) { EXPECT_FALSE(read_feed(GetParam().body).has_value()) << GetParam().body; }

// Refused inputs: a missing or non-container top value; no last; items that is not an array; wrong
// array lengths; a missing or case-changed id; non-string texts; last or id repeated, even when
// spelled by escape; numbers that are not plain int64 integers (quoted, fraction, exponent, -0);
// bad UTF-8 or lone or reversed surrogates in kept texts and in the feed object's own keys; raw
// control bytes or bad escapes even in skipped strings; and any byte before or after the value.
INSTANTIATE_TEST_SUITE_P(
    Answers, FeedRejected,
    testing::Values(
        Rejected{"empty_body", ""}, Rejected{"white_space_only", "  \n"}, Rejected{"not_json", "last=5"},
        Rejected{"scalar", "5"}, Rejected{"string", "\"x\""}, Rejected{"items_without_last", R"({"items":[]})"},
        Rejected{"items_null", R"({"last":1,"items":null})"}, Rejected{"items_object", R"({"last":1,"items":{}})"},
        Rejected{"item_not_record", R"({"last":1,"items":[5]})"}, Rejected{"feed_array_empty", "[]"},
        Rejected{"feed_array_of_three", "[1,[],2]"}, Rejected{"item_array_of_one", "[1,[[1]]]"},
        Rejected{"item_array_of_three", R"([1,[[1,"a","b"]]])"},
        Rejected{"item_array_of_five", R"([1,[[1,"a","b",null,0]]])"},
        Rejected{"item_without_id", R"([1,[{"title":"t"}]])"}, Rejected{"item_only_capital_id", R"([1,[{"ID":1}]])"},
        Rejected{"title_null", R"([1,[{"id":1,"title":null}]])"}, Rejected{"body_number", R"([1,[{"id":1,"body":5}]])"},
        Rejected{"url_number", R"([1,[{"id":1,"url":5}]])"}, Rejected{"id_twice_equal", R"([1,[{"id":1,"id":1}]])"},
        Rejected{"last_twice", R"({"last":1,"last":1})"},
        Rejected{"last_twice_via_escape", R"({"last":1,"l\u0061st":1})"}, Rejected{"id_quoted", R"([1,[{"id":"7"}]])"},
        Rejected{"id_fraction", R"([1,[{"id":7.0}]])"}, Rejected{"id_exponent", R"([1,[{"id":7e0}]])"},
        Rejected{"id_minus_zero", R"([1,[{"id":-0}]])"}, Rejected{"last_true", R"({"last":true})"},
        Rejected{"last_null", R"({"last":null})"}, Rejected{"last_array", R"({"last":[1]})"},
        Rejected{"last_above_int64", R"({"last":9223372036854775808})"},
        Rejected{"last_below_int64", R"({"last":-9223372036854775809})"},
        Rejected{"last_far_above", R"({"last":184467440737095516160})"},
        Rejected{"last_long_zeros", R"({"last":-0.0})"}, Rejected{"title_bad_utf8", "[1,[[1,\"\xff\",\"\",null]]]"},
        Rejected{"title_overlong_utf8", "[1,[[1,\"\xc0\xaf\",\"\",null]]]"},
        Rejected{"body_utf8_surrogate", "[1,[[1,\"\",\"\xed\xa0\x80\",null]]]"},
        Rejected{"url_lone_high_surrogate", R"([1,[[1,"","","\ud800"]]])"},
        Rejected{"title_lone_low_surrogate", R"([1,[{"id":1,"title":"a\udc00b"}]])"},
        Rejected{"title_reversed_pair", R"([1,[{"id":1,"title":"\ude00\ud83d"}]])"},
        Rejected{"key_lone_surrogate", R"({"\ud800":1,"last":1})"}, Rejected{"key_bad_utf8", "{\"\xff\":1,\"last\":1}"},
        Rejected{"key_bad_utf8_after_escape", "{\"a\\u0078\xff\":1,\"last\":1}"},
        Rejected{"text_bad_utf8_after_escape", "[1,[[1,\"a\\n\xc3\",\"\",null]]]"},
        Rejected{"used_and_skipped_lone_surrogates", R"({"x":"\udc00","last":1,"items":[[1,"","\ud800",null]]})"},
        Rejected{"raw_control_in_skipped", "{\"x\":\"a\x01\",\"last\":1}"},
        Rejected{"bad_escape", R"({"x":"\q","last":1})"}, Rejected{"trailing_comma", "[1,[[1,\"\",\"\",null],]]"},
        Rejected{"missing_comma", "[1,[[1,\"\",\"\",null] [1,\"\",\"\",null]]]"}, Rejected{"trailing_byte", "[1]x"},
        Rejected{"second_value", "[1] [1]"}, Rejected{"nul_after", std::string("[1]\0", 4)},
        Rejected{"byte_order_mark", "\xef\xbb\xbf[1]"}, Rejected{"comment", "[1]//"},
        Rejected{"bad_skipped_literal", R"({"x":nul,"last":1})"}, Rejected{"unclosed", R"({"last":1)"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// One hundred good items decode, but adding a single item whose id is a fraction fails the whole
// answer, so no partial list is returned.
TEST(ReadFeed, OneBadItemAmongManyFailsAll) {
  std::string body = R"({"last":100,"items":[)";
  for (int i = 0; i < 100; ++i) body += "{\"id\":" + std::to_string(i) + ",\"title\":\"t\"},";
  // substr drops the comma the loop leaves after the last item before closing the array.
  EXPECT_TRUE(read_feed(body.substr(0, body.size() - 1) + "]}").has_value());
  // The loop's trailing comma now separates a 101st item, whose id 1.5 is not an integer.
  body += R"({"id":1.5}]})";
  EXPECT_FALSE(read_feed(body).has_value());
}

TEST(ReadFeed, SkipsNestingUpToTheDepthLimitOnly) {
  const auto nested = [](std::size_t depth) {
    return R"({"last":1,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The feed object itself is one level.
  EXPECT_TRUE(read_feed(nested(9'999)).has_value());
  // With the object counted, 9 999 brackets make 10 000 levels and pass, while 10 000 brackets
  // make 10 001 and fail; nesting inside a skipped value counts too.
  EXPECT_FALSE(read_feed(nested(10'000)).has_value());
  EXPECT_FALSE(read_feed(nested(1'000'000)).has_value());
}

// The asserts fix FEED_BODY_LIMIT at 10 485 760 bytes: a body one byte shorter decodes, and a body
// of exactly that size is refused.
TEST(ReadFeed, BodyLengthLimit) {
  const std::string head = R"({"last":42})";
  // Trailing spaces are accepted after the value, so only the length changes between the two
  // checks.
  std::string body = head + std::string(FEED_BODY_LIMIT - 1 - head.size(), ' ');
  ASSERT_EQ(body.size(), 10'485'759u);
  const auto feed = read_feed(body);
  ASSERT_TRUE(feed.has_value());
  EXPECT_EQ(feed->last(), 42);

  body.push_back(' ');
  ASSERT_EQ(body.size(), 10'485'760u);
  EXPECT_FALSE(read_feed(body).has_value());
}

// Keys and texts with escapes reach the reader in parts, the longer ones in many.
TEST(ReadFeed, KeysAndTextsInManyParts) {
  std::string text;
  std::string escaped;
  // Each unit is 7 escaped source bytes that decode to 3 bytes (a plus the two-byte é form), so
  // the 5 000 units give 35 000 bytes that decode to 15 000.
  for (int i = 0; i < 5'000; ++i) {
    text += "a\xc3\xa9";
    escaped += "a\\u00e9";
  }
  // The same long key is both an unknown top-level key and a key inside that key's skipped object
  // value, so it goes through both the kept and the skipped paths.
  const std::string long_key = "\"" + escaped + "\"";
  const auto feed = read_feed("{" + long_key + ":{" + long_key + ":1},\"last\":1,\"items\":[{\"id\":1,\"body\":\"" +
                              escaped + "\"}]}");
  ASSERT_TRUE(feed.has_value());
  ASSERT_EQ(feed->items().size(), 1u);
  EXPECT_EQ(feed->items()[0].body, text);

  // A stray \xff right after the long escaped run must still be caught, both in a text and in a
  // top-level key.
  EXPECT_FALSE(read_feed("[1,[[1,\"\",\"" + escaped + "\xff\",null]]]").has_value());
  EXPECT_FALSE(read_feed("{\"" + escaped + "\xff\":1,\"last\":1}").has_value());
}

// Twenty items with 300 000-byte titles come to about six megabytes, under the body limit; the
// escaped body of the last item must still decode to its two UTF-8 bytes.
TEST(ReadFeed, LongTextsAndManyItems) {
  const std::string title(300'000, 'a');
  std::string body = "[7,[";
  for (int i = 0; i < 20; ++i) {
    body.append("[").append(std::to_string(i)).append(",\"").append(title).append("\",\"\\u00e9\",null],");
  }
  // Overwrites the loop's final comma with the bracket that closes the items array; the next line
  // closes the outer array.
  body.back() = ']';
  body += "]";
  const auto feed = read_feed(body);
  ASSERT_TRUE(feed.has_value());
  ASSERT_EQ(feed->items().size(), 20u);
  EXPECT_EQ(feed->items()[19].title, title);
  EXPECT_EQ(feed->items()[19].body, "\xc3\xa9");
}

// An item's texts are views into the Feed that holds it: not into the body it was read from,
// what a Feed was made from by hand, or the Feed a copy was taken of.
TEST(FeedTexts, LiveInTheFeedThatHoldsThem) {
  const Feed expected{7, {item(1, "t\xc3\xa9", "b", "https://x/"), item(2, "", "a text longer than a small string")}};
  std::string body = R"([7,[[1,"t\u00e9","b","https://x/"],{"id":2,"body":"a text longer than a small string"}]])";
  std::optional<Feed> decoded = read_feed(body);
  // The body is overwritten right after decoding, so equal texts show the items do not point into
  // it.
  std::fill(body.begin(), body.end(), '-');
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, expected);

  // Copying, moving and copy-assigning must each leave texts that compare equal after the source
  // is reset or replaced.
  Feed copy = *decoded;
  Feed moved = std::move(*decoded);
  decoded.reset();
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(moved, expected);
  copy = moved;
  // copy was assigned from moved, so replacing moved with an empty Feed shows that copy's texts
  // belong to copy alone.
  moved = Feed{};
  EXPECT_EQ(copy, expected);
  EXPECT_TRUE(moved.items().empty());

  // Feed is built from views of a local string that is then overwritten, so equality afterwards
  // shows that the Feed keeps its own copy of the texts.
  std::string text = "made by hand";
  const Feed made(3, {Item{1, text, text, text}});
  std::fill(text.begin(), text.end(), '-');
  EXPECT_EQ(made, (Feed{3, {item(1, "made by hand", "made by hand", "made by hand")}}));
}

}  // namespace
}  // namespace lumivaro
