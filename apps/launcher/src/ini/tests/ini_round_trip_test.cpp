// Property: editing one key of a real-world INI file changes exactly that key's line, byte for
// byte, and nothing else. Fixtures come from Python's configparser and from hand-made files
// with odd spacing, prefixes, quotes, duplicate keys, malformed lines and CR LF line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/text.hpp"
#include "lrk/ini/ini.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::ini {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  std::string_view name;
  std::string_view text;
  bool round_trips;  // uniform line ends, a final line end and no byte-order mark
};

constexpr Fixture fixtures[] = {
    // configparser.ConfigParser().write(): lower-cased keys, a multi-line value, an empty section,
    // a value written "blank = " with a trailing space.
    {"configparser default",
     "[display]\nfullscreen = 1\noutput_res = 2560x1440\nwindow_size = 1600x900\n\n[frame rate]\n"
     "fps_limit = 120\n\n[input]\nplayer1_device = pad:00ff:1\nnotes = first line\n\tsecond "
     "line\n\n[empty]\n\n[audio]\nvolume = \"150\"\nblank = \n\n",
     true},
    // optionxform = str, allow_no_value, write(space_around_delimiters=False).
    {"configparser raw keys",
     "[DEFAULT]\nSOREL_Timer_1ms=0\n\n[Performance]\nFENN_ASTC=gpu\nflag\npercent=90%\n\n"
     "[display]\nFullscreen=0\n\n",
     true},
    {"hand odd spacing",
     "  fullscreen\t=\t1  \n\t[ Display ]  ; main\n\tSOREL_Output_Res   =   \"1920x1080\"   \n"
     ";comment = not a key\n#fps_limit=30\nFENN_FPS_LIMIT= 60 ; capped\nfps_limit =\n"
     "plo_volume=\"\"\n\n\n[frame rate]\n fps_limit = 90\nFPS_LIMIT = 120\n",
     true},
    {"hand CR LF duplicates",
     "[display]\r\nfullscreen=1\r\n  window_size = 1280x720\r\n\r\n[input]\r\nmotion = 0\r\n"
     "Motion = 1\r\n; end = here\r\n",
     true},
    {"hand malformed lines",
     "[broken\nfull screen = 1\n= orphan\nnoequals\ncaf\xC3\xA9 = 1\n[display\nkey-with-dash = 2\n"
     "\xC2\xA0nbsp_key\xC2\xA0= 3\nSOREL_ = empty key\n[ok]\nvalue = a = b = c\ntab\t=\tx\n",
     true},
    {"hand mixed line ends and mark", "\xEF\xBB\xBF[display]\r\nfullscreen = 1\nfov = 90", false},
};

// The raw lines of a normalised text, each with its line end.
std::vector<std::string> raw_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    out.emplace_back(text.substr(0, lf + 1));
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::string random_value(std::mt19937& rng) {
  static constexpr std::string_view alphabet = "abcXYZ0189.:-_ x";
  std::uniform_int_distribution<std::size_t> length(1, 12);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string value;
  const std::size_t n = length(rng);
  for (std::size_t i = 0; i < n; ++i) value += alphabet[pick(rng)];
  value.front() = 'v';  // no surrounding white space, so the map must report it unchanged
  value.back() = 'w';
  return value;
}

