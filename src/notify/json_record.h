#pragma once
// Strict reading of the poller's JSON records on Boost.JSON's push parser.
//
// A reader declares its records as tables (Record, Field) and a sink that stores what the
// table handler (TableHandler) finds in them. The handler keeps only the records being
// built: values under unknown keys are skipped with a nesting counter, never copied, and
// the handler itself holds no recursion. Boost's parser recurses once per nesting level,
// so MAX_JSON_DEPTH bounds the stack (about 80 bytes a level in an optimised build).

#include <boost/json/basic_parser_impl.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/fatal.h"
#include "shell/utf8.h"

namespace lumivaro::json_record {

inline constexpr std::size_t MAX_JSON_DEPTH = 10'000;

using shell::is_valid_utf8;

// Boost's parser refuses a \u escape that leaves half a surrogate pair anywhere, but a
// skipped value may hold one. Such escapes are rewritten to a plain code point before
// parsing, and the strings they stood in (counted in document order, keys included) are
// remembered so that a string the record uses still fails.
struct SurrogatePatch {
  std::optional<std::string> patched_text;   // none: the text needed no change
  std::vector<std::size_t> string_ordinals;  // ascending
};
SurrogatePatch patch_lone_surrogates(std::string_view text);

// A field's value in JSON.
enum class Kind : std::uint8_t {
  integer,   // a number without fraction or exponent, in the signed 64-bit range
  text,      // a string, decoding to valid Unicode
  integers,  // an array of such numbers
  records,   // an array of records of the field's element table, each in object or array form
};

// required: an object form without the field fails. defaulted: the sink's record keeps
// its default. The array form's own rule is Record::array_min.
enum class Presence : std::uint8_t { required, defaulted };

template <class Slot>
struct Record;

// Slot is the reader's own name for the field, handed to its sink with every value.
template <class Slot>
struct Field {
  std::string_view name;  // the key, matched byte for byte after unescaping
  Slot slot;
  Kind kind;
  Presence presence;
  bool nullable = false;                  // null stands for "none"
  const Record<Slot>* element = nullptr;  // records: the table of each element
};

template <class Slot>
struct Record {
  // A table that breaks these rules does not compile: presence is one bit per field, and
  // the array form cannot leave out a required field.
  consteval Record(std::span<const Field<Slot>> record_fields, std::size_t fewest_array_elements)
      : fields(record_fields), array_min(fewest_array_elements) {
    if (fields.size() > 32 || array_min < 1 || array_min > fields.size()) throw "record table: bad array form";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field<Slot>& field = fields[i];
      if (field.name.empty()) throw "record table: field without a name";
      if (field.name.size() > names[i].size()) throw "record table: field name too long";
      fields_of_length[field.name.size()] |= 1u << i;
      for (std::size_t k = 0; k < field.name.size(); ++k) names[i][k] = field.name[k];
      if ((field.kind == Kind::records) != (field.element != nullptr)) throw "record table: element table";
      if (field.presence == Presence::required) {
        if (i >= array_min) throw "record table: required field the array form may leave out";
        required_bits |= 1u << i;
      }
    }
  }

  std::span<const Field<Slot>> fields;  // in order: the order of the array form
  std::size_t array_min;                // fewest elements of the array form
  unsigned required_bits = 0;
  // For matching keys: a bit per field by the length of its name, and the names in place.
  std::array<unsigned, 17> fields_of_length{};
  std::array<std::array<char, 16>, 32> names{};
};

