// Strict JSON parser into a position-keeping document model, typed reads and record mapping.
#include "lrk/base/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <system_error>

#include "lrk/base/text.hpp"

namespace lrk::json {
namespace {

// Deep enough for every file the programs read, shallow enough that recursion cannot exhaust
// the stack on hostile input.
constexpr int max_depth = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the digit's value, 0 to 15, in either letter case, or -1 for any other character, which
// hex4 turns into "invalid escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence a lead byte announces; a byte that cannot lead counts as one so
// that validation rejects it.
std::size_t sequence_length(unsigned char lead) {
  // Each mask keeps the marker bits of a lead byte: for 0xE2, 0xE2 & 0xF0 is 0xE0, so three bytes
  // are announced. A continuation byte such as 0x80 matches none and counts as one.
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The character a one-letter escape stands for, or none.
std::optional<char> simple_escape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

// Recursive-descent parser with a single cursor, m_pos. Each parsing method starts with the cursor
// on the first character of its construct and on success leaves it just past the last one. The
// first failure is passed straight up through the callers, so a Value can be partly filled when an
// error returns; parse() drops it then.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  // Accepts exactly one value: anything but white space after it is refused at its own position,
  // so "1 2" fails at column 3.
  Status document(Value& out) {
    skip_white_space();
    if (auto r = value(out, 0); !r) return r;
    skip_white_space();
    if (!at_end()) return fail_here("trailing characters");
    return {};
  }

 private:
  bool at_end() const { return m_pos >= m_text.size(); }
  // Must not be called at the end of the text; callers check at_end() first or have already seen a
  // character at this position.
  char peek() const { return m_text[m_pos]; }
  // With m_line_start at 5 and m_pos at 7, the column is 7 - 5 + 1 = 3.
  Position here() const { return {m_line, m_pos - m_line_start + 1}; }

  static std::unexpected<std::string> fail_at(std::string_view description, Position pos) {
    return fail(error_at(description, pos));
  }
  std::unexpected<std::string> fail_here(std::string_view description) const {
    return fail_at(description, here());
  }

  // The one place where the line count changes. That is enough because a raw line break inside a
  // string is refused, so line breaks can only stand between tokens. In "\r\n" only the "\n"
  // counts, which makes it one line.
  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') {
        ++m_line;
        // m_pos still stands on the line break here, so the next line starts one byte further.
        m_line_start = m_pos + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++m_pos;
    }
  }

  // Picks the value's kind from its first character. `depth` is the number of arrays and objects
  // already open around it; only containers raise it, so scalars never meet the nesting limit.
  Status value(Value& out, int depth) {
    if (at_end()) return fail_here("EOF while parsing a value");
    // Recorded before anything is consumed, because later type and range errors point at the
    // value's first character.
    out.pos = here();
    switch (peek()) {
      case 'n':
        out.kind = Kind::Null;
        return literal("null");
      case 't':
        out.kind = Kind::Bool;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.kind = Kind::Bool;
        out.boolean = false;
        return literal("false");
      case '"':
        out.kind = Kind::String;
        return string(out.text);
      case '[':
        out.kind = Kind::Array;
        return array(out, depth + 1);
      case '{':
        out.kind = Kind::Object;
        return object(out, depth + 1);
      default:
        if (peek() == '-' || is_digit(peek())) {
          out.kind = Kind::Number;
          return number(out);
        }
        return fail_here("expected value");
    }
  }

  // Compares letter by letter, so the error stands at the first wrong character. What follows the
  // word is not checked here: in "nullx" the word passes and the caller refuses the "x".
  Status literal(std::string_view word) {
    for (const char expected : word) {
      if (at_end()) return fail_here("EOF while parsing a value");
      if (peek() != expected) return fail_here("expected ident");
      ++m_pos;
    }
    return {};
  }

  // Consumes a run of at least one digit; "1." and "1e" therefore fail in here, as does a lone
  // "-".
  Status digits() {
    if (at_end()) return fail_here("EOF while parsing a value");
    if (!is_digit(peek())) return fail_here("invalid number");
    while (!at_end() && is_digit(peek())) ++m_pos;
    return {};
  }

  Status number(Value& out) {
    const std::size_t start = m_pos;
    if (peek() == '-') ++m_pos;
    // A leading zero must be the whole integer part: "0" and "0.5" pass, while "01" is refused at
    // the "1".
    if (!at_end() && peek() == '0') {
      ++m_pos;
      if (!at_end() && is_digit(peek())) return fail_here("invalid number");
    } else if (auto r = digits(); !r) {
      return r;
    }
    out.is_integer = true;
    if (!at_end() && peek() == '.') {
      ++m_pos;
      if (auto r = digits(); !r) return r;
      out.is_integer = false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++m_pos;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++m_pos;
      if (auto r = digits(); !r) return r;
      out.is_integer = false;
    }
    // The literal is kept as text rather than converted, so that the typed reads can check
    // integers of 64 bits exactly instead of through a double.
    out.text.assign(m_text.substr(start, m_pos - start));
    return {};
  }

