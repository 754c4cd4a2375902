// Reading the compiled-in catalog and validating setting values against it.
#include "lrk/settings/catalog.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "lrk/base/guarded.hpp"
#include "lrk/base/json.hpp"

namespace lrk::settings {
namespace {

// The eight names are the fields read_setting looks up below. A new field needs its name here as
// well as the code that reads it there.
constexpr std::array<std::string_view, 8> setting_fields = {"key",     "section", "kind", "default",
                                                            "choices", "min",     "max",  "source"};
constexpr std::array<std::string_view, 1> choice_fields = {"value"};
constexpr std::array<std::string_view, 1> document_fields = {"settings"};

// Passes on the error of `require` when the field cannot be had, and that of `as_string` when its
// value does not convert. The double dereference goes through the Result, then through the pointer
// it holds.
Result<std::string> required_string(const json::Record& record, std::string_view field) {
  auto value = record.require(field);
  if (!value) return fail(std::move(value.error()));
  return json::as_string(**value);
}

// A missing field and an explicit null both mean "no number", which leaves a slider open on that
// side. A value that as_number refuses is an error, not a missing bound.
Result<std::optional<double>> optional_number(const json::Record& record, std::string_view field) {
  const json::Value* value = record.find(field);
  if (value == nullptr || value->kind == json::Kind::Null) return std::nullopt;
  auto number = json::as_number(*value);
  if (!number) return fail(std::move(number.error()));
  return *number;
}

// Takes the pointer from `find`, so null stands for a missing field. Missing, null and [] all give
// an empty list, and a "choice" setting with an empty list accepts no value.
Result<std::vector<Choice>> read_choices(const json::Value* value) {
  std::vector<Choice> choices;
  if (value == nullptr || value->kind == json::Kind::Null) return choices;
  if (value->kind != json::Kind::Array) {
    return fail(json::error_at("invalid type: " + json::describe(*value) + ", expected a sequence",
                               value->pos));
  }
  for (const json::Value& item : value->items) {
    auto record = json::Record::read(item, choice_fields, "struct Choice");
    if (!record) return fail(std::move(record.error()));
    auto text = required_string(*record, "value");
    if (!text) return fail(std::move(text.error()));
    choices.push_back(Choice{std::move(*text)});
  }
  return choices;
}

// The first failing field ends the reading, so no half-filled setting gets out. The text of "kind"
// is not checked here: an unknown kind still parses, and `accepts` then refuses every value for
// it.
Result<Setting> read_setting(const json::Value& value) {
  auto record = json::Record::read(value, setting_fields, "struct Setting");
  if (!record) return fail(std::move(record.error()));
  Setting setting;
  // Each pair holds a field name and a pointer into `setting`, so the loop writes the members
  // directly although the pairs are copies. All four fields are required.
  for (auto [field, target] :
       {std::pair{"key", &setting.key}, std::pair{"section", &setting.section},
        std::pair{"kind", &setting.kind}, std::pair{"default", &setting.default_value}}) {
    auto text = required_string(*record, field);
    if (!text) return fail(std::move(text.error()));
    *target = std::move(*text);
  }
  auto choices = read_choices(record->find("choices"));
  if (!choices) return fail(std::move(choices.error()));
  setting.choices = std::move(*choices);
  auto min = optional_number(*record, "min");
  if (!min) return fail(std::move(min.error()));
  setting.min = *min;
  auto max = optional_number(*record, "max");
  if (!max) return fail(std::move(max.error()));
  setting.max = *max;
  if (const json::Value* source = record->find("source")) {
    auto text = json::as_optional_string(*source);
    if (!text) return fail(std::move(text.error()));
    setting.source = std::move(*text);
  }
  return setting;
}

// Compares against ASCII directly, so the locale has no say and a negative char is harmless,
// whereas std::isdigit is undefined for one.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that would break a line of the settings file or change its meaning there.
bool has_forbidden_character(std::string_view value) {
  for (char ch : value) {
    // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would count
    // as control characters below. As unsigned, 0xC3 is 195 and passes.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
    switch (ch) {
      case '"':
      case '#':
      case ';':
      case '=':
      case '[':
      case ']':
        return true;
      default:
        break;
    }
  }
  return false;
}

// A plain decimal number rounded to the nearest double; none when it overflows.
std::optional<double> read_plain_number(std::string_view text) {
  double number = 0;
  // from_chars ignores the locale, so the point is the decimal separator everywhere. It also reads
  // forms such as "1e3" and "inf", which is why the caller checks is_plain_number first.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range) {
    // The reader reports both overflow and underflow this way. Without a non-zero digit before
    // the point the true value lies below 1, so it rounded to zero rather than overflowed.
    const std::string_view integer = text.substr(0, text.find('.'));
    // "1" followed by 400 zeros has no point, so the whole text is searched and the 1 means
    // overflow. "0." followed by 400 zeros and a 1 leaves only "0", so it becomes zero.
    if (integer.find_first_of("123456789") != std::string_view::npos) return std::nullopt;
    // -0.0 compares equal to 0.0, so the sign does not affect a bound of 0.
    return text.starts_with('-') ? -0.0 : 0.0;
  }
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Toggles and choices compare text, not numbers: "01" is no toggle value. A kind not handled here
// falls through to a refusal.
bool accepts(const Setting& setting, std::string_view value) {
  if (setting.kind == "toggle") return value == "0" || value == "1";
  if (setting.kind == "choice") {
    for (const Choice& choice : setting.choices) {
      if (choice.value == value) return true;
    }
    return false;
  }
  if (setting.kind == "slider") {
    if (!is_plain_number(value)) return false;
    const std::optional<double> number = read_plain_number(value);
    if (!number || !std::isfinite(*number)) return false;
    // A missing bound becomes the extreme finite double, so it restricts nothing. It has to be
    // lowest(), as min() is the smallest positive normal double. With bounds 30 and 240, "240.0"
    // passes and "240.5" does not.
    const double lower = setting.min.value_or(std::numeric_limits<double>::lowest());
    const double upper = setting.max.value_or(std::numeric_limits<double>::max());
    return lower <= *number && *number <= upper;
  }
  if (setting.kind == "dynamic") {
    // An empty optional equals no text, so a dynamic setting without a source matches neither list
    // and is refused.
    if (setting.source == "gpus") {
      // Only the characters are checked, not whether such a GPU exists. An empty value passes, as
      // the loop finds nothing to refuse.
      for (char c : value) {
        if (!is_digit(c)) return false;
      }
      return true;
    }
    if (setting.source == "pads") {
      if (value == "auto" || value == "none" || value == "keyboard") return true;
      // The prefix test runs first, which guarantees the four characters that substr(4) skips.
      // "pad:0a1b:2" hands "0a1b:2" on.
      return value.starts_with("pad:") && is_pad_value(value.substr(4));
    }
    return false;
  }
  return false;
}

}  // namespace

// All or nothing: one bad entry fails the whole catalog with that entry's error.
Result<std::vector<Setting>> parse_catalog(std::string_view document) {
  auto root = json::parse(document);
  if (!root) return fail(std::move(root.error()));
  auto record = json::Record::read(*root, document_fields, "struct Catalog");
  if (!record) return fail(std::move(record.error()));
  auto entries = record->require("settings");
  if (!entries) return fail(std::move(entries.error()));
  const json::Value& list = **entries;
  if (list.kind != json::Kind::Array) {
    return fail(json::error_at("invalid type: " + json::describe(list) + ", expected a sequence",
                               list.pos));
  }
  std::vector<Setting> settings;
  settings.reserve(list.items.size());
  for (const json::Value& item : list.items) {
    auto setting = read_setting(item);
    if (!setting) return fail(std::move(setting.error()));
    settings.push_back(std::move(*setting));
  }
  return settings;
}

std::vector<Setting> load_catalog(std::string_view document) {
  auto settings = parse_catalog(document);
  // The parser's text is dropped here; calling parse_catalog on the same document shows the
  // reason.
  if (!settings) throw BrokenInvariant("catalog.json is valid");
  return std::move(*settings);
}

// If load_catalog throws, the static stays unbuilt and the next call tries again.
const std::vector<Setting>& CATALOG() {
  // Built once; a thread that arrives while another builds it waits.
  static const std::vector<Setting> catalog = load_catalog();
  return catalog;
}

// The returned pointer refers to an element of the static catalog, which is never changed, so
// callers may keep it and read the section from it.
Result<const Setting*> validate_setting(std::string_view key, std::string_view value) {
  const Setting* found = nullptr;
  for (const Setting& setting : CATALOG()) {
    if (setting.key == key) {
      found = &setting;
      break;
    }
  }
  if (found == nullptr) return fail("unknown setting " + std::string(key));
  // The character check covers every kind, so even a value listed among the choices is refused if
  // it contains, say, "=".
  if (has_forbidden_character(value) || !accepts(*found, value)) {
    return fail(std::string(value) + " is not a valid value for " + std::string(key));
  }
  return found;
}

// "-1.50" passes: the integer digits end at index 2, the fraction starts at 3 and runs to the end.
// "-", ".5", "5." and "+5" fail, since both digit runs need at least one digit and only "-" may
// lead.
bool is_plain_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integer_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == integer_start) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const std::size_t fraction_start = ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > fraction_start && i == text.size();
}

// Splits at the first colon, so a second one lands in the number and is refused: "ab:1:2" leaves
// "1:2". Leading zeros are fine, as in "ab:007".
bool is_pad_value(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view guid = text.substr(0, colon);
  const std::string_view number = text.substr(colon + 1);
  if (guid.empty() || guid.size() > 64 || number.empty() || number.size() > 3) return false;
  for (char c : guid) {
    if (!is_hex_digit(c)) return false;
  }
  for (char c : number) {
    if (!is_digit(c)) return false;
  }
  return true;
}

}  // namespace lrk::settings
