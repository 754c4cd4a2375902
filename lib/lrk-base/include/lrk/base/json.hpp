// Strict JSON reading: a document model that keeps member order, repeated keys and the position
// of every value, with record mapping on top. Writing goes through nlohmann::ordered_json.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"

namespace lrk::json {

// 1-based line and column (columns count bytes) of a value's first character.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  Position pos;
  // Array, Object: the closing bracket, where a missing field is reported.
  Position end;
  bool boolean = false;
  // String: the decoded text (UTF-8). Number: the literal as written.
  std::string text;
  // Number: written without fraction and exponent.
  bool is_integer = false;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in document order, repeated keys kept
};

struct Member {
  std::string key;
  Position key_pos;
  Value value;
};

// Parses one JSON text (RFC 8259; only white space may follow the value). Strings must be valid
// UTF-8 and escapes must form valid code points. Nesting deeper than 256 levels is refused.
// The error reads "<description> at line L column C".
[[nodiscard]] Result<Value> parse(std::string_view text);

// "<description> at line L column C" for a value's position.
std::string error_at(std::string_view description, Position pos);

// Describes a value for type errors: string "abc", integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Value& value);

// "invalid type: <describe(value)>, expected <expected> at line L column C", for readers that
// check a value's kind themselves ("expected a map", "expected struct UiPrefs").
std::string invalid_type(const Value& value, std::string_view expected);

// Typed reads of one value; each error names what was expected and the value's position,
// e.g. "invalid type: string \"x\", expected u32 at line 3 column 9".
[[nodiscard]] Result<std::string> as_string(const Value& value);
[[nodiscard]] Result<bool> as_bool(const Value& value);
// An integer written without fraction or exponent, within [0, max]; `expected` names the type
// in errors ("u32", "u64", ...). Digit strings of any length are range-checked without overflow;
// -0 reads as 0.
[[nodiscard]] Result<std::uint64_t> as_unsigned(const Value& value, std::uint64_t max,
                                                std::string_view expected);
[[nodiscard]] Result<std::int64_t> as_signed(const Value& value, std::int64_t min, std::int64_t max,
                                             std::string_view expected);
// Any number, integers included; a magnitude beyond double is "number out of range", one too
// small for double reads as zero.
[[nodiscard]] Result<double> as_number(const Value& value);
// Null reads as none.
[[nodiscard]] Result<std::optional<std::string>> as_optional_string(const Value& value);

// A record read from an object (unknown keys skipped whatever their type, a known key given
// twice is "duplicate field `x`" at the second key) or from an array of its values in field
// order (more values than fields is "invalid length N, expected <what> with M elements" at the
// first extra value). A field absent from the object, or beyond the end of a shorter array,
// reads as nullptr, so optional fields take their defaults; `require` turns that into
// "missing field `name`" (object) or "invalid length N, expected <what> with M elements"
// (array), at the closing bracket. Any other kind of value is an invalid type.
// The Record points into `value` and `fields`; both must outlive it.
class Record {
 public:
  // `what` names the record in errors ("struct GameProfile").
  [[nodiscard]] static Result<Record> read(const Value& value,
                                           std::span<const std::string_view> fields,
                                           std::string_view what);

  const Value* find(std::string_view field) const;
  [[nodiscard]] Result<const Value*> require(std::string_view field) const;

 private:
  std::vector<std::pair<std::string_view, const Value*>> m_fields;
  Position m_end;
  std::string m_what;
  bool m_is_array = false;
  std::size_t m_length = 0;  // array form: the number of values given
};

// Keeps insertion order; dump() writes non-finite numbers as null.
using Writer = nlohmann::ordered_json;

}  // namespace lrk::json