// Sink, the reader's own part; every call names the field by its slot:
//   void restart();                        forget everything: the text is read again
//   void begin_element(Slot);  void end_element(Slot);    a record of a records field
//   void integer(Slot, std::int64_t);      an integer field, or one element of an integers field
//   void text(Slot, std::string_view);     a text field's decoded, checked text; the view
//                                          lasts only for the call, so the sink copies it
//   void null(Slot);                       a nullable field given as null
// A failed read leaves the sink's records half-built; the caller drops them.
template <class Slot, class Sink>
class TableHandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  TableHandler(const std::vector<std::size_t>& lone_surrogate_strings, const Record<Slot>& root, Sink& sink)
      : lone_surrogate_strings_(lone_surrogate_strings),
        next_lone_string_(lone_surrogate_string(0)),
        root_(root),
        sink_(sink) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  // Most values of a real answer are skipped, so each event tests for that first, where
  // the parser can inline it.
  bool on_array_begin(error_code& ec) { return skip_deeper() || begin_container(false) || fail(ec); }
  bool on_object_begin(error_code& ec) { return skip_deeper() || begin_container(true) || fail(ec); }
  bool on_array_end(std::size_t, error_code& ec) { return skip_shallower() || end_container() || fail(ec); }
  bool on_object_end(std::size_t, error_code& ec) { return skip_shallower() || end_container() || fail(ec); }

  bool on_key_part(string_view part, std::size_t, error_code&) {
    if (skip_depth_ > 0) return true;
    if (!key_started_) {
      key_.clear();
      key_started_ = true;
    }
    key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code& ec) {
    const bool lone = next_string_has_lone_surrogate();
    if (skip_depth_ > 0) return true;
    std::string_view key(part.data(), part.size());
    if (key_started_) {
      key_started_ = false;
      key_.append(part.data(), part.size());
      key = key_;
    }
    return (!lone && take_key(key)) || fail(ec);
  }

  bool on_string_part(string_view part, std::size_t, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (!string_started_) {
      if (!start_string()) return fail(ec);
      string_started_ = true;
      string_parts_.clear();
    }
    if (text_field_ != nullptr) string_parts_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view part, std::size_t, error_code& ec) {
    const bool lone = next_string_has_lone_surrogate();
    if (skip_depth_ > 0) return true;
    const bool in_parts = string_started_;
    string_started_ = false;
    if (!in_parts && !start_string()) return fail(ec);
    if (text_field_ == nullptr) return scalar_done();
    std::string_view text(part.data(), part.size());
    if (in_parts) {
      string_parts_.append(part.data(), part.size());
      text = string_parts_;
    }
    if (lone || !is_valid_utf8(text)) return fail(ec);
    sink_.text(text_field_->slot, text);
    return scalar_done();
  }

  bool on_number_part(string_view part, error_code& ec) {
    if (skip_depth_ > 0 || number_started_) return true;
    const Target target = next_target();
    if (target.place != Place::skip && !takes_integer(target)) return fail(ec);
    number_started_ = true;
    number_negative_ = !part.empty() && part[0] == '-';
    return true;
  }
  bool on_int64(std::int64_t value, string_view rest, error_code& ec) {
    return skip_depth_ > 0 || end_integer(value, rest) || fail(ec);
  }
  bool on_uint64(std::uint64_t, string_view, error_code& ec) {
    return skip_depth_ > 0 || end_other_number() || fail(ec);
  }
  bool on_double(double, string_view, error_code& ec) { return skip_depth_ > 0 || end_other_number() || fail(ec); }

  bool on_bool(bool, error_code& ec) {
    if (skip_depth_ > 0) return true;
    if (next_target().place != Place::skip) return fail(ec);
    return scalar_done();
  }
  bool on_null(error_code& ec) {
    if (skip_depth_ > 0) return true;
    const Target target = next_target();
    if (target.place == Place::skip) return scalar_done();
    if (target.place != Place::field || !target.field->nullable) return fail(ec);
    sink_.null(target.field->slot);
    return scalar_done();
  }

  // Comments are off in the options; the parser never calls these.
  bool on_comment_part(string_view, error_code& ec) { return fail(ec); }
  bool on_comment(string_view, error_code& ec) { return fail(ec); }

 private:
  // Object form: no key yet, or one whose value is skipped.
  static constexpr unsigned NO_FIELD = 0xFF;
  static constexpr unsigned SKIPPED_FIELD = 0xFE;
  static constexpr std::size_t NO_STRING = static_cast<std::size_t>(-1);
  // Record tables nest a fixed number of levels; values deeper than a table goes are skipped.
  static constexpr std::size_t MAX_LEVELS = 4;

  enum class Frame : std::uint8_t { record_object, record_array, list };

  // One open object or array of a record.
  struct Level {
    Frame frame;
    const Record<Slot>* record;  // record frames
    const Field<Slot>* list;     // list frames: the field whose elements these are
    unsigned position;           // array form: next element's field; object form: current key's field
    unsigned present;            // object form: bit per field already given
  };

  // Where the next value goes.
  enum class Place : std::uint8_t { root, field, element, skip, fail };
  struct Target {
    Place place;
    const Field<Slot>* field = nullptr;  // field: its own; element: the list's field
  };

  static bool fail(error_code& ec) {
    ec = boost::json::error::syntax;
    return false;
  }

  static bool takes_integer(const Target& target) {
    return (target.place == Place::field && target.field->kind == Kind::integer) ||
           (target.place == Place::element && target.field->kind == Kind::integers);
  }

  Level& top() { return levels_[depth_ - 1]; }

  Target next_target() const {
    if (depth_ == 0) return {done_ ? Place::fail : Place::root};
    const Level& level = levels_[depth_ - 1];
    if (level.frame == Frame::list) return {Place::element, level.list};
    if (level.position == SKIPPED_FIELD) return {Place::skip};
    if (level.position >= level.record->fields.size()) return {Place::fail};
    return {Place::field, &level.record->fields[level.position]};
  }

  std::size_t lone_surrogate_string(std::size_t cursor) const {
    return cursor < lone_surrogate_strings_.size() ? lone_surrogate_strings_[cursor] : NO_STRING;
  }

  // Every string and key passes here: strings are counted only while a marked one lies ahead.
  bool next_string_has_lone_surrogate() {
    if (next_lone_string_ == NO_STRING || strings_seen_++ != next_lone_string_) return false;
    next_lone_string_ = lone_surrogate_string(++lone_cursor_);
    return true;
  }

  // Field names are a few bytes long: a loop beats a call to memcmp.
  static bool same_bytes(const char* name, std::string_view key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (name[i] != key[i]) return false;
    }
    return true;
  }

  bool take_key(std::string_view key) {
    Level& level = top();
    const Record<Slot>& record = *level.record;
    // Only the fields whose names are as long as the key are compared.
    unsigned candidates = key.size() < record.fields_of_length.size() ? record.fields_of_length[key.size()] : 0u;
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto i = static_cast<unsigned>(std::countr_zero(candidates));
      if (!same_bytes(record.names[i].data(), key)) continue;
      if (level.present & (1u << i)) return false;
      level.present |= 1u << i;
      level.position = i;
      return true;
    }
    // A field name is plain ASCII, so only a key that matched none needs the check.
    if (!is_valid_utf8(key)) return false;
    level.position = SKIPPED_FIELD;
    return true;
  }

  void push(const Level& level) {
    if (depth_ == levels_.size()) shell::fatal("record reader: tables nest deeper than its levels");
    levels_[depth_++] = level;
  }

  bool skip_deeper() {
    if (skip_depth_ == 0) return false;
    ++skip_depth_;
    return true;
  }
  bool skip_shallower() {
    if (skip_depth_ == 0) return false;
    if (--skip_depth_ == 0) value_done();
    return true;
  }

  bool begin_container(bool is_object) {
    const Target target = next_target();
    const Frame record_frame = is_object ? Frame::record_object : Frame::record_array;
    const unsigned first_position = is_object ? NO_FIELD : 0u;
    switch (target.place) {
      case Place::skip:
        skip_depth_ = 1;
        return true;
      case Place::root:
        push({record_frame, &root_, nullptr, first_position, 0u});
        return true;
      case Place::field:
        if (is_object || (target.field->kind != Kind::integers && target.field->kind != Kind::records)) return false;
        push({Frame::list, nullptr, target.field, 0u, 0u});
        return true;
      case Place::element:
        if (target.field->kind != Kind::records) return false;
        sink_.begin_element(target.field->slot);
        push({record_frame, target.field->element, nullptr, first_position, 0u});
        return true;
      case Place::fail:
        return false;
    }
    return false;
  }

  bool end_container() {
    const Level level = top();
    --depth_;
    switch (level.frame) {
      case Frame::record_object:
        if ((level.present & level.record->required_bits) != level.record->required_bits) return false;
        break;
      case Frame::record_array:
        if (level.position < level.record->array_min) return false;
        break;
      case Frame::list:
        value_done();
        return true;
    }
    if (depth_ == 0) {
      done_ = true;
      return true;
    }
    sink_.end_element(top().list->slot);
    value_done();
    return true;
  }

  // Chooses where the string that begins goes: a text field, or nowhere when skipped.
  bool start_string() {
    const Target target = next_target();
    if (target.place == Place::skip) {
      text_field_ = nullptr;
      return true;
    }
    if (target.place != Place::field || target.field->kind != Kind::text) return false;
    text_field_ = target.field;
    return true;
  }

  bool scalar_done() {
    value_done();
    return true;
  }

  // The value in the innermost record's current slot is complete.
  void value_done() {
    if (depth_ == 0) return;
    Level& level = top();
    switch (level.frame) {
      case Frame::record_array:
        ++level.position;
        break;
      case Frame::record_object:
        level.position = NO_FIELD;
        break;
      case Frame::list:
        break;
    }
  }

  // The parser hands a number to on_int64 only when it has neither fraction nor exponent and
  // lies in the signed 64-bit range; of those, only minus zero is refused.
  bool end_integer(std::int64_t value, string_view rest) {
    const bool negative = number_started_ ? number_negative_ : !rest.empty() && rest[0] == '-';
    number_started_ = false;
    const Target target = next_target();
    if (target.place == Place::skip) return scalar_done();
    if (!takes_integer(target) || (value == 0 && negative)) return false;
    sink_.integer(target.field->slot, value);
    return scalar_done();
  }

  // Above the signed range, or with a fraction or an exponent: good only where skipped.
  bool end_other_number() {
    number_started_ = false;
    return next_target().place == Place::skip && scalar_done();
  }

  const std::vector<std::size_t>& lone_surrogate_strings_;
  std::size_t lone_cursor_ = 0;
  std::size_t next_lone_string_;
  std::size_t strings_seen_ = 0;
  const Record<Slot>& root_;
  Sink& sink_;

  std::array<Level, MAX_LEVELS> levels_{};
  std::size_t depth_ = 0;
  bool done_ = false;
  std::size_t skip_depth_ = 0;

  std::string key_;  // a key that comes in parts
  bool key_started_ = false;
  // A string goes to the sink once, when whole and checked; one that comes in parts
  // gathers them here first, in a buffer kept from string to string.
  const Field<Slot>* text_field_ = nullptr;  // none: the string is skipped
  std::string string_parts_;
  bool string_started_ = false;  // parts have come
  bool number_started_ = false;  // parts of a number have come
  bool number_negative_ = false;
};