  // Reads four hex digits after "\u"; m_pos stands on the first.
  Result<std::uint32_t> hex4() {
    std::uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const int digit = hex_value(peek());
      if (digit < 0) return fail_here("invalid escape");
      // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0, 0xE and ends
      // as 0xE9.
      cp = cp << 4 | static_cast<std::uint32_t>(digit);
      ++m_pos;
    }
    return cp;
  }

  Status escape(std::string& out) {
    // Kept so that a bad escape or a lone surrogate is reported at its backslash, although the
    // cursor has moved on by then.
    const Position start = here();
    ++m_pos;  // the backslash
    if (at_end()) return fail_here("EOF while parsing a string");
    const char c = peek();
    ++m_pos;
    if (c != 'u') {
      const auto decoded = simple_escape(c);
      if (!decoded) return fail_at("invalid escape", start);
      out += *decoded;
      return {};
    }
    auto high = hex4();
    if (!high) return std::unexpected(std::move(high.error()));
    std::uint32_t cp = *high;
    // A trailing surrogate is consumed by the pair handling below, so one met first has no
    // partner.
    if (cp >= 0xDC00 && cp <= 0xDFFF)
      return fail_at("lone trailing surrogate in hex escape", start);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A leading surrogate counts only together with the trailing one escaped right after it.
      for (const char expected : {'\\', 'u'}) {
        if (at_end()) return fail_here("EOF while parsing a string");
        if (peek() != expected) return fail_at("lone leading surrogate in hex escape", start);
        ++m_pos;
      }
      auto low = hex4();
      if (!low) return std::unexpected(std::move(low.error()));
      if (*low < 0xDC00 || *low > 0xDFFF) {
        return fail_at("lone leading surrogate in hex escape", start);
      }
      // Each surrogate carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    // No surrogate reaches this call: lone ones have returned an error and pairs have been
    // combined, so the output stays valid UTF-8.
    append_utf8(out, static_cast<char32_t>(cp));
    return {};
  }

  // Reads a string value or an object key, appending the decoded text to `out`, which callers hand
  // over empty.
  Status string(std::string& out) {
    ++m_pos;  // the opening quote
    while (true) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++m_pos;
        return {};
      }
      if (c == '\\') {
        if (auto r = escape(out); !r) return r;
      } else if (c < 0x20) {
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++m_pos;
      } else {
        // substr stops at the end of the text, so a sequence cut off there comes out shorter than
        // announced and fails the validation below.
        const std::string_view sequence = m_text.substr(m_pos, sequence_length(c));
        if (!is_valid_utf8(sequence)) return fail_here("invalid UTF-8 in string");
        out += sequence;
        m_pos += sequence.size();
      }
    }
  }

  // `depth` counts this array too: the outermost container has depth 1, 256 nested ones pass, and
  // the 257th is refused at its opening bracket.
  Status array(Value& out, int depth) {
    if (depth > max_depth) return fail_here("recursion limit exceeded");
    ++m_pos;
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing a list");
    if (peek() == ']') {
      out.end = here();
      ++m_pos;
      return {};
    }
    while (true) {
      // The element is created first and parsed in place. The reference to it stays valid during
      // the recursion, since nested values grow only their own vectors.
      out.items.emplace_back();
      if (auto r = value(out.items.back(), depth); !r) return r;
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing a list");
      if (peek() == ']') {
        out.end = here();
        ++m_pos;
        return {};
      }
      if (peek() != ',') return fail_here("expected `,` or `]`");
      // Remembered because a trailing comma shows itself only at the closing bracket, while the
      // error points at the comma.
      const Position comma = here();
      ++m_pos;
      skip_white_space();
      if (!at_end() && peek() == ']') return fail_at("trailing comma", comma);
    }
  }

  // Same scheme and depth count as array(). Repeated keys are kept here; Record::read is what
  // refuses them, and only for fields it knows.
  Status object(Value& out, int depth) {
    if (depth > max_depth) return fail_here("recursion limit exceeded");
    ++m_pos;
    skip_white_space();
    if (!at_end() && peek() == '}') {
      out.end = here();
      ++m_pos;
      return {};
    }
    while (true) {
      // Reached both right after the opening brace and after a comma, when the text ends where a
      // key is due.
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() != '"') return fail_here("key must be a string");
      Member& member = out.members.emplace_back();
      member.key_pos = here();
      if (auto r = string(member.key); !r) return r;
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() != ':') return fail_here("expected `:`");
      ++m_pos;
      skip_white_space();
      if (auto r = value(member.value, depth); !r) return r;
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() == '}') {
        out.end = here();
        ++m_pos;
        return {};
      }
      if (peek() != ',') return fail_here("expected `,` or `}`");
      const Position comma = here();
      ++m_pos;
      skip_white_space();
      if (!at_end() && peek() == '}') return fail_at("trailing comma", comma);
    }
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::size_t m_line = 1;
  // Offset of the current line's first byte in m_text; here() subtracts it to get the column.
  std::size_t m_line_start = 0;
};

