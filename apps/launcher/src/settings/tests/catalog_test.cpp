// The compiled-in catalog against its source file and the settings table, the fields the
// pages read, and value validation.
#include "lrk/settings/catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "lrk/base/guarded.hpp"

namespace lrk::settings {
namespace {

// Binary mode keeps the line ends as they are on disk, which the byte-for-byte comparison with the
// compiled-in text needs. A file that cannot be opened gives an empty text.
std::string source_text() {
  std::ifstream in(LRK_CATALOG_SOURCE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An edit to the source file that has not been compiled in shows up here as a difference.
TEST(Catalog, CompiledInTextIsTheSourceFile) {
  EXPECT_EQ(catalog_document(), source_text());
  EXPECT_NO_THROW(load_catalog());
  // Two calls must give the same object, so a pointer to one of its settings does not depend on
  // which call it came from.
  EXPECT_EQ(&CATALOG(), &CATALOG());
}

// The 47 settings: key, group, section, kind, default, and what they accept (choice values
// joined by "|", slider bounds "min..max", the source of a dynamic list).
struct Row {
  // accepts is written in the form accepted_of builds, so a single string comparison covers
  // choices, slider bounds and list sources. It is empty for toggles.
  std::string_view key, group, section, kind, default_value, accepts;
};
// The rows are in catalog order, because the test below pairs them by index. A setting added to
// the catalog needs its row at the same position. A leading "|" in accepts, as for lang and
// menu_lang, means that the first choice is the empty value.
constexpr Row table[] = {
    {"output_res", "display", "display", "choice", "1920x1080",
     "1280x720|1920x1080|2560x1440|3840x2160"},
    {"fullscreen", "display", "display", "toggle", "0", ""},
    {"window_size", "display", "display", "choice", "1280x720",
     "1280x720|1600x900|1920x1080|2560x1440"},
    {"fps_limit", "display", "frame rate", "choice", "60", "30|60|90|120"},
    {"vk_present", "display", "display", "choice", "mailbox", "mailbox|fifo|immediate"},
    {"render_scale", "display", "display", "choice", "100", "100|game"},
    {"upscaler", "display", "display", "choice", "fsr", "fsr|bilinear"},
    {"sharpness", "display", "display", "slider", "80", "0..100"},
    {"aspect", "display", "display", "choice", "fit", "fit|stretch"},
    {"fov", "display", "display", "slider", "100", "70..140"},
    {"perf_overlay", "display", "display", "choice", "off", "off|fps|full"},
    {"gpu_index", "display", "display", "dynamic", "", "gpus"},
    {"device_profile", "display", "display", "choice", "auto", "auto|desktop|deck"},
    {"color_preset", "picture", "display", "choice", "default", "default|vivid|clarity|custom"},
    {"color_brightness", "picture", "display", "slider", "0", "-30..30"},
    {"color_contrast", "picture", "display", "slider", "100", "70..150"},
    {"color_saturation", "picture", "display", "slider", "100", "50..200"},
    {"color_gamma", "picture", "display", "slider", "1", "0.8..1.2"},
    {"lang", "game", "language", "choice", "",
     "|en-US|en-GB|it|fr|fr-CA|de|es|es-419|nl|pt|pt-BR|ru|ja|ko|zh-Hans|zh-Hant"},
    {"menu_lang", "game", "language", "choice", "", "|en|it|ru"},
    {"operation_mode", "game", "language", "choice", "docked", "docked|handheld"},
    {"assume_focus", "game", "display", "toggle", "1", ""},
    {"volume", "audio", "audio", "slider", "100", "0..200"},
    {"player1_device", "controls", "input", "dynamic", "auto", "pads"},
    {"player1_type", "controls", "input", "choice", "pro", "pro|dual"},
    {"player2_device", "controls", "input", "dynamic", "auto", "pads"},
    {"player2_type", "controls", "input", "choice", "pro", "pro|dual"},
    {"pad_layout", "controls", "input", "choice", "auto", "auto|nintendo|xbox|xbox_prompts"},
    {"stick_deadzone", "controls", "input", "slider", "8", "0..50"},
    {"motion", "controls", "input", "toggle", "1", ""},
    {"rumble_strength", "controls", "input", "slider", "130", "0..300"},
    {"rumble_curve", "controls", "input", "slider", "0.6", "0.2..1.5"},
    {"rumble_triggers", "controls", "input", "toggle", "0", ""},
    {"mouse_sens", "controls", "input", "slider", "1", "0.1..10"},
    {"replay_async", "performance", "performance", "toggle", "0", ""},
    {"async_preempt", "performance", "performance", "choice", "1", "0|1|2"},
    {"free_cores", "performance", "performance", "toggle", "0", ""},
    {"timer_1ms", "performance", "performance", "toggle", "1", ""},
    {"lazy_heap", "performance", "performance", "choice", "auto", "auto|0|1"},
    {"small_memory_pools", "performance", "performance", "toggle", "1", ""},
    {"source_compress", "performance", "performance", "toggle", "1", ""},
    {"pipe_prebuild", "performance", "performance", "toggle", "1", ""},
    {"xlate_prefetch", "performance", "performance", "toggle", "1", ""},
    {"astc", "performance", "performance", "choice", "auto", "auto|gpu|native|cpu"},
    {"tex_vram_pressure", "performance", "performance", "slider", "90", "50..100"},
    {"vk_validation", "diagnostics", "performance", "toggle", "0", ""},
    {"flight", "diagnostics", "diagnostics", "toggle", "0", ""},
};

// Turns a setting's limits back into the text used in the table, for example "70..140" for fov or
// "auto|gpu|native|cpu" for astc.
std::string accepted_of(const Setting& s) {
  if (s.kind == "choice") {
    std::string joined;
    for (std::size_t i = 0; i < s.choices.size(); ++i) {
      // The separator depends on the index and not on whether joined is empty. For menu_lang the
      // first value is empty and the result must be "|en|it|ru"; testing for an empty string would
      // lose the leading bar.
      joined += (i == 0 ? "" : "|") + s.choices[i].value;
    }
    return joined;
  }
  if (s.kind == "slider") {
    std::ostringstream text;
    // Default stream formatting prints no trailing zeros, so bounds come out as "0..100" or
    // "0.8..1.2", just as the table writes them.
    text << *s.min << ".." << *s.max;
    return text.str();
  }
  // A dynamic setting without a source gives "?", which matches no row and so fails the comparison
  // instead of throwing.
  if (s.kind == "dynamic") return s.source.value_or("?");
  return "";
}

TEST(Catalog, SettingsMatchTheTable) {
  const std::vector<Setting>& catalog = CATALOG();
  // This has to be an ASSERT: with unequal sizes the loop below could index past the end of the
  // table.
  ASSERT_EQ(catalog.size(), std::size(table));
  // The group is checked in the JSON source, where entry i must be the same setting as catalog
  // entry i.
  const auto json = nlohmann::json::parse(source_text());
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const Setting& s = catalog[i];
    const Row& row = table[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(s.key, row.key);
    EXPECT_EQ(json["settings"][i]["group"], row.group);
    EXPECT_EQ(s.section, row.section);
    EXPECT_EQ(s.kind, row.kind);
    EXPECT_EQ(s.default_value, row.default_value);
    EXPECT_EQ(accepted_of(s), row.accepts);
    // Every default has to pass its own validation, including the empty defaults of gpu_index,
    // lang and menu_lang.
    EXPECT_TRUE(validate_setting(s.key, s.default_value)) << "default " << s.default_value;
  }
}

TEST(Catalog, PageFieldsArePresentAndConsistent) {
  // The ordered variant keeps the keys as the file has them. The plain json type sorts them, and
  // the check of the top-level order below would then pass for any order in the file.
  const auto doc = nlohmann::ordered_json::parse(source_text());
  std::vector<std::string> top;
  for (const auto& [key, value] : doc.items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"$comment", "file", "groups", "settings"}));
  EXPECT_EQ(doc["file"], "sorel.ini");

  // Group ids in the order of the document, each with whether it is marked advanced.
  const std::vector<std::pair<std::string, bool>> groups = {
      {"display", false},  {"picture", false},    {"game", false},      {"audio", false},
      {"controls", false}, {"performance", true}, {"diagnostics", true}};
  ASSERT_EQ(doc["groups"].size(), groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& g = doc["groups"][i];
    EXPECT_EQ(g["id"], groups[i].first);
    EXPECT_TRUE(g["label"].is_string() && !g["label"].get<std::string>().empty());
    EXPECT_EQ(g.value("advanced", false), groups[i].second);
    // The flag is either absent or true. An explicit false is refused, so there is one way to
    // write each state.
    if (g.contains("advanced")) {
      EXPECT_EQ(g["advanced"], true);
    }
  }

  // Counters for the optional fields. They are compared with fixed totals after the loop, so a
  // flag gained or lost by any setting is noticed.
  int restart = 0, advanced = 0, when = 0, unit = 0;
  std::set<std::string> restart_keys, advanced_keys;
  for (const auto& s : doc["settings"]) {
    const std::string key = s["key"];
    SCOPED_TRACE(key);
    EXPECT_FALSE(s["label"].get<std::string>().empty());
    EXPECT_FALSE(s["help"].get<std::string>().empty());
    // Settings without choices fall back to an empty array, and the loop does nothing for them.
    for (const auto& c : s.value("choices", nlohmann::ordered_json::array())) {
      EXPECT_FALSE(c["label"].get<std::string>().empty());
    }
    // Only sliders must have a step and a number format. The format has to be one of three that
    // print zero, one or two decimals.
    if (s["kind"] == "slider") {
      EXPECT_TRUE(s["step"].is_number());
      const std::set<std::string> formats = {"%.0f", "%.1f", "%.2f"};
      EXPECT_TRUE(formats.contains(s["format"].get<std::string>()));
    }
    if (s.contains("unit")) {
      ++unit;
      EXPECT_EQ(s["unit"], "%");
    }
    if (s.contains("restart")) {
      ++restart;
      EXPECT_EQ(s["restart"], true);
      restart_keys.insert(key);
    }
    if (s.contains("advanced")) {
      ++advanced;
      EXPECT_EQ(s["advanced"], true);
      advanced_keys.insert(key);
    }
    if (s.contains("when")) {
      ++when;
      // Each condition names another setting and the value it must have. Validating the pair
      // catches a condition whose key was renamed or whose value is no longer accepted, which
      // could not be met.
      for (const auto& [other, wanted] : s["when"].items()) {
        EXPECT_TRUE(validate_setting(other, wanted.get<std::string>())) << other;
      }
    }
  }
  // These totals are exact, so giving a setting one of these fields, or taking it away, means
  // changing the number here as well.
  EXPECT_EQ(restart, 18);
  EXPECT_EQ(advanced, 2);
  EXPECT_EQ(when, 6);
  EXPECT_EQ(unit, 8);
  EXPECT_EQ(advanced_keys, (std::set<std::string>{"device_profile", "rumble_curve"}));
  // Seven of the 18 restart keys are checked by name; the rest are covered by the count alone.
  for (std::string_view key :
       {"output_res", "render_scale", "gpu_index", "lang", "astc", "vk_validation", "flight"}) {
    EXPECT_TRUE(restart_keys.contains(std::string(key))) << key;
  }
}

TEST(Catalog, ParseErrorsAndBrokenDocument) {
  struct Case {
    std::string_view name, document;
  };
  // Each document breaks one thing. A repeated key is refused instead of letting one of the two
  // values win, and a min given as the text "0" is not converted to a number.
  const Case cases[] = {
      {"not JSON", "{"},
      {"settings missing", R"({"file": "sorel.ini"})"},
      {"settings not a list", R"({"settings": {}})"},
      {"key missing", R"({"settings": [{"section": "a", "kind": "toggle", "default": "0"}]})"},
      {"key repeated",
       R"({"settings": [{"key": "a", "key": "b", "section": "a", "kind": "toggle", "default": "0"}]})"},
      {"min not a number",
       R"({"settings": [{"key": "a", "section": "a", "kind": "slider", "default": "0", "min": "0"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_catalog(c.document));
  }
  try {
    // The entry has a key but lacks its section, kind and default. Where parse_catalog returns an
    // error, load_catalog throws, as a broken catalog is treated as a broken invariant and not as
    // bad input.
    load_catalog(R"({"settings": [{"key": "a"}]})");
    // Reached only if nothing was thrown.
    ADD_FAILURE() << "a broken document loaded";
  } catch (const BrokenInvariant& broken) {
    EXPECT_STREQ(broken.what(), "catalog.json is valid");
  }

  // Unknown fields such as x and label are ignored, the order of fields does not matter, and a
  // source is accepted on a choice setting too.
  const auto ok = parse_catalog(
      R"({"x": 1, "settings": [{"label": "L", "key": "a", "section": "s", "kind": "choice",
          "default": "b", "choices": [{"value": "b", "label": "B"}], "source": "pads"}]})");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].choices.size(), 1u);
  EXPECT_EQ((*ok)[0].source, "pads");
  // An absent bound stays unset instead of becoming 0, which would be a real limit.
  EXPECT_FALSE((*ok)[0].min);
}

