// Key recognition, edits, value extraction, and loading/saving of INI documents.
#include "lrk/ini/ini.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lrk/base/atomic_file.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::ini {
namespace {

namespace fs = std::filesystem;

// Builds a document straight from its lines, without going through ini_parse. The lines carry no
// line ends and the second member, crlf, is false, so ini_text would end each of them with a plain
// LF.
IniDoc doc_of(std::vector<std::string> lines) { return IniDoc{std::move(lines), false}; }

// An absent key and an empty key are different answers. "= 1" has no name and gives nullopt, while
// "SOREL_ = 3" has a valid name whose prefix strips away to nothing and gives "". Code that tests
// the optional therefore still treats the second line as a key line.
TEST(IniKeys, CanonicalAndLineKeys) {
  struct Case {
    std::string_view line;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"fullscreen = 1", "FULLSCREEN"},
      {"SOREL_Fullscreen=1", "FULLSCREEN"},
      {"  FENN_fps_limit\t= 60", "FPS_LIMIT"},
      {"PLO_x=1", "X"},
      {"SOREL_FENN_X = 1", "FENN_X"},  // one prefix only
      {"SOREL_ = 3", ""},
      {"\xC2\xA0volume\xE2\x80\x83= 5", "VOLUME"},  // Unicode white space around the name
      {"# fullscreen = 1", std::nullopt},
      {"; fullscreen = 1", std::nullopt},
      {"  [display] = 1", std::nullopt},
      {"fullscreen", std::nullopt},
      {"full screen = 1", std::nullopt},
      {"= 1", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"fov-x = 1", std::nullopt},
      {"caf\xC3\xA9 = 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line_key(c.line), c.key);
  }
  // Given a bare name instead of a line, canonical_key trims the white space, drops the prefix
  // whatever its case, then upper-cases the rest.
  EXPECT_EQ(canonical_key(" sorel_fullscreen "), "FULLSCREEN");
  EXPECT_EQ(canonical_key("PLO_"), "");
}

// ini_set takes one of two routes. If some line already holds the key, the last such line is
// rewritten where it stands. Otherwise a new line goes after the last non-blank line of the
// section's last block, or a new header is appended at the end. In "inserted before trailing blank
// lines" the display block covers indexes 0 to 3 and its last non-blank line is index 1, so the
// new line lands at index 2.
TEST(IniSet, EditsAndInsertions) {
  struct Case {
    std::string_view name;
    std::vector<std::string> before;
    // The section counts only when no line holds the key yet. In "rewritten where it stands, not
    // moved" the caller passes "display", but the line under [input] is edited and stays there.
    std::string_view key, value, section;
    // The whole document after the call, so a stray change to an unrelated line fails the case
    // too.
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"keeps prefix and case",
       {"[display]", "SOREL_Fullscreen=1"},
       "fullscreen",
       "0",
       "display",
       {"[display]", "SOREL_Fullscreen = 0"}},
      {"keeps indentation, drops old tail",
       {"[frame rate]", "  FPS_LIMIT = 60 ; note"},
       "fps_limit",
       "30",
       "frame rate",
       {"[frame rate]", "  FPS_LIMIT = 30"}},
      {"rewritten where it stands, not moved",
       {"[input]", "fullscreen = 1", "[display]", "fov = 90"},
       "fullscreen",
       "0",
       "display",
       {"[input]", "fullscreen = 0", "[display]", "fov = 90"}},
      {"last of two lines",
       {"[display]", "fullscreen = 1", "FULLSCREEN = 1"},
       "fullscreen",
       "0",
       "display",
       {"[display]", "fullscreen = 1", "FULLSCREEN = 0"}},
      {"non-key lines are not matched",
       {"[display]", "# fullscreen = 1", "; fullscreen = 1", "fullscreen", "full screen = 1",
        "= 1"},
       "fullscreen",
       "1",
       "display",
       {"[display]", "# fullscreen = 1", "; fullscreen = 1", "fullscreen", "full screen = 1", "= 1",
        "fullscreen = 1"}},
      {"empty document", {}, "fullscreen", "0", "display", {"[display]", "fullscreen = 0"}},
      {"appends after a blank separator",
       {"[input]", "motion = 1"},
       "fullscreen",
       "0",
       "display",
       {"[input]", "motion = 1", "", "[display]", "fullscreen = 0"}},
      {"no extra blank after a blank last line",
       {"[input]", "motion = 1", ""},
       "fullscreen",
       "0",
       "display",
       {"[input]", "motion = 1", "", "[display]", "fullscreen = 0"}},
      {"empty section appends no header", {"a = 1"}, "b", "2", "", {"a = 1", "", "b = 2"}},
      {"inserted before trailing blank lines",
       {"[display]", "fov = 90", "", "", "[input]", "motion = 1"},
       "fullscreen",
       "1",
       "display",
       {"[display]", "fov = 90", "fullscreen = 1", "", "", "[input]", "motion = 1"}},
      {"header variants match",
       {"[ Display ] ; main", "", "[x]"},
       "fullscreen",
       "1",
       "DISPLAY",
       {"[ Display ] ; main", "fullscreen = 1", "", "[x]"}},
      {"section name with a space",
       {"[frame rate]", "", "[display]"},
       "fps_limit",
       "60",
       "frame rate",
       {"[frame rate]", "fps_limit = 60", "", "[display]"}},
      {"last block of a repeated section",
       {"[display]", "a = 1", "[input]", "b = 1", "[display]", "c = 1", "; end"},
       "fov",
       "90",
       "display",
       {"[display]", "a = 1", "[input]", "b = 1", "[display]", "c = 1", "; end", "fov = 90"}},
      {"unclosed bracket is an ordinary line",
       {"[display]", "fov = 1", "[broken", "", "[input]"},
       "motion",
       "1",
       "display",
       {"[display]", "fov = 1", "[broken", "motion = 1", "", "[input]"}},
      {"lines before the first header are in no section",
       {"fov = 1", "[input]"},
       "aspect",
       "fit",
       "display",
       {"fov = 1", "[input]", "", "[display]", "aspect = fit"}},
      {"new key written in lower case as given",
       {},
       "Output_Res",
       "1280x720",
       "Display",
       {"[display]", "output_res = 1280x720"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniDoc doc = doc_of(c.before);
    ini_set(doc, c.key, c.value, c.section);
    EXPECT_EQ(doc.lines, c.after);
  }
}

// Lines are applied from top to bottom. A later value replaces an earlier one and an empty value
// takes the key out of the map. Just one outer pair of quotes is removed: ""x"" becomes "x" with
// its inner quotes, while a lone quote stays because a pair needs two characters.
TEST(IniValues, ExtractionRules) {
  struct Case {
    std::string_view name;
    std::vector<std::string> lines;
    // Section names leave no trace here: alpha and zeta stand under [b] but appear as bare keys.
    SettingsMap values;
  };
  const Case cases[] = {
      {"canonical lower-case keys in byte order",
       {"[b]", "SOREL_Zeta = 1", "alpha=2", "PLO_Beta =  x y  "},
       {{"alpha", "2"}, {"beta", "x y"}, {"zeta", "1"}}},
      {"no inline comments", {"fps_limit = 60 ; locked"}, {{"fps_limit", "60 ; locked"}}},
      {"later line wins", {"a = 1", "A = 2"}, {{"a", "2"}}},
      {"empty value cancels", {"fullscreen = 1", "fullscreen ="}, {}},
      {"empty quotes cancel", {"fullscreen = 1", "fullscreen = \"\""}, {}},
      {"one quote pair removed",
       {"a = \"\"x\"\"", "b = \"", "c = \"y"},
       {{"a", "\"x\""}, {"b", "\""}, {"c", "\"y"}}},
      {"first equals sign splits", {"a = b = c"}, {{"a", "b = c"}}},
      {"non-key lines ignored", {"# a = 1", "; b = 2", "c", "d e = 1", "= 3", "[f] = 1"}, {}},
      {"empty key", {"SOREL_ = v"}, {{"", "v"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ini_values(doc_of(c.lines)), c.values);
  }
}

// Removal matches by canonical key across sections, so the prefixed, indented line under [input]
// goes along with the plain one under [display]. The commented-out line stays because it has no
// key.
TEST(IniRemove, RemovesEveryLineOfTheKeyOnly) {
  IniDoc doc = doc_of({"[display]", "fullscreen = 1", "# fullscreen = 1", "[input]",
                       "  SOREL_FULLSCREEN=0", "motion = 1"});
  ini_remove(doc, "fullscreen");
  EXPECT_EQ(doc.lines,
            (std::vector<std::string>{"[display]", "# fullscreen = 1", "[input]", "motion = 1"}));
  // Removing a key that no line holds must leave both the lines and the line end flag as they
  // were.
  const IniDoc before = doc;
  ini_remove(doc, "absent");
  EXPECT_EQ(doc, before);
}

// A document keeps one line end flag for all its lines, not one per line. For "a\r\nb\nc" the
// single CR LF sets the flag, and writing then gives all three lines CR LF.
TEST(IniText, ParseAndWriteLineEnds) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::vector<std::string> lines;
    bool crlf;
    // Kept apart from the input because writing normalises: a byte-order mark goes, an unfinished
    // last line gains its line end, and a document without lines becomes a single LF.
    std::string_view written;
  };
  const Case cases[] = {
      {"LF", "a = 1\n[b]\n", {"a = 1", "[b]"}, false, "a = 1\n[b]\n"},
      {"one CR LF makes every line CR LF", "a\r\nb\nc", {"a", "b", "c"}, true, "a\r\nb\r\nc\r\n"},
      {"lone CR stays in the line", "a\rb\n", {"a\rb"}, false, "a\rb\n"},
      {"byte-order mark dropped", "\xEF\xBB\xBF[x]\n", {"[x]"}, false, "[x]\n"},
      {"last line gains a line end", "a", {"a"}, false, "a\n"},
      {"empty text", "", {}, false, "\n"},
      {"blank lines kept", "\n\na\n\n", {"", "", "a", ""}, false, "\n\na\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IniDoc doc = ini_parse(c.input);
    // A line end closes a line and does not open another, so the four LFs in "\n\na\n\n" give four
    // lines, not five.
    EXPECT_EQ(doc.lines, c.lines);
    EXPECT_EQ(doc.crlf, c.crlf);
    EXPECT_EQ(ini_text(doc), c.written);
  }
}

// GoogleTest constructs a new fixture for each test, so a test starts with its own TempDir and
// sees no files left by another.
class IniFiles : public ::testing::Test {
 protected:
  void write(const fs::path& path, std::string_view bytes) {
    // Binary mode stops Windows from turning LF into CR LF, which would spoil the exact bytes
    // these tests depend on. Opening also truncates an existing file, and the stream is flushed
    // and closed when the function returns.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  lrk::testing::TempDir m_temp;
  // Refers into m_temp, so m_temp must stay declared first to be constructed before it.
  const fs::path& m_dir = m_temp.path();
};

// A missing file, or a missing folder above it, loads as an empty document. Bad text and other
// read failures come back as errors.
TEST_F(IniFiles, LoadMissingEmptyBomAndInvalid) {
  EXPECT_EQ(ini_load(m_dir / "absent.ini").value(), IniDoc{});
  EXPECT_EQ(ini_load(m_dir / "no" / "such" / "sorel.ini").value(), IniDoc{});

  write(m_dir / "bom.ini", "\xEF\xBB\xBF[display]\r\nfullscreen = 1\r\n");
  const IniDoc doc = ini_load(m_dir / "bom.ini").value();
  EXPECT_EQ(doc.lines, (std::vector<std::string>{"[display]", "fullscreen = 1"}));
  EXPECT_TRUE(doc.crlf);

  const fs::path bad = m_dir / "bad.ini";
  // The byte 0xFF cannot occur in UTF-8.
  write(bad, "a = \xFF\n");
  const auto loaded = ini_load(bad);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), bad.string() + " is not UTF-8 text");

  fs::create_directories(m_dir / "folder.ini");
  const auto folder = ini_load(m_dir / "folder.ini");
  ASSERT_FALSE(folder);
  // The error number and wording depend on the platform, so only the fixed part of the message is
  // compared.
  EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

TEST_F(IniFiles, SaveCreatesFoldersAndReplacesWhole) {
  const fs::path path = m_dir / "data" / "deeper" / "sorel.pending.ini";
  IniDoc doc = ini_load(path).value();
  ini_set(doc, "fullscreen", "1", "display");
  ASSERT_TRUE(ini_save(doc, path));
  EXPECT_EQ(read_file(path).value(), "[display]\nfullscreen = 1\n");
  // The save goes through a part file beside the target, and a successful one must not leave it
  // behind.
  EXPECT_FALSE(fs::exists(m_dir / "data" / "deeper" / "sorel.pending.ini.part"));

  write(path, "\xEF\xBB\xBF# mine\r\nFULLSCREEN=1\n");
  doc = ini_load(path).value();
  ini_set(doc, "fullscreen", "0", "display");
  ASSERT_TRUE(ini_save(doc, path));
  // Loading drops the mark and the one CR LF sets the flag for the document, so the edited line,
  // which ended in LF, is now written with CR LF.
  EXPECT_EQ(read_file(path).value(), "# mine\r\nFULLSCREEN = 0\r\n");
}

TEST_F(IniFiles, FailedSaveLeavesTargetUntouched) {
  // A file where the folder should be: the folder cannot be created.
  write(m_dir / "blocker", "keep");
  const auto blocked = ini_save(doc_of({"a = 1"}), m_dir / "blocker" / "sorel.ini");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
  EXPECT_EQ(read_file(m_dir / "blocker").value(), "keep");

  // A folder in the target's place cannot be replaced.
  fs::create_directories(m_dir / "sorel.ini" / "inside");
  EXPECT_FALSE(ini_save(doc_of({"a = 1"}), m_dir / "sorel.ini"));
  EXPECT_TRUE(fs::is_directory(m_dir / "sorel.ini" / "inside"));
}

// The two documents differ in text and length, 200 lines of 10 bytes against 300 lines of 9, so
// mixed content or a leftover tail would equal neither. Either thread may save last, hence both
// results are accepted.
TEST_F(IniFiles, ConcurrentSavesOfOneFileNeverMix) {
  // Both threads write through the same part file name; each save must land whole.
  const fs::path path = m_dir / "sorel.ini";
  const IniDoc a = doc_of(std::vector<std::string>(200, "alpha = 1"));
  const IniDoc b = doc_of(std::vector<std::string>(300, "beta = 2"));
  // Both threads may increment this, so it has to be atomic.
  std::atomic<int> failures = 0;
  auto saver = [&](const IniDoc& doc) {
    for (int i = 0; i < 100; ++i) {
      if (!ini_save(doc, path)) ++failures;
    }
  };
  // std::thread copies its arguments; std::cref makes it pass a reference instead. The documents,
  // the path and the counter outlive both threads because of the joins below.
  std::thread first(saver, std::cref(a));
  std::thread second(saver, std::cref(b));
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string text = read_file(path).value();
  EXPECT_TRUE(text == ini_text(a) || text == ini_text(b));
}

}  // namespace
}  // namespace lrk::ini
