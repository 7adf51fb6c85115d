#pragma once
// Strict reading of the poller's JSON records on Boost.JSON's push parser.
//
// The parser hands each value to a record handler (RecordHandler below) which keeps only
// the records being built: values under unknown keys are skipped with a nesting counter,
// never copied, and the handler itself holds no recursion. Boost's parser recurses once
// per nesting level, so MAX_JSON_DEPTH bounds the stack (about 80 bytes a level in an
// optimised build).

#include <boost/json/basic_parser_impl.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivaro::json_record {

inline constexpr std::size_t MAX_JSON_DEPTH = 10'000;

// A record's current key: none yet, or one whose value is skipped.
inline constexpr unsigned NO_FIELD = 0xFF;
inline constexpr unsigned SKIPPED_FIELD = 0xFE;

// One open object or array of a record.
template <class Frame>
struct Level {
  Frame frame;
  unsigned position = 0;  // array form: next element's field; object form: current key's field
  unsigned present = 0;   // object form: bit per field already given
};

// Well-formed UTF-8 in the strict sense: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// A JSON number's text as a signed 64-bit integer: no fraction, no exponent, not "-0",
// in range. The text has already passed the parser's number syntax.
std::optional<std::int64_t> integer_from_number_text(std::string_view text);

// Boost's parser refuses a \u escape that leaves half a surrogate pair anywhere, but a
// skipped value may hold one. Such escapes are rewritten to a plain code point before
// parsing, and the strings they stood in (counted in document order, keys included) are
// remembered so that a string the record uses still fails.
struct SurrogatePatch {
  std::optional<std::string> patched_text;    // none: the text needed no change
  std::vector<std::size_t> string_ordinals;   // ascending
};
SurrogatePatch patch_lone_surrogates(std::string_view text);

// What the record expects for the value that comes next.
enum class Expect { Skip, Integer, Text, NullableText, Array, ArrayOrObject, Fail };