template <class Slot, class Sink>
bool parse_with_table(std::string_view text, const std::vector<std::size_t>& lone_surrogate_strings,
                      const Record<Slot>& root, Sink& sink) {
  boost::json::parse_options options;
  options.max_depth = MAX_JSON_DEPTH;
  // Only the strings a record uses must be UTF-8; the handler checks those itself.
  options.allow_invalid_utf8 = true;
  boost::json::basic_parser<TableHandler<Slot, Sink>> parser(options, lone_surrogate_strings, root, sink);
  boost::json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  return !ec && used == text.size();
}

// Reads the whole text as one root record into the sink. True when the text is exactly
// one accepted value with only white space around it.
template <class Slot, class Sink>
bool read_record(std::string_view text, const Record<Slot>& root, Sink& sink) {
  const std::vector<std::size_t> no_lone_surrogates;
  if (parse_with_table(text, no_lone_surrogates, root, sink)) return true;
  // The parser accepts no lone surrogate, so a text it took needs no patch; a refused one
  // may be refused only for one in a skipped value.
  const SurrogatePatch patch = patch_lone_surrogates(text);
  if (!patch.patched_text) return false;
  sink.restart();
  return parse_with_table(*patch.patched_text, patch.string_ordinals, root, sink);
}

}  // namespace lumivaro::json_record
