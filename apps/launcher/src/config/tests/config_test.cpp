// launcher.json: reading rules, moving a damaged file aside, and saving.
#include "lrk/config/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk {
namespace {

namespace fs = std::filesystem;
using testing::make_folder;
using testing::read_bytes;
using testing::TempDir;
using testing::write_file;

TEST(ParseConfig, ValidFiles) {
  Config full;
  full.nup = R"(C:\Games\base.nup)";
  full.update_nup = "/home/p/update.nup";
  // An empty string is a set value, distinct from an absent output, and reading must keep the two
  // apart.
  full.output = "";
  // Filled by position in the field order of UiPrefs, the same order the array form in the table
  // uses.
  full.ui = {"it", true, false, 12, true};
  Config partial;
  partial.nup = "a.nup";

  struct Case {
    std::string_view name;
    std::string_view text;
    Config expected;
  };
  // The whole record is compared, so every row also checks that the fields it does not mention
  // keep their defaults. In the last row "NUP" and "theme" are unknown keys and change nothing.
  const std::vector<Case> cases{
      {"empty object", "{}", Config{}},
      {"empty array", " [ ]\r\n\t", Config{}},
      {"all keys",
       R"({"nup":"C:\\Games\\base.nup","update_nup":"/home/p/update.nup","dlc_nup":null,
          "output":"","ui":{"language":"it","close_on_play":true,"check_updates":false,
          "jobs":12,"rate_unlock":true}})",
       full},
      {"array form with trailing values missing", R"(["a.nup", null])", partial},
      {"ui in array form",
       R"(["C:\\Games\\base.nup", "/home/p/update.nup", null, "", ["it", true, false, 12, true]])",
       full},
      {"unknown keys of any type are skipped, also repeated; keys are case-sensitive",
       R"({"NUP":"x","extra":[1,{"a":2}],"extra":null,"nup":"a.nup","ui":{"theme":"dark"}})",
       partial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = parse_config(c.text);
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(*config, c.expected);
  }
}

