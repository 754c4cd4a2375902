// Folders, the newest log's end, the disk and the licences, on real folders.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lrk/base/atomic_file.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/shell/commands.hpp"
#include "shell_fixture.hpp"

namespace lrk::shell {
namespace {

namespace fs = std::filesystem;

// Runs the folder, log, licence and disk commands against real files in a temporary directory.
// Tests lay files out with write and set_time, then compare what a command returns, or which
// folders reached the opener. record_openings has to run before open_folder for the openings to
// land in the list.
class FolderTest : public lrk::testing::ShellTest {
 protected:
  FolderTest() { config.output = (temp / "game").string(); }

  // Opens folders into a list instead of a file manager.
  std::vector<fs::path>& record_openings() {
    app()->folder_opener = [this](const fs::path& folder) {
      opened.push_back(folder);
      return std::error_code();
    };
    return opened;
  }

  // A larger age_seconds makes the file newer, since it is added to a time one hour back: 10 gives
  // 59 min 50 s ago, 5 gives 59 min 55 s ago. Files can thus be ordered by time whatever order
  // they are written in.
  static void write(const fs::path& path, std::string_view bytes, int age_seconds = 0) {
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so its bytes are on file before the
    // time is set; a later flush would replace that time.
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                  std::chrono::seconds(age_seconds));
  }
  // Two write calls with the same age still read the clock separately, so an exact tie needs this.
  static void set_time(const fs::path& path, fs::file_time_type time) {
    fs::last_write_time(path, time);
  }

