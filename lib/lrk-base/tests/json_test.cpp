// Strict JSON parsing, typed reads and record mapping.
#include "lrk/base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lrk::json {
namespace {

// A refused text is recorded as a test failure, but the caller carries on with a default Value.
// Tests that index into the result therefore assert its kind or size first.
Value parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value.has_value()) << value.error();
  return value ? *value : Value{};
}

TEST(JsonParse, KeepsOrderRepeatedKeysAndPositions) {
  const std::string text =
      "{\n"
      "  \"modules\": {\"rtld\": \"a\", \"main\": \"b\", \"rtld\": \"c\"},\n"
      "  \"list\": [1, -2.5e3, true, null],\n"
      "  \"t\\u00e9xt\": \"x\\ty\"\n"
      "}";
  const Value root = parsed(text);
  ASSERT_EQ(root.kind, Kind::Object);
  EXPECT_EQ(root.pos.line, 1u);
  EXPECT_EQ(root.end.line, 5u);
  EXPECT_EQ(root.end.column, 1u);
  ASSERT_EQ(root.members.size(), 3u);

  // Repeated keys stay as separate members in text order instead of the last one winning. Record
  // reading depends on this to report a duplicate field.
  const Value& modules = root.members[0].value;
  ASSERT_EQ(modules.members.size(), 3u);
  EXPECT_EQ(modules.members[0].key, "rtld");
  EXPECT_EQ(modules.members[1].key, "main");
  EXPECT_EQ(modules.members[2].key, "rtld");
  EXPECT_EQ(modules.members[2].value.text, "c");
  EXPECT_EQ(modules.members[2].key_pos.line, 2u);
  EXPECT_EQ(modules.members[2].key_pos.column, 41u);
  EXPECT_EQ(modules.members[2].value.pos.column, 49u);

  const Value& list = root.members[1].value;
  EXPECT_EQ(list.pos.line, 3u);
  EXPECT_EQ(list.pos.column, 11u);
  ASSERT_EQ(list.items.size(), 4u);
  // Whether a number is an integer depends on how it is written: -2.5e3 equals -2500 but has a
  // fraction and an exponent, so it is not one. `text` keeps the source spelling, which later
  // reads and messages can use.
  EXPECT_TRUE(list.items[0].is_integer);
  EXPECT_EQ(list.items[1].text, "-2.5e3");
  EXPECT_FALSE(list.items[1].is_integer);
  EXPECT_EQ(list.items[1].pos.column, 15u);
  EXPECT_EQ(list.items[2].kind, Kind::Bool);
  EXPECT_TRUE(list.items[2].boolean);
  EXPECT_EQ(list.items[3].kind, Kind::Null);
  EXPECT_EQ(list.end.column, 33u);

  // Escapes are decoded in keys as well as in values, so lookups by key compare UTF-8 text and not
  // the spelling in the source.
  EXPECT_EQ(root.members[2].key, "t\xC3\xA9xt");
  EXPECT_EQ(root.members[2].value.text, "x\ty");
}

TEST(JsonParse, AcceptsScalarsAndSurroundingWhiteSpace) {
  for (const std::string_view text : {" \t\r\n0\n", "\"\"", "[]", "{ }", "-0.0E+0", "false"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse(text).has_value());
  }
}

// A text that must be refused and the whole message expected for it. The position is part of the
// message, so a parser change that moves a column breaks these tests even if the wording stays.
struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

