// lrk-cli's pieces in process: the option reader, --jobs, paths from the command line, the engine
// folder's notation, the verify report's layout, the progress lines and the readiness marker.
#include "lrk/cli/cli.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lrk/cli/commands.hpp"

namespace lrk::cli {
namespace {

namespace fs = std::filesystem;
using Kind = lrk::PrepareEvent::Kind;

// Two temporary files standing in for standard output and standard error.
class CapturedConsole {
 public:
  // std::tmpfile opens each file for both writing and reading and removes it once it is closed, so
  // one handle serves the code under test and the reading back, and nothing stays on disk.
  CapturedConsole() : m_console{std::tmpfile(), std::tmpfile()} {}
  // The destructor closes both files, so a copy would close the same handles a second time.
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  ~CapturedConsole() {
    std::fclose(m_console.out);
    std::fclose(m_console.err);
  }

  // The returned reference and the handles in it hold only as long as this object lives.
  const Console& console() const { return m_console; }
  std::string out() const { return read(m_console.out); }
  std::string err() const { return read(m_console.err); }

 private:
  // Returns everything written since construction, not only what is new, because it goes back to
  // the start each time. The flush comes first since a stream may not turn from writing to reading
  // without a flush or a reposition. Reading ends at the end of the file, so later output is
  // appended after it.
  static std::string read(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
  }
  Console m_console;
};

// A separate name counts only when an argument follows it; otherwise the joined form is used. In
// {"play", "--out=a", "--out"} the last word has nothing after it, so the result is "a". The
// following argument is taken even if it looks like an option, and it is still found as an option
// itself.
TEST(OptValue, ReadsBothFormsWithTheSeparateOneWinning) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* option;
    // std::nullopt means the option is absent and "" means it was given with an empty value;
    // comparing whole optionals keeps the two apart.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"separate", {"play", "--out", "dir"}, "--out", "dir"},
      {"joined", {"play", "--out=dir"}, "--out", "dir"},
      {"joined empty is present", {"verify", "--update="}, "--update", ""},
      {"absent", {"play"}, "--out", std::nullopt},
      {"name last without value", {"play", "--out"}, "--out", std::nullopt},
      {"name last, joined earlier", {"play", "--out=a", "--out"}, "--out", "a"},
      {"next argument taken whatever it is",
       {"verify", "--game", "--out", "dir"},
       "--game",
       "--out"},
      {"the pair after it still reads", {"verify", "--game", "--out", "dir"}, "--out", "dir"},
      {"separate wins over an earlier joined", {"play", "--out=A", "--out", "B"}, "--out", "B"},
      {"first separate counts", {"play", "--out", "A", "--out", "B"}, "--out", "A"},
      {"first joined counts", {"play", "--out=A", "--out=B"}, "--out", "A"},
      {"empty next argument", {"play", "--out", ""}, "--out", ""},
      {"prefix of another option is not it", {"play", "--outside=x"}, "--out", std::nullopt},
      {"the command word is searched too", {"--out", "x"}, "--out", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(opt_value(c.args, c.option), c.expected);
  }
}

// Here std::nullopt means a rejected value, not an absent option: without --jobs the result is 0,
// while a trailing --jobs with no value is an error. The limit applies to the number and not to
// its length, so a long run of leading zeros passes. 4294967304 would become 8 if cut to 32 bits,
// so it shows that overflow is refused instead of wrapped.
TEST(ParseJobs, AcceptsZeroToEightWithAnOptionalPlus) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {{"prepare"}, 0u},
      {{"prepare", "--jobs", "8"}, 8u},
      {{"prepare", "--jobs=+8"}, 8u},
      {{"prepare", "--jobs", "0008"}, 8u},
      {{"prepare", "--jobs", "0"}, 0u},
      {{"prepare", "--jobs", "00000000000000000000000003"}, 3u},
      {{"prepare", "--jobs", "9"}, std::nullopt},
      {{"prepare", "--jobs", "-1"}, std::nullopt},
      {{"prepare", "--jobs", " 8"}, std::nullopt},
      {{"prepare", "--jobs", "8a"}, std::nullopt},
      {{"prepare", "--jobs", "+"}, std::nullopt},
      {{"prepare", "--jobs", "++1"}, std::nullopt},
      {{"prepare", "--jobs="}, std::nullopt},
      {{"prepare", "--jobs", "4294967304"}, std::nullopt},  // 2^32 + 8
      {{"prepare", "--out", "x", "--jobs"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(parse_jobs(c.args), c.expected);
  }
}

TEST(CommandPath, MakesRelativePathsAbsoluteAgainstTheCurrentFolder) {
  EXPECT_EQ(command_path("game/out"), fs::current_path() / "game/out");
  EXPECT_EQ(command_path("/srv/game"), fs::path("/srv/game"));
  // An empty argument stays empty; joined to the current folder it would turn into that folder and
  // no longer look unset.
  EXPECT_EQ(command_path(""), fs::path());
}

TEST(EngineDebugText, QuotesAndEscapesThePath) {
  struct Case {
    std::optional<fs::path> dir;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "None"},
      {fs::path("/opt/engine"), R"(Some("/opt/engine"))"},
      {fs::path("a\\b\"c"), R"(Some("a\\b\"c"))"},
      {fs::path(std::string("t\tr\rn\nz\0", 8)), R"(Some("t\tr\rn\nz\0"))"},
      {fs::path("bell\x07"
                "del\x7f"),
       R"(Some("bell\u{7}del\u{7f}"))"},
      {fs::path("caf\xc3\xa9 \xe2\x80\x8b\xc2\xa0"), "Some(\"caf\xc3\xa9 \\u{200b}\\u{a0}\")"},
      {fs::path("\xee\x80\x80\xef\xbf\xbf"), R"(Some("\u{e000}\u{ffff}"))"},
      {fs::path("\xf0\x9f\x8e\xae"), "Some(\"\xf0\x9f\x8e\xae\")"},
      {fs::path("bad\xff"), "Some(\"bad\xef\xbf\xbd\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(engine_debug_text(c.dir), c.expected);
  }
}