// The text as a Rust-like debug string: quoted, with quotes, backslashes and control
// characters escaped, so an error shows exactly what was read.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Decimal exponent of the leading significant digit of a valid JSON number literal, saturated;
// tells an overflow (large) from an underflow (negative) when strtod-like parsing gives up.
std::int64_t magnitude(std::string_view literal) {
  std::size_t i = literal.starts_with('-') ? 1 : 0;
  std::int64_t integer_digits = 0;
  while (i < literal.size() && is_digit(literal[i])) {
    ++integer_digits;
    ++i;
  }
  std::int64_t result = 0;
  // After the loop, literal[i - 1] is the last integer digit. "1234.5" has four digits and gives
  // 3. A lone zero takes the other branch, where each zero after the point lowers the result:
  // "0.005" gives -3.
  if (integer_digits > 1 || literal[i - 1] != '0') {
    result = integer_digits - 1;
  } else {
    result = -1;
    if (i < literal.size() && literal[i] == '.') {
      ++i;
      while (i < literal.size() && literal[i] == '0') {
        --result;
        ++i;
      }
    }
  }
  const std::size_t e = literal.find_first_of("eE");
  if (e == std::string_view::npos) return result;
  i = e + 1;
  // Reading literal[i] relies on the parser having required at least one digit after the "e".
  const bool negative = literal[i] == '-';
  if (literal[i] == '+' || literal[i] == '-') ++i;
  // Digits stop being added once the exponent reaches 2^40. The last step at most multiplies a
  // smaller number by ten and adds nine, which fits 64 bits however long the exponent is.
  constexpr std::int64_t cap = std::int64_t{1} << 40;
  std::int64_t exponent = 0;
  for (; i < literal.size() && exponent < cap; ++i) exponent = exponent * 10 + (literal[i] - '0');
  return negative ? result - exponent : result + exponent;
}

// The number's value, or none when its magnitude is beyond double.
std::optional<double> to_double(std::string_view literal) {
  double result = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), result);
  // from_chars reports too large and too small alike and leaves `result` unchanged, so magnitude()
  // decides: "1e400" gives 400 and no value, "1e-400" gives -400 and a zero that keeps its sign.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude(literal) > 0) return std::nullopt;
    return literal.starts_with('-') ? -0.0 : 0.0;
  }
  return result;
}

std::string describe_float(const Value& value) {
  const auto number = to_double(value.text);
  // No double can hold it, so the message shows the literal as written.
  if (!number) return fmt::format("floating point `{}`", value.text);
  std::string text = fmt::format("{}", *number);
  // A whole number formats without a point: "1e2" becomes "100" and is shown as "100.0", so that
  // it does not look like an integer in the message.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return fmt::format("floating point `{}`", text);
}

// For an integer of the right kind but outside the allowed range; a wrong kind goes through
// invalid_type instead.
std::unexpected<std::string> invalid_value(const Value& value, std::string_view expected) {
  return fail(error_at(
      fmt::format("invalid value: integer `{}`, expected {}", value.text, expected), value.pos));
}

// The magnitude of an integer literal's digits, or none above `limit`; never overflows,
// whatever the number of digits.
std::optional<std::uint64_t> integer_magnitude(std::string_view digits, std::uint64_t limit) {
  std::uint64_t result = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Both checks come before the arithmetic they protect. With limit 255, "256" reaches 25, which
    // is not above 25, and becomes 250; then 6 is more than the 5 left, so there is no result.
    // `digits` must hold digits only, so callers strip the sign first.
    if (result > limit / 10) return std::nullopt;
    result *= 10;
    if (digit > limit - result) return std::nullopt;
    result += digit;
  }
  return result;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  Value value;
  Parser parser(text);
  if (auto r = parser.document(value); !r) return std::unexpected(std::move(r.error()));
  return value;
}

std::string error_at(std::string_view description, Position pos) {
  return fmt::format("{} at line {} column {}", description, pos.line, pos.column);
}