// Derived supplies:
//   Expect expect() const;                 the slot of the next value
//   bool open(bool is_object);             a container begins in a non-skipped slot
//   bool close();                          the innermost record container ends
//   bool take_key(std::string_view key);   a key of a record object (valid text)
//   bool take_integer(std::int64_t);       bool take_text(std::string&&);  bool take_null();
//   void value_done();                     the value of the current slot is complete
template <class Derived>
class RecordHandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  explicit RecordHandler(const std::vector<std::size_t>& lone_surrogate_strings)
      : lone_surrogate_strings_(lone_surrogate_strings) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_array_begin(error_code& ec) { return begin_container(false, ec); }
  bool on_object_begin(error_code& ec) { return begin_container(true, ec); }
  bool on_array_end(std::size_t, error_code& ec) { return end_container(ec); }
  bool on_object_end(std::size_t, error_code& ec) { return end_container(ec); }

  bool on_key_part(string_view part, std::size_t, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (!key_started_) {
      key_.clear();
      key_started_ = true;
    }
    key_.append(part.data(), part.size());
    (void)ec;
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code& ec) {
    const bool lone = next_string_has_lone_surrogate();
    if (skip_depth_ > 0) return true;
    if (!key_started_) key_.clear();
    key_started_ = false;
    key_.append(part.data(), part.size());
    if (lone || !is_valid_utf8(key_)) return fail(ec);
    return derived().take_key(key_) || fail(ec);
  }

  bool on_string_part(string_view part, std::size_t, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (!string_started_) {
      if (!start_string()) return fail(ec);
    }
    if (collect_string_) text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view part, std::size_t, error_code& ec) {
    const bool lone = next_string_has_lone_surrogate();
    if (skip_depth_ > 0) return true;
    if (!string_started_) {
      if (!start_string()) return fail(ec);
    }
    string_started_ = false;
    if (!collect_string_) return scalar_done();
    text_.append(part.data(), part.size());
    if (lone || !is_valid_utf8(text_)) return fail(ec);
    if (!derived().take_text(std::move(text_))) return fail(ec);
    text_.clear();
    return scalar_done();
  }

  bool on_number_part(string_view part, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (!number_started_) {
      const Expect e = derived().expect();
      if (e != Expect::Skip && e != Expect::Integer) return fail(ec);
      number_started_ = true;
      collect_number_ = e == Expect::Integer;
      number_.clear();
    }
    if (collect_number_) append_number(part);
    return true;
  }
  bool on_int64(std::int64_t, string_view rest, error_code& ec) { return end_number(rest, ec); }
  bool on_uint64(std::uint64_t, string_view rest, error_code& ec) { return end_number(rest, ec); }
  bool on_double(double, string_view rest, error_code& ec) { return end_number(rest, ec); }

  bool on_bool(bool, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (derived().expect() != Expect::Skip) return fail(ec);
    return scalar_done();
  }
  bool on_null(error_code& ec) {
    if (skip_depth_ > 0) return true;
    switch (derived().expect()) {
      case Expect::Skip: return scalar_done();
      case Expect::NullableText: return (derived().take_null() && scalar_done()) || fail(ec);
      default: return fail(ec);
    }
  }

  // Comments are off in the options; the parser never calls these.
  bool on_comment_part(string_view, error_code& ec) { return fail(ec); }
  bool on_comment(string_view, error_code& ec) { return fail(ec); }

 private:
  // Longer than any int64's text: such a number fails without being kept whole.
  static constexpr std::size_t MAX_INTEGER_TEXT = 24;

  Derived& derived() { return static_cast<Derived&>(*this); }

  static bool fail(error_code& ec) {
    ec = boost::json::error::syntax;
    return false;
  }

  bool next_string_has_lone_surrogate() {
    const std::size_t ordinal = strings_seen_++;
    if (lone_cursor_ < lone_surrogate_strings_.size() &&
        lone_surrogate_strings_[lone_cursor_] == ordinal) {
      ++lone_cursor_;
      return true;
    }
    return false;
  }

  bool scalar_done() {
    derived().value_done();
    return true;
  }

  bool begin_container(bool is_object, error_code& ec) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (derived().expect()) {
      case Expect::Skip: skip_depth_ = 1; return true;
      case Expect::Array:
        if (is_object) return fail(ec);
        break;
      case Expect::ArrayOrObject: break;
      default: return fail(ec);
    }
    return derived().open(is_object) || fail(ec);
  }

  bool end_container(error_code& ec) {
    if (skip_depth_ > 0) {
      if (--skip_depth_ == 0) derived().value_done();
      return true;
    }
    if (!derived().close()) return fail(ec);
    derived().value_done();
    return true;
  }

  bool start_string() {
    const Expect e = derived().expect();
    if (e != Expect::Skip && e != Expect::Text && e != Expect::NullableText) return false;
    string_started_ = true;
    collect_string_ = e != Expect::Skip;
    text_.clear();
    return true;
  }

  void append_number(string_view part) {
    if (number_.size() + part.size() > MAX_INTEGER_TEXT) {
      number_too_long_ = true;
      return;
    }
    number_.append(part.data(), part.size());
  }

  bool end_number(string_view rest, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (!number_started_) {
      const Expect e = derived().expect();
      if (e != Expect::Skip && e != Expect::Integer) return fail(ec);
      collect_number_ = e == Expect::Integer;
      number_.clear();
    }
    number_started_ = false;
    if (!collect_number_) return scalar_done();
    append_number(rest);
    const bool too_long = number_too_long_;
    number_too_long_ = false;
    if (too_long) return fail(ec);
    const auto value = integer_from_number_text(number_);
    if (!value || !derived().take_integer(*value)) return fail(ec);
    return scalar_done();
  }

  const std::vector<std::size_t>& lone_surrogate_strings_;
  std::size_t lone_cursor_ = 0;
  std::size_t strings_seen_ = 0;
  std::size_t skip_depth_ = 0;

  std::string key_;
  bool key_started_ = false;
  std::string text_;
  bool string_started_ = false;
  bool collect_string_ = false;
  std::string number_;
  bool number_started_ = false;
  bool collect_number_ = false;
  bool number_too_long_ = false;
};

// Runs the whole text through a push parser with Handler, constructed from args after
// the surrogate list. True when the text is exactly one accepted value with only white
// space around it.
template <class Handler, class... Args>
bool parse_record(std::string_view text, Args&&... args) {
  const SurrogatePatch patch = patch_lone_surrogates(text);
  const std::string_view input = patch.patched_text ? std::string_view(*patch.patched_text) : text;

  boost::json::parse_options options;
  options.max_depth = MAX_JSON_DEPTH;
  // Only the strings a record uses must be UTF-8; the handler checks those itself.
  options.allow_invalid_utf8 = true;
  boost::json::basic_parser<Handler> parser(options, patch.string_ordinals, std::forward<Args>(args)...);
  boost::json::error_code ec;
  const std::size_t used = parser.write_some(false, input.data(), input.size(), ec);
  return !ec && used == input.size();
}

}  // namespace lumivaro::json_record