TEST(Validation, AcceptsAndRefuses) {
  struct Case {
    std::string_view key;
    std::string value;
    bool accepted;
  };
  // A 1 with 400 zeros is well-formed but too large for a double, whose limit is about 1.8e308. It
  // must be refused and not wrap or throw.
  const std::string big = "1" + std::string(400, '0');
  // This is about -1e-401, too small for a double, so it becomes zero. It is accepted for
  // sharpness although the exact number lies just below the minimum of 0.
  const std::string tiny = "-0." + std::string(400, '0') + "1";
  // Toggles and choices match whole texts, so "01" is refused for fullscreen and 45 for fps_limit
  // although it lies between 30 and 60. Sliders compare numbers with both bounds included, so
  // "007" counts as 7 and "1.20" as 1.2. Pad values take at most 64 hex digits and then one to
  // three decimal digits.
  const Case cases[] = {
      {"fullscreen", "0", true},
      {"fullscreen", "1", true},
      {"fullscreen", "true", false},
      {"fullscreen", "01", false},
      {"fullscreen", " 1", false},
      {"lang", "", true},
      {"menu_lang", "", true},
      {"output_res", "", false},
      {"output_res", "2560x1440", true},
      {"fps_limit", "45", false},
      {"sharpness", "0", true},
      {"sharpness", "100", true},
      {"sharpness", "007", true},
      {"sharpness", "-0", true},
      {"sharpness", "101", false},
      {"sharpness", "-1", false},
      {"sharpness", "50.", false},
      {"sharpness", "1e2", false},
      {"sharpness", "+5", false},
      {"sharpness", tiny, true},
      {"color_gamma", "0.8", true},
      {"color_gamma", "1.20", true},
      {"color_gamma", "1", true},
      {"color_gamma", "0.79", false},
      {"color_gamma", "1.21", false},
      {"color_brightness", "-30", true},
      {"volume", big, false},
      {"gpu_index", "", true},
      {"gpu_index", "0", true},
      {"gpu_index", "12", true},
      {"gpu_index", "-1", false},
      {"gpu_index", "1.0", false},
      {"gpu_index", "a", false},
      {"player1_device", "auto", true},
      {"player1_device", "none", true},
      {"player1_device", "keyboard", true},
      {"player1_device", "pad:00ff:1", true},
      {"player2_device", "pad:ABCdef:999", true},
      {"player1_device", "Auto", false},
      {"player1_device", "pad:", false},
      {"player1_device", "pad::1", false},
      {"player1_device", "pad:abc:", false},
      {"player1_device", "pad:abc:1000", false},
      {"player1_device", "pad:abg:1", false},
      {"player1_device", "pad:abc:1:2", false},
      {"player1_device", "pad:" + std::string(64, 'a') + ":1", true},
      {"player1_device", "pad:" + std::string(65, 'a') + ":1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = '" + c.value + "'");
    const auto result = validate_setting(c.key, c.value);
    EXPECT_EQ(result.has_value(), c.accepted);
    if (result) {
      // Success hands back the catalog entry for the key, which write_setting uses to find the
      // section.
      EXPECT_EQ((*result)->key, c.key);
    } else {
      EXPECT_EQ(result.error(), c.value + " is not a valid value for " + std::string(c.key));
    }
  }
}