  std::vector<fs::path> opened;
};

TEST_F(FolderTest, OpensEachKindCreatingItFirst) {
  record_openings();
  ASSERT_TRUE(open_folder(*app(), "logs"));
  ASSERT_TRUE(open_folder(*app(), "saves"));
  ASSERT_TRUE(open_folder(*app(), "data"));
  EXPECT_EQ(opened, (std::vector<fs::path>{temp / "game" / "logs", saves_dir(temp / "game"),
                                           paths.data_dir}));
  // The opener only records, so a folder that exists here was not made by it.
  for (const auto& folder : opened) EXPECT_TRUE(fs::is_directory(folder)) << folder;
  // Kinds are matched by exact case, and a refused kind never reaches the opener, which the count
  // of 3 below confirms.
  EXPECT_EQ(open_folder(*app(), "Game").error(), "unknown folder");
  EXPECT_EQ(open_folder(*app(), "engine").error(), "no engine");
  EXPECT_EQ(opened.size(), 3u);

  paths.engine_dir = temp / "engine";
  fs::create_directories(*paths.engine_dir);
  shell::App with_engine(paths, config);
  // The copied opener still captures this fixture, so openings from the second App land in the
  // same list.
  with_engine.folder_opener = app()->folder_opener;
  ASSERT_TRUE(open_folder(with_engine, "engine"));
  EXPECT_EQ(opened.back(), temp / "engine");
}

TEST_F(FolderTest, ARelativeGameFolderIsOpenedByItsAbsolutePath) {
  // A folder text that looks like an option reaches the opener as an absolute path.
  config.output = "-game";
  record_openings();
  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  const auto done = open_folder(*app(), "game");
  // The working directory belongs to the whole process. It is restored before the ASSERT, which
  // would leave the test early and keep later tests inside a temporary folder.
  fs::current_path(previous);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(opened, std::vector<fs::path>{temp / "-game"});
}

TEST_F(FolderTest, FailuresCarryTheIoText) {
  // A plain file takes the game folder's place, so making logs beneath it fails with ENOTDIR
  // before any opener is called.
  write(temp / "game", "a file where the game folder should be");
  record_openings();
  EXPECT_EQ(open_folder(*app(), "logs").error(), "Not a directory (os error 20)");
  // Replaces the recording opener, so this failure comes from the opening itself and the list
  // stays empty.
  app()->folder_opener = [](const fs::path&) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  };
  EXPECT_EQ(open_folder(*app(), "data").error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(opened.empty());
}

TEST_F(FolderTest, TheFileManagerGetsTheFolderAsItsOnlyArgument) {
  // A stand-in opener on PATH that records its arguments.
  const fs::path bin = temp / "bin";
  const fs::path record = temp / "opened.txt";
  // The script writes the argument count and then each argument on its own line. It writes to a
  // .part file and renames it, so the record appears only when complete and the polling loop
  // cannot read half of it.
  write(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.string() +
                              ".part'\nmv '" + record.string() + ".part' '" + record.string() +
                              "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const auto env = [&](std::string_view name) -> std::optional<fs::path> {
    // The relative entry comes first and must not keep the search from reaching bin.
    if (name == "PATH") return fs::path("relative:" + bin.string());
    return std::nullopt;
  };
  ASSERT_FALSE(os::open_in_file_manager(temp / "-x folder", env));
  // The opener may return before the script has finished, so wait up to 2000 x 10 ms = 20 s.
  for (int i = 0; i < 2000 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The leading 1 is the argument count: the space in the folder name has not split it in two.
  EXPECT_EQ(read_file(record), "1\n" + (temp / "-x folder").string() + "\n");
  const auto nothing = [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
  EXPECT_EQ(os::open_in_file_manager(temp.path(), nothing),
            std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST_F(FolderTest, LogTailPicksTheNewestLogByTimeAndListingOrder) {
  const fs::path game_logs = temp / "game" / "logs";
  const fs::path data_logs = paths.data_dir / "logs";
  EXPECT_EQ(log_tail(*app(), "game"), "");
  write(game_logs / "game-100.log", "older by name, newer by time", 10);
  write(game_logs / "game-200.log", "newer by name", 5);
  write(game_logs / "notes.LOG", "not a log", 100);
  // std::filesystem treats a name that is only a leading dot and text as a stem, so ".log" has no
  // extension.
  write(game_logs / ".log", "not a log either", 100);
  // Created now, the directory is about an hour newer than the files, and still must not be
  // picked.
  fs::create_directories(game_logs / "folder.txt");
  EXPECT_EQ(log_tail(*app(), "game"), "older by name, newer by time");
  // Only the last extension decides, and 20 is newer than the 10 of game-100.log.
  write(game_logs / "run.log.log", "a log", 20);
  EXPECT_EQ(log_tail(*app(), "game"), "a log");

  // Any other kind reads the data folder's logs.
  write(data_logs / "prepare-1.log", "build", 1);
  write(data_logs / "last-error.log", "last error", 2);
  EXPECT_EQ(log_tail(*app(), "data"), "last error");
  EXPECT_EQ(log_tail(*app(), "anything"), "last error");

  // Of two with the same time, the one listed later wins.
  const auto same = fs::last_write_time(data_logs / "last-error.log");
  set_time(data_logs / "prepare-1.log", same);
  std::vector<std::string> listed;
  // Directory order is unspecified, so the expected winner is taken from an actual listing, made
  // after both files exist.
  for (const auto& entry : fs::directory_iterator(data_logs)) {
    listed.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(log_tail(*app(), "data"), listed.back() == "last-error.log" ? "last error" : "build");
}

TEST_F(FolderTest, LogTailKeepsTheLast200LinesWithoutTheirLineEnds) {
  const fs::path log = paths.data_dir / "logs" / "prepare-1.log";
  std::string text;
  std::string expected;
  for (int i = 1; i <= 250; ++i) {
    text += "line " + std::to_string(i) + "\n";
    // Of 250 lines the last 200 are 51 to 250, joined by line feeds with none at the end.
    if (i >= 51) expected += (i == 51 ? "" : "\n") + ("line " + std::to_string(i));
  }
  struct Case {
    std::string bytes;
    std::string tail;
  };
  // A carriage return is dropped only before a line feed. Two line feeds make two empty lines,
  // joined by one. Bytes that are not UTF-8 within the part read empty the whole tail, even though
  // the "ok" line is valid.
  const Case cases[] = {
      {text, expected}, {"a\r\nb\r\nc\r\n", "a\nb\nc"}, {"a\rb\nc", "a\rb\nc"}, {"\n\n", "\n"},
      {"", ""},         {"ok\n\xff\xfe\n", ""},
  };
  for (const auto& c : cases) {
    write(log, c.bytes);
    EXPECT_EQ(log_tail(*app(), "data"), c.tail);
  }
}

TEST_F(FolderTest, AHugeLogIsReadOnlyFromItsEnd) {
  const fs::path log = paths.data_dir / "logs" / "prepare-1.log";
  fs::create_directories(log.parent_path());
  {
    std::ofstream out(log, std::ios::binary);
    // An invalid byte far before the end does not hide the end.
    out << "\xff\n";
    const std::string filler(1023, 'x');
    // Each round adds 1023 + 1 bytes, and the <= makes the filler alone exceed the read limit,
    // which pushes the invalid byte out of the part read.
    for (std::uintmax_t written = 0; written <= log_tail_read_limit; written += 1024) {
      out << filler << '\n';
    }
    out << "the end";
  }
  const std::string tail = log_tail(*app(), "data");
  EXPECT_TRUE(tail.ends_with("\nthe end"));
  // 200 lines have 199 line feeds between them.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 199);
}

TEST_F(FolderTest, AHugeLogKeepsTheLinesItsWindowHoldsWhole) {
  const fs::path log = paths.data_dir / "logs" / "prepare-1.log";
  const std::size_t window = log_tail_read_limit;
  // 128 lines of 64 KiB fill the window exactly, well under 200 lines.
  std::string lines;
  std::string joined;
  for (int i = 0; i < 128; ++i) {
    // Three digits, 65532 fillers and the line feed added below make 65536 bytes.
    const std::string line = fmt::format("{:03}", i) + std::string(65536 - 4, 'x');
    lines += line + '\n';
    joined += (i == 0 ? "" : "\n") + line;
  }
  // The cases depend on this exact fit; a changed read limit stops the test here.
  ASSERT_EQ(lines.size(), window);
  // Two-byte characters and one byte after them, so that the window's start splits one.
  std::string accents;
  while (accents.size() < window + 10) accents += "\u00e9";
  // accents holds window + 10 bytes. With 7 bytes before it and 1 after, the window starts at its
  // byte 11, the second half of a character. That half is dropped, so the expected text starts at
  // byte 12.
  const std::string accents_end = accents.substr(accents.size() - window + 2);
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string tail;
  };
  // A window starting right after a line feed keeps its first line; one starting inside a line
  // drops the cut line, so 001 comes first. When the window holds no complete line start, the cut
  // line is kept rather than returning nothing.
  const Case cases[] = {
      {"the window starts right after a line feed", "before\n" + lines, joined},
      {"the window starts one byte into a line", "before\n0" + lines,
       joined.substr(joined.find('\n') + 1)},
      {"a last line longer than the window", "before\n" + accents + "!", accents_end + "!"},
      {"the same ended by a line feed", "before\n" + accents + "\n", accents_end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(log, c.bytes);
    const std::string tail = log_tail(*app(), "data");
    EXPECT_EQ(tail.size(), c.tail.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text.
    EXPECT_TRUE(tail == c.tail) << tail.substr(0, 20);
  }
}

TEST_F(FolderTest, LicencesAddTheEnginesNoticesOnlyWhenTheyRead) {
  // The size is in bytes: 16 dashes of 3 bytes each, 23 bytes of title with its spaces, and 4 line
  // feeds.
  EXPECT_EQ(engine_notices_separator().size(), 75u);
  EXPECT_EQ(engine_notices_separator(),
            "\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 Engine (Sorel Recomp) "
            "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n");
  EXPECT_EQ(licenses(*app()), NOTICES_TEXT);

  paths.engine_dir = temp / "engine";
  shell::App with_engine(paths, config);
  // An engine folder without the notices file adds nothing, not even the separator. The same App
  // picks the file up once it is written, so it is read on each call.
  EXPECT_EQ(licenses(with_engine), NOTICES_TEXT);
  write(temp / "engine" / "source" / "THIRD_PARTY_NOTICES.md", "engine notices");
  EXPECT_EQ(licenses(with_engine),
            std::string(NOTICES_TEXT) + std::string(engine_notices_separator()) + "engine notices");
  // 0xC3 opens a two-byte UTF-8 character that never ends, so the engine's text is left out along
  // with the separator.
  write(temp / "engine" / "source" / "THIRD_PARTY_NOTICES.md", "bad \xc3");
  EXPECT_EQ(licenses(with_engine), NOTICES_TEXT);
}

TEST_F(FolderTest, DiskInfoEchoesThePathOfAFolderNotMadeYet) {
  const std::string path = (temp / "not" / "yet").string();
  const auto info = json::parse(disk_info(path));
  ASSERT_TRUE(info);
  // Members are checked by position, which fixes their order too; the sizes depend on the machine,
  // so only their keys are compared.
  ASSERT_EQ(info->members.size(), 3u);
  EXPECT_EQ(info->members[0].key, "path");
  EXPECT_EQ(info->members[0].value.text, path);
  EXPECT_EQ(info->members[1].key, "free_gb");
  EXPECT_EQ(info->members[2].key, "total_gb");
}

}  // namespace
}  // namespace lrk::shell