TEST(JsonParse, RefusesWhatIsNotStrictJson) {
  // The position names the character that broke the grammar. Where the text runs out it is one
  // past the last character: \"[1\" gives column 3. A trailing comma is reported at the comma and
  // not at the bracket after it, so \"[1,]\" gives column 3 as well. A misspelt word is reported
  // at its first wrong letter, column 4 for \"nulL\". Only the line feed starts a new line, so
  // \"\\r\\n\" counts as one break.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 3"},
      {"{\"a\":1 ,\n}", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"[1]\r\n[2]", "trailing characters at line 2 column 1"},
      {"// note\n{}", "expected value at line 1 column 1"},
      {"{} /* note */", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"[-01]", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"[Infinity]", "expected value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"nulL", "expected ident at line 1 column 4"},
      {"{\n  \"a\": [1,\n   tru]\n}", "expected ident at line 3 column 7"},
      {"'a'", "expected value at line 1 column 1"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse(c.text);
    // An assertion and not an expectation, because the next line reads error(), which needs a
    // failed result. It also ends the test, so the cases after a text that was wrongly accepted do
    // not run.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(JsonParse, RefusesBadStrings) {
  const ErrorCase cases[] = {
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 2"},
      {"\"\\U0041\"", "invalid escape at line 1 column 2"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 6"},
      {"\"\\", "EOF while parsing a string at line 1 column 3"},
      {"\"ab\\uDC00\"", "lone trailing surrogate in hex escape at line 1 column 4"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 8"},
      {"\"\\uD800\\", "EOF while parsing a string at line 1 column 9"},
      // Raw bytes: truncated, encoded surrogate, overlong, above U+10FFFF, stray continuation.
      {"\"\xC3\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xC3", "invalid UTF-8 in string at line 1 column 2"},
      {"\"ab\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 4"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xE2\x82\xAC\x80\"", "invalid UTF-8 in string at line 1 column 5"},
      // Columns count bytes: the euro sign takes three.
      {"\"\xE2\x82\xAC\" x", "trailing characters at line 1 column 7"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(JsonParse, DecodesEscapes) {
  struct Case {
    std::string_view text;
    std::string_view decoded;
  };
  // A surrogate pair becomes one code point: for D83D DE00, 0x3D * 0x400 + 0x200 + 0x10000 =
  // 0x1F600, four bytes in UTF-8. DBFF DFFF gives the highest one, U+10FFFF. The case with a zero
  // character passes its length of 3, since a view built from the bare literal would stop after
  // \"a\". The byte 0x7F is accepted unescaped.
  const Case cases[] = {
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
      {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
      {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {"\"\\uDBFF\\uDFFF\"", "\xF4\x8F\xBF\xBF"},
      {"\"a\\u0000b\"", std::string_view("a\0b", 3)},
      {"\"\xE6\x97\xA5\xF0\x9F\x98\x80\x7F\"", "\xE6\x97\xA5\xF0\x9F\x98\x80\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed(c.text).text, c.decoded);
  }
}

TEST(JsonParse, LimitsNestingTo256Levels) {
  // Lists and objects are both tried, so that the limit is shown to hold for each kind of nesting.
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    std::string ok;
    for (int i = 0; i < 256; ++i) ok += open;
    ok += "0";
    for (int i = 0; i < 256; ++i) ok += close;
    // Only the start of the text goes into the trace; that is enough to tell the two kinds apart
    // without printing all the brackets.
    SCOPED_TRACE(ok.substr(0, 8));
    EXPECT_TRUE(parse(ok).has_value());

    // Far deeper than any stack would take if the limit were missing.
    std::string deep;
    // The text is never closed, so the expected error also shows that parsing stops at the limit
    // and does not run on to the end of the input.
    for (int i = 0; i < 100000; ++i) deep += open;
    const auto result = parse(deep);
    ASSERT_FALSE(result.has_value());
    // The error points at the 257th opening. With \"[\" that is column 256 * 1 + 1 = 257, and with
    // the five characters of {\"k\": it is 256 * 5 + 1 = 1281.
    const std::size_t column = 256 * std::string_view(open).size() + 1;
    EXPECT_EQ(result.error(),
              "recursion limit exceeded at line 1 column " + std::to_string(column));
  }
}

// Every proper prefix of a document must fail cleanly; each prefix sits in a buffer of its
// exact size so the sanitizer sees any read past the end.
TEST(JsonParse, EveryTruncationFailsWithoutReadingPastTheEnd) {
  // The text has to be an object or a list, whose last character closes it. A bare number would
  // not do: \"1\" is a prefix of \"12\" and a valid document itself. Keep the last character a
  // closing brace when adding to it.
  const std::string_view text =
      "{\"a\": [1, -2.5e-3, true, false, null], \"\\u00e9\\uD83D\\uDE00\": \"x\xE2\x82\xAC\","
      " \"n\": {\"m\": []}}";
  ASSERT_TRUE(parse(text).has_value());
  for (std::size_t size = 0; size < text.size(); ++size) {
    SCOPED_TRACE(size);
    // At size 0 the vector may hand out a null pointer, so the parser must go by the length alone.
    const std::vector<char> buffer(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(parse(std::string_view(buffer.data(), buffer.size())).has_value());
  }
}

TEST(JsonParse, LargeGeneratedDocument) {
  constexpr std::uint64_t count = 20000;
  std::string text = "[\n";
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i != 0) text += ",\n";
    text += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
            "\", \"tags\": [\"a\", \"b\"], \"ratio\": 0.5}";
  }
  text += "\n]\n";
  const Value root = parsed(text);
  ASSERT_EQ(root.items.size(), count);
  const Value& last = root.items.back();
  EXPECT_EQ(last.pos.line, count + 1);
  EXPECT_EQ(last.members[1].value.text, "item " + std::to_string(count - 1));
  // The result is compared with a plain number; a result that holds an error is unequal to it, so
  // no separate check for success is needed.
  EXPECT_EQ(as_unsigned(last.members[0].value, 0xFFFFFFFF, "u32"), count - 1);
  EXPECT_EQ(root.end.line, count + 2);
}

// `max` is the largest value accepted, and `expected` is only the wording for messages. The case
// with limit 5 and \"a small number\" shows that the two are independent.
struct UnsignedCase {
  std::string_view text;
  std::uint64_t max;
  std::string_view expected;
  Result<std::uint64_t> result;
};

TEST(JsonRead, UnsignedIntegers) {
  constexpr std::uint64_t u32 = 0xFFFFFFFF;
  constexpr std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
  // The spelling decides which error comes first. Anything with a fraction or an exponent has the
  // wrong type even if its value is whole, as 196608.0 and 1e3 are. An integer outside the range
  // has the right type but an invalid value, and is quoted in full however long it is. \"-0\" is
  // accepted as 0, while \"-1\" is out of range. Both 64-bit edges are tried: 2^64 - 1 passes and
  // 2^64 fails.
  const UnsignedCase cases[] = {
      {"196608", u32, "u32", 196608},
      {"4294967295", u32, "u32", u32},
      {"-0", u32, "u32", 0},
      {"18446744073709551615", u64, "u64", u64},
      {"196608.0", u32, "u32",
       fail("invalid type: floating point `196608.0`, expected u32 at line 1 column 1")},
      {"1e3", u32, "u32",
       fail("invalid type: floating point `1000.0`, expected u32 at line 1 column 1")},
      {"4294967296", u32, "u32",
       fail("invalid value: integer `4294967296`, expected u32 at line 1 column 1")},
      {"18446744073709551616", u64, "u64",
       fail("invalid value: integer `18446744073709551616`, expected u64 at line 1 column 1")},
      {"99999999999999999999999999999999999999", u64, "u64",
       fail("invalid value: integer `99999999999999999999999999999999999999`, expected u64 at "
            "line 1 column 1")},
      {"-1", u32, "u32", fail("invalid value: integer `-1`, expected u32 at line 1 column 1")},
      {"7", 5, "a small number",
       fail("invalid value: integer `7`, expected a small number at line 1 column 1")},
      {"\"abc\"", u32, "u32",
       fail("invalid type: string \"abc\", expected u32 at line 1 column 1")},
      {"null", u32, "u32", fail("invalid type: null, expected u32 at line 1 column 1")},
      {"true", u32, "u32", fail("invalid type: boolean `true`, expected u32 at line 1 column 1")},
      {"[1]", u32, "u32", fail("invalid type: sequence, expected u32 at line 1 column 1")},
  };
  for (const UnsignedCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(as_unsigned(parsed(c.text), c.max, c.expected), c.result);
  }
}

// Both limits are inclusive: with -4 and 4, \"-4\" passes and \"-5\" and \"5\" fail. The lowest
// 64-bit value needs its own case because its magnitude, 9223372036854775808, does not fit the
// signed type, so reading the digits first and negating afterwards would overflow.
TEST(JsonRead, SignedIntegers) {
  struct Case {
    std::string_view text;
    std::int64_t min;
    std::int64_t max;
    Result<std::int64_t> result;
  };
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"-9223372036854775808", lowest, highest, lowest},
      {"9223372036854775807", lowest, highest, highest},
      {"-4", -4, 4, -4},
      {"-9223372036854775809", lowest, highest,
       fail("invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 1")},
      {"9223372036854775808", lowest, highest,
       fail("invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1")},
      {"-5", -4, 4, fail("invalid value: integer `-5`, expected i64 at line 1 column 1")},
      {"5", -4, 4, fail("invalid value: integer `5`, expected i64 at line 1 column 1")},
      {"2.5", lowest, highest,
       fail("invalid type: floating point `2.5`, expected i64 at line 1 column 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(as_signed(parsed(c.text), c.min, c.max, "i64"), c.result);
  }
}

TEST(JsonRead, Numbers) {
  struct Case {
    std::string_view text;
    Result<double> result;
  };
  // Any JSON number may be read as a double, also an integer too large for 64 bits. Too small a
  // number rounds to 0, but one too large is an error. That error comes from the read and not from
  // the parse, because parsed() has accepted 1e400 by then.
  const Case cases[] = {
      {"12", 12.0},
      {"-2.5e3", -2500.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"1e-400", 0.0},
      {"1e400", fail("number out of range at line 1 column 1")},
      {"\"1\"", fail("invalid type: string \"1\", expected f64 at line 1 column 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(as_number(parsed(c.text)), c.result);
  }
}

TEST(JsonRead, TypeErrorsNameTheValueAtItsPosition) {
  // The string holds escapes, and its columns follow the source spelling: it fills columns 3 to
  // 10, which puts 1.5 at column 13 and the empty object at 18. The message escapes the decoded
  // string again, so a line feed in a value cannot split it.
  const Value root = parsed("[\n  \"a\\\"b\\n\", 1.5, {}, 1e400, -0.0, false\n]");
  const auto& items = root.items;
  EXPECT_EQ(as_bool(items[0]).error(),
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 2 column 3");
  EXPECT_EQ(as_string(items[1]).error(),
            "invalid type: floating point `1.5`, expected a string at line 2 column 13");
  EXPECT_EQ(as_optional_string(items[2]).error(),
            "invalid type: map, expected a string at line 2 column 18");
  // 1e400 has no finite double, so it is described by its source text, whereas 1e3 is shown as
  // 1000.0. A negative zero keeps its sign.
  EXPECT_EQ(describe(items[3]), "floating point `1e400`");
  EXPECT_EQ(describe(items[4]), "floating point `-0.0`");
  EXPECT_EQ(as_bool(items[5]), false);
  EXPECT_EQ(as_string(parsed("\"x\"")), "x");
  // Null is a valid absent string here, a success that holds no value. A value of another type,
  // such as the map above, is still an error.
  EXPECT_EQ(as_optional_string(parsed("null")).value(), std::nullopt);
  EXPECT_EQ(as_optional_string(parsed("\"p\"")).value(), "p");
}

// The order matters: the array form of a record assigns its values to these names by position. The
// object form goes by name alone.
constexpr std::string_view inventory_fields[] = {"algorithm", "files", "sha256"};

Result<Record> read_inventory(const Value& value) {
  return Record::read(value, inventory_fields, "struct Inventory");
}

TEST(JsonRecord, ObjectFormSkipsUnknownKeysOfAnyType) {
  // The key \"note\" appears twice and is still accepted, because only listed fields are checked
  // for duplicates. The \"files\" inside the first note belongs to the nested object and does not
  // count.
  const Value value = parsed(
      "{\"note\": {\"files\": 1, \"x\": [[]]}, \"files\": 7, \"note\": null, \"algorithm\": \"a\","
      " \"extra\": [1, \"files\"], \"sha256\": \"d\"}");
  const auto record = read_inventory(value);
  ASSERT_TRUE(record.has_value()) << record.error();
  // require() returns a result that holds a pointer, hence the two stars. find() returns the
  // pointer itself, null when the field is absent.
  EXPECT_EQ(as_string(**record->require("algorithm")), "a");
  EXPECT_EQ(as_unsigned(**record->require("files"), 100, "u64"), 7u);
  EXPECT_EQ(as_string(*record->find("sha256")), "d");
}

TEST(JsonRecord, ObjectFormErrors) {
  const Value missing = parsed("{\"algorithm\": \"a\",\n \"files\": 1\n }");
  const auto record = read_inventory(missing);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->find("sha256"), nullptr);
  EXPECT_EQ(record->require("sha256").error(), "missing field `sha256` at line 3 column 2");

  // A duplicate, in contrast, fails the read itself, at the position of the second key.
  const auto duplicate =
      read_inventory(parsed("{\"files\": 1, \"sha256\": \"d\",\n  \"files\": 2}"));
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), "duplicate field `files` at line 2 column 3");

  const ErrorCase wrong_kind[] = {
      {"null", "invalid type: null, expected struct Inventory at line 1 column 1"},
      {" \"abc\"", "invalid type: string \"abc\", expected struct Inventory at line 1 column 2"},
      {"7", "invalid type: integer `7`, expected struct Inventory at line 1 column 1"},
  };
  for (const ErrorCase& c : wrong_kind) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_inventory(parsed(c.text)).error(), c.error);
  }
}

TEST(JsonRecord, ArrayFormTakesValuesInFieldOrder) {
  const Value full = parsed("[\"a\", 18446744073709551615, \"d\"]");
  const auto record = read_inventory(full);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(as_string(**record->require("algorithm")), "a");
  EXPECT_EQ(
      as_unsigned(**record->require("files"), std::numeric_limits<std::uint64_t>::max(), "u64"),
      std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(as_string(**record->require("sha256")), "d");

  // Fewer values leave the trailing fields absent: optional ones default, required ones fail.
  const Value short_form = parsed("[\"a\", 5 ]");
  // Too few values are treated like missing keys: the read succeeds and require() fails, pointing
  // at the closing bracket in column 9.
  const auto partial = read_inventory(short_form);
  ASSERT_TRUE(partial.has_value());
  EXPECT_NE(partial->find("files"), nullptr);
  EXPECT_EQ(partial->find("sha256"), nullptr);
  EXPECT_EQ(partial->require("sha256").error(),
            "invalid length 2, expected struct Inventory with 3 elements at line 1 column 9");

  // Too many values fail at once, at the first surplus one in column 15. Unlike unknown keys in an
  // object, they are not skipped.
  EXPECT_EQ(read_inventory(parsed("[\"a\", 5, \"d\", {}]")).error(),
            "invalid length 4, expected struct Inventory with 3 elements at line 1 column 15");
}

// JSON has no spelling for NaN or infinity, so both are written as null, also inside an array. The
// keys are added out of alphabetical order to show that the writer does not sort them.
TEST(JsonWriter, DumpsInInsertionOrderAndNonFiniteAsNull) {
  Writer writer = Writer::object();
  writer["zeta"] = 1;
  writer["alpha"] = std::numeric_limits<double>::quiet_NaN();
  writer["mid"] = Writer::array({std::numeric_limits<double>::infinity(), "a\\b"});
  EXPECT_EQ(writer.dump(), R"({"zeta":1,"alpha":null,"mid":[null,"a\\b"]})");
}

}  // namespace
}  // namespace lrk::json