// A spelling of the canonical key that must still name it.
std::string spelling(const std::string& canonical, std::mt19937& rng) {
  static constexpr std::string_view prefixes[] = {"", "", "SOREL_", "fenn_", "Plo_"};
  std::string key(prefixes[std::uniform_int_distribution<std::size_t>(0, 4)(rng)]);
  for (char c : canonical) {
    const bool lower = std::bernoulli_distribution(0.5)(rng);
    key += (lower && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

TEST(IniRoundTrip, UntouchedFilesComeBackByteForByte) {
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    if (f.round_trips) {
      EXPECT_EQ(ini_text(ini_parse(f.text)), f.text);
    }
  }
}

TEST(IniRoundTrip, EditingAKeyChangesExactlyItsLastLine) {
  std::mt19937 rng(20240517);
  static constexpr std::string_view sections[] = {"display", "input", "", "frame rate"};
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const IniDoc base = ini_parse(f.text);
    const std::vector<std::string> base_raw = raw_lines(ini_text(base));
    std::set<std::string> keys;
    for (const std::string& line : base.lines) {
      if (auto key = line_key(line)) keys.insert(*key);
    }
    ASSERT_FALSE(keys.empty());
    for (int round = 0; round < 20; ++round) {
      for (const std::string& key : keys) {
        const std::string written = spelling(key, rng);
        const std::string value = random_value(rng);
        SCOPED_TRACE(written + " = " + value);
        IniDoc doc = base;
        ini_set(doc, written, value, sections[static_cast<std::size_t>(round) % 4]);

        std::size_t target = base.lines.size();
        for (std::size_t i = 0; i < base.lines.size(); ++i) {
          if (line_key(base.lines[i]) == key) target = i;
        }
        ASSERT_EQ(doc.lines.size(), base.lines.size());
        EXPECT_EQ(doc.crlf, base.crlf);
        const std::vector<std::string> raw = raw_lines(ini_text(doc));
        for (std::size_t i = 0; i < base.lines.size(); ++i) {
          if (i != target) {
            EXPECT_EQ(raw[i], base_raw[i]) << "line " << i;
          }
        }
        const std::string& old_line = base.lines[target];
        // Indentation and name as written, then " = " and the new value.
        const std::string_view before_eq(old_line.data(), old_line.find('='));
        const std::string_view name = trim_white_space(before_eq);
        const std::string kept(
            old_line.data(), static_cast<std::size_t>(name.data() + name.size() - old_line.data()));
        EXPECT_EQ(doc.lines[target], kept + " = " + value);

        SettingsMap expected = ini_values(base);
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        expected[lower] = value;
        EXPECT_EQ(ini_values(doc), expected);
      }
    }
  }
}

TEST(IniRoundTrip, AddingAKeyOnlyInsertsLines) {
  std::mt19937 rng(7);
  static constexpr std::string_view sections[] = {"display", "Frame Rate", "input", "new one"};
  for (const Fixture& f : fixtures) {
    for (std::string_view section : sections) {
      SCOPED_TRACE(std::string(f.name) + " / " + std::string(section));
      const IniDoc base = ini_parse(f.text);
      IniDoc doc = base;
      const std::string value = random_value(rng);
      ini_set(doc, "Brand_New_Key", value, section);
      ASSERT_GT(doc.lines.size(), base.lines.size());
      ASSERT_LE(doc.lines.size(), base.lines.size() + 3);
      // The old lines are the new document with one contiguous block taken out.
      std::size_t start = 0;
      while (start < base.lines.size() && doc.lines[start] == base.lines[start]) ++start;
      const std::size_t added = doc.lines.size() - base.lines.size();
      for (std::size_t i = start; i < base.lines.size(); ++i) {
        EXPECT_EQ(doc.lines[i + added], base.lines[i]);
      }
      EXPECT_EQ(doc.lines[start + added - 1], "brand_new_key = " + value);
      SettingsMap expected = ini_values(base);
      expected["brand_new_key"] = value;
      EXPECT_EQ(ini_values(doc), expected);
    }
  }
}

TEST(IniRoundTrip, OnDiskEditRewritesOnlyThatLine) {
  const lrk::testing::TempDir temp;
  const fs::path& dir = temp.path();
  for (const Fixture& f : fixtures) {
    if (!f.round_trips) continue;
    SCOPED_TRACE(f.name);
    const fs::path path = dir / "sorel.ini";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(f.text.data(), static_cast<std::streamsize>(f.text.size()));
    }
    IniDoc doc = ini_load(path).value();
    // The last key line of the file is the one that an edit of its key must rewrite.
    std::size_t target = 0;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
      if (line_key(doc.lines[i])) target = i;
    }
    const std::string key = *line_key(doc.lines[target]);
    ini_set(doc, key, "42", "display");
    ASSERT_TRUE(ini_save(doc, path));

    std::vector<std::string> expected = raw_lines(f.text);
    const std::string eol = expected[target].ends_with("\r\n") ? "\r\n" : "\n";
    expected[target] = doc.lines[target] + eol;
    std::string expected_text;
    for (const std::string& line : expected) expected_text += line;
    EXPECT_EQ(read_file(path).value(), expected_text);
  }
}

}  // namespace
}  // namespace lrk::ini