TEST(ParseConfig, InvalidFiles) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1 and point at the start of what was refused. In {"nup":5} the 5 is the
  // eighth character; for a repeated key it is the second key, at 12; for the array that is too
  // long it is the sixth element, at 25.
  const std::vector<Case> cases{
      {R"({"ui":null})", "invalid type: null, expected struct UiPrefs at line 1 column 7"},
      {R"({"nup":5})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"ui":{"jobs":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 15"},
      {R"({"ui":{"jobs":2.5}})",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 15"},
      {R"({"ui":{"jobs":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"ui":{"close_on_play":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 24"},
      {R"({"ui":{"language":null}})", "invalid type: null, expected a string at line 1 column 19"},
      {R"({"nup":"a","nup":"b"})", "duplicate field `nup` at line 1 column 12"},
      {R"([null,null,null,null,{},null])",
       "invalid length 6, expected struct Config with 5 elements at line 1 column 25"},
      {"5", "invalid type: integer `5`, expected struct Config at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = parse_config(c.text);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), c.error);
  }
  // Texts that are not one JSON value: the reader's own description, with its position.
  for (std::string_view text : {"\xEF\xBB\xBF{}", "{} {}", "", "{\"nup\":\"\xFF\"}"}) {
    SCOPED_TRACE(text);
    auto config = parse_config(text);
    ASSERT_FALSE(config.has_value());
    EXPECT_NE(config.error().find(" at line 1 column "), std::string::npos) << config.error();
  }
}

TEST(UiPrefsField, ExactKeysOnly) {
  EXPECT_EQ(ui_prefs_field("language"), UiPrefsField::Language);
  EXPECT_EQ(ui_prefs_field("close_on_play"), UiPrefsField::CloseOnPlay);
  EXPECT_EQ(ui_prefs_field("check_updates"), UiPrefsField::CheckUpdates);
  EXPECT_EQ(ui_prefs_field("jobs"), UiPrefsField::Jobs);
  EXPECT_EQ(ui_prefs_field("rate_unlock"), UiPrefsField::RateUnlock);
  // A capital letter is enough to make a key unknown.
  EXPECT_EQ(ui_prefs_field("Jobs"), std::nullopt);
  EXPECT_EQ(ui_prefs_field("theme"), std::nullopt);
}

TEST(SerializeUiEntry, CompactInKeyOrder) {
  json::Writer state = json::Writer::object();
  state["version"] = "0.1.1";
  // The entry is added after "version", which shows that the object keeps what it already held.
  serialize_ui_entry(state, UiPrefs{});
  EXPECT_EQ(state.dump(), R"({"version":"0.1.1","ui":{"language":"auto","close_on_play":false,)"
                          R"("check_updates":true,"jobs":0,"rate_unlock":false}})");
}

// load_config with a fixed clock and the reported lines collected.
struct Loader {
  std::vector<std::string> reports;
  // Held constant so that backup names are predictable and several loads fall within the same
  // second, which forces the numbered suffixes.
  std::string now = "1700000000";
  // The hooks capture this Loader by pointer; that holds because load_config uses them only during
  // the call.
  Config load(const fs::path& data_dir) {
    return load_config(data_dir,
                       {.timestamp = [this] { return now; },
                        .report = [this](std::string_view l) { reports.emplace_back(l); }});
  }
};

TEST(LoadConfig, MissingFileGivesDefaultsAndWritesNothing) {
  TempDir tmp;
  Loader loader;
  // The data folder itself is missing too, which has to count as a missing file and not as a read
  // failure.
  EXPECT_EQ(loader.load(tmp / "data"), Config{});
  EXPECT_TRUE(loader.reports.empty());
  // Loading must not create the folder; that is left to save_config.
  EXPECT_FALSE(fs::exists(tmp / "data"));
}

TEST(LoadConfig, ReadsAValidFile) {
  TempDir tmp;
  write_file(tmp / "launcher.json", R"({"nup":"base.nup","ui":{"jobs":12}})");
  Loader loader;
  const Config config = loader.load(tmp.path());
  EXPECT_EQ(config.nup, "base.nup");
  EXPECT_EQ(config.ui.jobs, 12u);
  EXPECT_TRUE(loader.reports.empty());
  // A file that parses stays where it is; only a failed load renames it.
  EXPECT_TRUE(fs::exists(tmp / "launcher.json"));
}

TEST(LoadConfig, InvalidFilesAreMovedAsideNeverLost) {
  TempDir tmp;
  Loader loader;
  const std::string first = R"({"ui":null})";
  const std::string second = R"({"nup":5})";

  write_file(tmp / "launcher.json", first);
  EXPECT_EQ(loader.load(tmp.path()), Config{});
  write_file(tmp / "launcher.json", second);
  // The plain backup name now holds the first file, so this one goes to "-1".
  EXPECT_EQ(loader.load(tmp.path()), Config{});
  // A third in the same second, with "-1" already taken by someone else.
  write_file(tmp / "launcher.json.bad-1700000000-2", "someone else's");
  write_file(tmp / "launcher.json", "[");
  // The plain name and "-1" are held by the two earlier backups and "-2" by the file just written,
  // so the search ends at "-3".
  EXPECT_EQ(loader.load(tmp.path()), Config{});

  // The defaults are returned but not written back, so no launcher.json remains after the move.
  EXPECT_FALSE(fs::exists(tmp / "launcher.json"));
  EXPECT_EQ(read_bytes(tmp / "launcher.json.bad-1700000000"), first);
  EXPECT_EQ(read_bytes(tmp / "launcher.json.bad-1700000000-1"), second);
  // The foreign file must keep its contents: a taken name is skipped, not replaced.
  EXPECT_EQ(read_bytes(tmp / "launcher.json.bad-1700000000-2"), "someone else's");
  EXPECT_EQ(read_bytes(tmp / "launcher.json.bad-1700000000-3"), "[");
  ASSERT_EQ(loader.reports.size(), 3u);
  const std::string file = (tmp / "launcher.json").string();
  // The first line is compared in full, with the parser's message and position inside the
  // brackets; for the other two the backup name at the end is what matters.
  EXPECT_EQ(loader.reports[0],
            file +
                " could not be read (invalid type: null, expected struct UiPrefs at line 1 "
                "column 7); kept as " +
                file + ".bad-1700000000");
  EXPECT_TRUE(loader.reports[1].ends_with("; kept as " + file + ".bad-1700000000-1"))
      << loader.reports[1];
  EXPECT_TRUE(loader.reports[2].ends_with("; kept as " + file + ".bad-1700000000-3"))
      << loader.reports[2];
}

TEST(LoadConfig, UnreadableFileIsMovedAsideWithTheIoText) {
  TempDir tmp;
  // A folder under the file's name gives a read failure that is not "not found", without depending
  // on permissions.
  make_folder(tmp / "launcher.json");
  Loader loader;
  EXPECT_EQ(loader.load(tmp.path()), Config{});
  // The rename works on the folder as it would on a file, so the player's data is kept here too.
  EXPECT_TRUE(fs::is_directory(tmp / "launcher.json.bad-1700000000"));
  ASSERT_EQ(loader.reports.size(), 1u);
  // POSIX opens a folder and refuses to read it; Windows refuses to open it.
  const std::string why =
      io_error_text(os::error_codes::system_error(os::error_codes::folder_read_as_file));
  const std::string file = path_text(tmp / "launcher.json");
  EXPECT_EQ(loader.reports[0],
            file + " could not be read (" + why + "); kept as " + file + ".bad-1700000000");
}

TEST(SaveConfig, WritesEveryKeyIndentedWithoutFinalLineBreak) {
  TempDir tmp;
  Config config;
  config.nup = R"(C:\Games\base.nup)";
  // The quotes here and the backslashes in nup must come out escaped in the expected text.
  config.output = "/home/p/game \"one\"";
  config.ui.jobs = 12;
  // Neither "new" nor "data" exists yet, so this also checks that save_config creates the whole
  // chain of folders.
  ASSERT_TRUE(save_config(tmp / "new/data", config).has_value());
  EXPECT_EQ(read_bytes(tmp / "new/data/launcher.json"),
            "{\n"
            "  \"nup\": \"C:\\\\Games\\\\base.nup\",\n"
            "  \"update_nup\": null,\n"
            "  \"dlc_nup\": null,\n"
            "  \"output\": \"/home/p/game \\\"one\\\"\",\n"
            "  \"ui\": {\n"
            "    \"language\": \"auto\",\n"
            "    \"close_on_play\": false,\n"
            "    \"check_updates\": true,\n"
            "    \"jobs\": 12,\n"
            "    \"rate_unlock\": false\n"
            "  }\n"
            "}");
  // The temporary file must be gone once the rename has put it in place.
  EXPECT_FALSE(fs::exists(tmp / "new/data/launcher.json.part"));

  Loader loader;
  // Closes the circle: what was saved loads back as an equal record, the unset paths passing
  // through null.
  EXPECT_EQ(loader.load(tmp / "new/data"), config);
}

TEST(SaveConfig, ReplacesAValidFile) {
  TempDir tmp;
  write_file(tmp / "launcher.json", R"({"nup":"old.nup"})");
  Config config;
  config.nup = "new.nup";
  ASSERT_TRUE(save_config(tmp.path(), config).has_value());
  // Comparing the whole record shows that the old nup is gone and that the other fields hold the
  // values given.
  EXPECT_EQ(parse_config(read_bytes(tmp / "launcher.json")).value(), config);
}

TEST(SaveConfig, RefusesToOverwriteAFileThatDoesNotParse) {
  TempDir tmp;
  // The text ends after a comma with the object still open, like an edit broken off halfway.
  write_file(tmp / "launcher.json", R"({"nup": "hand-edited",)");
  auto saved = save_config(tmp.path(), Config{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(),
            (tmp / "launcher.json").string() + " is invalid; preserve or repair it before saving");
  // The bytes must be untouched and no .part file left behind, since the refusal comes before any
  // writing starts.
  EXPECT_EQ(read_bytes(tmp / "launcher.json"), R"({"nup": "hand-edited",)");
  EXPECT_FALSE(fs::exists(tmp / "launcher.json.part"));
}

TEST(SaveConfig, FailuresCarryTheIoText) {
  TempDir tmp;
  write_file(tmp / "blocker", "a file where the data folder should be");
  // The parent of "data" is a regular file, so creating the folder fails and save_config returns
  // before it looks for launcher.json. Error 20 is ENOTDIR on Linux.
  auto saved = save_config(tmp / "blocker/data", Config{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
}

TEST(SaveConfig, TextThatIsNotUtf8IsWrittenReplaced) {
  TempDir tmp;
  Config config;
  config.nup = "bad\xFF.nup";
  ASSERT_TRUE(save_config(tmp.path(), config).has_value());
  // The byte FF comes back as EF BF BD, the UTF-8 form of U+FFFD. The replacement keeps the file
  // parseable; with the raw byte in it, parse_config would refuse the file and the next save would
  // be refused as well.
  EXPECT_EQ(parse_config(read_bytes(tmp / "launcher.json")).value().nup, "bad\xEF\xBF\xBD.nup");
}

}  // namespace
}  // namespace lrk