// A number written with a fraction or exponent is described as floating point even when it is
// whole, which explains why the integer reads refuse "1.0".
std::string describe(const Value& value) {
  switch (value.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", value.boolean);
    case Kind::Number:
      if (value.is_integer) return fmt::format("integer `{}`", value.text);
      return describe_float(value);
    case Kind::String:
      return "string " + debug_quoted(value.text);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

std::string invalid_type(const Value& value, std::string_view expected) {
  return error_at(fmt::format("invalid type: {}, expected {}", describe(value), expected),
                  value.pos);
}

Result<std::string> as_string(const Value& value) {
  if (value.kind != Kind::String) return fail(invalid_type(value, "a string"));
  return value.text;
}

Result<bool> as_bool(const Value& value) {
  if (value.kind != Kind::Bool) return fail(invalid_type(value, "a boolean"));
  return value.boolean;
}

Result<std::uint64_t> as_unsigned(const Value& value, std::uint64_t max,
                                  std::string_view expected) {
  if (value.kind != Kind::Number || !value.is_integer) return fail(invalid_type(value, expected));
  std::string_view digits = value.text;
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  const auto magnitude = integer_magnitude(digits, max);
  // A minus sign is accepted only before zero. "-5" is an invalid value, not an invalid type,
  // because it is still an integer.
  if (!magnitude || (negative && *magnitude != 0)) return invalid_value(value, expected);
  return *magnitude;
}

// Works in two stages: the digits are first checked against what int64 can hold, then the signed
// result against [min, max]. With min -128, "-129" passes the first stage and is refused by the
// second.
Result<std::int64_t> as_signed(const Value& value, std::int64_t min, std::int64_t max,
                               std::string_view expected) {
  if (value.kind != Kind::Number || !value.is_integer) return fail(invalid_type(value, expected));
  std::string_view digits = value.text;
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  // The magnitude of the most negative int64 is one more than the largest.
  const std::uint64_t limit = negative ? std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1
                                       : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  const auto magnitude = integer_magnitude(digits, limit);
  if (!magnitude) return invalid_value(value, expected);
  std::int64_t result = 0;
  if (!negative) {
    result = static_cast<std::int64_t>(*magnitude);
  } else if (*magnitude == limit) {
    result = std::numeric_limits<std::int64_t>::min();
  } else {
    result = -static_cast<std::int64_t>(*magnitude);
  }
  if (result < min || result > max) return invalid_value(value, expected);
  return result;
}

Result<double> as_number(const Value& value) {
  if (value.kind != Kind::Number) return fail(invalid_type(value, "f64"));
  const auto number = to_double(value.text);
  if (!number) return fail(error_at("number out of range", value.pos));
  return *number;
}

// Null is the only extra case; other kinds get as_string's error, which says "expected a string".
Result<std::optional<std::string>> as_optional_string(const Value& value) {
  if (value.kind == Kind::Null) return std::optional<std::string>();
  auto text = as_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<Record> Record::read(const Value& value, std::span<const std::string_view> fields,
                            std::string_view what) {
  Record record;
  record.m_what = what;
  record.m_end = value.end;
  record.m_fields.reserve(fields.size());
  // Every field starts as nullptr, in the order given. That order gives the array form its
  // meaning, and nullptr marks a field as not given. A field given as null is different: it points
  // to a Value of kind Null.
  for (const std::string_view field : fields) record.m_fields.emplace_back(field, nullptr);

  if (value.kind == Kind::Object) {
    for (const Member& member : value.members) {
      for (auto& [field, found] : record.m_fields) {
        // A key that matches no field falls through the whole loop, so unknown keys are skipped,
        // even repeated ones.
        if (field != member.key) continue;
        if (found != nullptr) {
          return fail(error_at(fmt::format("duplicate field `{}`", member.key), member.key_pos));
        }
        found = &member.value;
        break;
      }
    }
    return record;
  }
  if (value.kind == Kind::Array) {
    record.m_is_array = true;
    record.m_length = value.items.size();
    if (value.items.size() > fields.size()) {
      // The item at index fields.size() exists, as there are more items than fields, and it is the
      // first one too many.
      return fail(error_at(fmt::format("invalid length {}, expected {} with {} elements",
                                       value.items.size(), what, fields.size()),
                           value.items[fields.size()].pos));
    }
    // Values pair with fields by index; with three fields and two values, the third field stays
    // nullptr.
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      record.m_fields[i].second = &value.items[i];
    }
    return record;
  }
  return fail(invalid_type(value, what));
}

// Returns nullptr for a field that was not given and also for a name that was not in the list
// passed to read().
const Value* Record::find(std::string_view field) const {
  for (const auto& [name, found] : m_fields) {
    if (name == field) return found;
  }
  return nullptr;
}

// Only presence is checked: a field given as null is returned, and the typed read that follows
// decides whether null will do.
Result<const Value*> Record::require(std::string_view field) const {
  if (const Value* found = find(field)) return found;
  if (m_is_array) {
    return fail(error_at(fmt::format("invalid length {}, expected {} with {} elements", m_length,
                                     m_what, m_fields.size()),
                         m_end));
  }
  return fail(error_at(fmt::format("missing field `{}`", field), m_end));
}

}  // namespace lrk::json