TEST(Validation, ForbiddenCharactersAndUnknownKeys) {
  // Each would let a value break out of its line or change the file's meaning.
  for (std::string_view bad : {"=", ";", "#", "\"", "[", "]", "\t", "\n", "\r", "\x7F", "\x01"}) {
    for (const Setting& s : CATALOG()) {
      // For choices and toggles the text before the forbidden character is a valid value, for
      // example "1=" for fullscreen, so the character alone is the reason for the refusal. The
      // last choice is used because the first may be empty.
      const std::string value = s.kind == "choice" && !s.choices.empty()
                                    ? s.choices.back().value + std::string(bad)
                                    : "1" + std::string(bad);
      const auto result = validate_setting(s.key, value);
      ASSERT_FALSE(result) << s.key;
      EXPECT_EQ(result.error(), value + " is not a valid value for " + s.key);
    }
  }
  // Keys must match exactly, including case. SOREL_FULLSCREEN is understood as a spelling of
  // fullscreen inside an ini file, but it is not a key that can be validated.
  for (std::string_view key : {"Fullscreen", "SOREL_FULLSCREEN", " fullscreen", "nonsense", ""}) {
    const auto result = validate_setting(key, "1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unknown setting " + std::string(key));
  }
}

// These two functions check form only. A number is an optional minus, digits, and optionally a
// point with digits after it; whether it fits a slider is decided in validate_setting.
TEST(Validation, NumberAndPadGrammars) {
  for (std::string_view yes : {"-5", "007", "0.60", "0", "-0.0"}) {
    EXPECT_TRUE(is_plain_number(yes)) << yes;
  }
  for (std::string_view no : {"", "-", "+5", "5.", ".5", "1.2.3", "1e3", " 1", "1 ", "--1"}) {
    EXPECT_FALSE(is_plain_number(no)) << no;
  }
  // The text tested here is the part after "pad:". It needs hex digits in either case, a colon,
  // and one to three decimal digits.
  for (std::string_view yes : {"0:0", "aBc:123", "F:9"}) EXPECT_TRUE(is_pad_value(yes)) << yes;
  for (std::string_view no : {"", ":", "abc", "abc:", ":1", "ab c:1", "abc:12a", "abc:1234"}) {
    EXPECT_FALSE(is_pad_value(no)) << no;
  }
}

}  // namespace
}  // namespace lrk::settings