nup::VerifyReport full_report() {
  nup::VerifyReport report;
  report.ok = true;
  report.title_id = "0100A5C0DE5A0000";
  report.versions = {0, 196608};
  report.has_base = true;
  report.has_update = true;
  report.addons = 2;
  report.build_id = "00ff";
  report.romfs_files = 12;
  // The largest 64-bit value, 2^64 - 1, which would lose digits if it passed through a double or
  // turn negative as a signed number.
  report.romfs_bytes = 18446744073709551615ull;
  report.steps = {{"title", true, "tab\there \x01 caf\xc3\xa9 / \x7f \"q\" \\"},
                  {"romfs", false, "line\nbreak"}};
  return report;
}

// The whole text is compared, so a newline after the closing brace would fail too. In the first
// step's detail the tab, the quotes, the backslash and byte 01 are escaped, while the UTF-8
// letter, the slash and byte 7f pass through unchanged.
TEST(PrintVerifyReport, IndentsTwoSpacesAndKeepsTheMemberOrder) {
  EXPECT_EQ(print_verify_report(full_report()),
            "{\n"
            "  \"ok\": true,\n"
            "  \"title_id\": \"0100A5C0DE5A0000\",\n"
            "  \"versions\": [\n"
            "    0,\n"
            "    196608\n"
            "  ],\n"
            "  \"has_base\": true,\n"
            "  \"has_update\": true,\n"
            "  \"addons\": 2,\n"
            "  \"build_id\": \"00ff\",\n"
            "  \"romfs_files\": 12,\n"
            "  \"romfs_bytes\": 18446744073709551615,\n"
            "  \"steps\": [\n"
            "    {\n"
            "      \"id\": \"title\",\n"
            "      \"ok\": true,\n"
            "      \"detail\": \"tab\\there \\u0001 caf\xc3\xa9 / \x7f \\\"q\\\" \\\\\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"romfs\",\n"
            "      \"ok\": false,\n"
            "      \"detail\": \"line\\nbreak\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// The searched pieces include the line breaks, indentation and commas, so they also pin that the
// build_id key stays when it has no value and that steps closes the object without a comma.
TEST(PrintVerifyReport, WritesAnEmptyListInlineAndAMissingBuildIdAsNull) {
  nup::VerifyReport report = full_report();
  report.ok = false;
  report.versions.clear();
  report.build_id.reset();
  report.steps.clear();
  const std::string text = print_verify_report(report);
  EXPECT_NE(text.find("\n  \"versions\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"build_id\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"steps\": []\n}"), std::string::npos) << text;
}

// The default stage gives events built without one the same stage, so a test can vary the fraction
// alone; pass std::nullopt for an event with no stage.
lrk::PrepareEvent progress(std::optional<double> fraction, std::optional<std::string> text,
                               std::optional<std::uint32_t> stage = 6) {
  lrk::PrepareEvent event;
  event.kind = Kind::Progress;
  event.fraction = fraction;
  event.text = std::move(text);
  event.stage = stage;
  return event;
}

// An event of another kind; `text` goes where that kind carries one.
lrk::PrepareEvent other(Kind kind, std::optional<std::string> text = std::nullopt) {
  lrk::PrepareEvent event;
  event.kind = kind;
  if (kind == Kind::Log) {
    event.line = std::move(text);
  } else {
    event.text = std::move(text);
  }
  if (kind == Kind::Done) event.fraction = 1.0;
  return event;
}

TEST(PrintProgress, WritesALineForEachRiseOfHalfAPercent) {
  CapturedConsole captured;
  ProgressState state;
  for (const double fraction : {0.25, 0.254, 0.256, 0.2609, 0.261}) {
    print_progress(state, progress(fraction, "Compiling for your PC"), captured.console());
  }
  // Compared as numbers: 0.254 rounds to a different text than 0.25 yet is not written.
  std::vector<double> written;
  std::string line;
  std::istringstream lines(captured.out());
  while (std::getline(lines, line)) {
    ASSERT_TRUE(line.starts_with("progress ")) << line;
    ASSERT_TRUE(line.ends_with(" Compiling for your PC")) << line;
    // "progress " is nine characters long, and std::stod stops at the space before the text.
    written.push_back(std::stod(line.substr(9)));
  }
  EXPECT_EQ(written, (std::vector<double>{0.25, 0.256, 0.261}));
  EXPECT_EQ(state.last_fraction, 0.261);
  EXPECT_EQ(captured.err(), "");
}

TEST(PrintProgress, WritesEachKindWhereItBelongs) {
  CapturedConsole captured;
  ProgressState state;
  // All events share one state, so their order matters: whether one is written depends on those
  // before it.
  const auto print = [&](lrk::PrepareEvent event) {
    print_progress(state, std::move(event), captured.console());
  };
  print(progress(0.0, "Checking the game files", 1));   // the first event always
  print(progress(0.0, "Extracting the game code", 2));  // a stage start at 0 is written too
  print(progress(0.0, std::nullopt, std::nullopt));     // no stage, no rise: dropped
  print(progress(std::nullopt, std::nullopt));          // missing fraction reads as 0
  print(progress(0.5, std::nullopt));                   // no text: the line ends in a space
  print(other(Kind::Log, "[5/6] Compiling for your PC"));
  print(other(Kind::Log));
  print(other(Kind::Error, "The engine stopped"));
  print(other(Kind::Cancelled));
  print(other(Kind::Done));
  // The fourth event carries the default stage 6, unlike the dropped third, and gives the line
  // with 0.000 and no text. Error and Cancelled write to neither stream. Done brings no text here,
  // so "Ready to play" comes from print_progress.
  EXPECT_EQ(captured.out(),
            "progress 0.000 Checking the game files\n"
            "progress 0.000 Extracting the game code\n"
            "progress 0.000 \n"
            "progress 0.500 \n"
            "progress 1.000 Ready to play\n");
  // The second line break is the Log event without a line, which still writes an empty one.
  EXPECT_EQ(captured.err(), "[5/6] Compiling for your PC\n\n");
}

TEST(ReadyMarker, IsCompactJsonOfBuildTimeAndVersion) {
  // The build time is written as a JSON string, not a number. Both expectations spell out the
  // version, so they have to change along with it.
  EXPECT_EQ(ready_marker("1700000000"), R"({"build":"1700000000","version":"0.1.1"})");
  EXPECT_EQ(ready_marker_text(ready_marker_version()), R"("0.1.1")");
}

}  // namespace
}  // namespace lrk::cli
