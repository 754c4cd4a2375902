// The Windows platform layer, run as a Windows program under Wine: command lines as the system
// parses them, drive roots, extended-length paths, device names, entry kinds of links, moves,
// the share-mode lock, child processes in job objects and 32-bit exit codes, the program search,
// the idle moment of a pipe and the immediate end of this program.
#include "win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lrk/os/disk_space.hpp"
#include "lrk/os/dynamic_library.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/os/file.hpp"
#include "lrk/os/folder_search.hpp"
#include "lrk/os/known_folders.hpp"
#include "lrk/os/lock_file.hpp"
#include "lrk/os/move.hpp"
#include "lrk/os/process.hpp"
#include "lrk/os/process_wait.hpp"
#include "lrk/testing/temp_dir.hpp"
// clang-format off
#include <shellapi.h>
// clang-format on

namespace lrk::os {
namespace {

namespace fs = std::filesystem;
using lrk::testing::TempDir;

// The test program started again as a child: the environment picks what it does.
constexpr std::string_view role_variable = "LRK_WIN32_TEST_ROLE";

fs::path this_program() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

std::vector<std::string> parsed_by_the_system(const std::string& line) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(win32::to_wide(line).c_str(), &count);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(win32::from_wide(args[i]));
  ::LocalFree(args);
  return out;
}

TEST(WindowsCommandLine, TheSystemReadsEveryArgumentBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"plain", "two words", "tab\there"},
      {"quote\"inside", "\"", "\\\"", "ends\\", "ends\\\\", "a\\\\b", "C:\\Program Files\\x\\"},
      {"caf\xc3\xa9", "\xe2\x82\xac sign", "--resolution", "1280x720"},
  };
  for (const auto& args : cases) {
    const std::string line = windows_command_line("C:\\Program Files\\prog.exe", args);
    SCOPED_TRACE(line);
    EXPECT_EQ(parsed_by_the_system(line), args);
  }
}

TEST(WindowsCommandLine, UnpairedSurrogatesKeepTheirOwnBytes) {
  struct Case {
    std::wstring wide;
    std::string bytes;
  };
  const Case cases[] = {
      {L"plain", "plain"},
      {L"caf\x00E9 \x20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {L"\xD83C\xDFAE", "\xF0\x9F\x8E\xAE"},
      {L"a\xD800" L"b", "a\xED\xA0\x80" "b"},
      {L"\xDFFF\xD83C", "\xED\xBF\xBF\xED\xA0\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(win32::from_wide_keeping_surrogates(c.wide), c.bytes);
  }
}

TEST(EntryKinds, JunctionsAndSymbolicLinksAreLinksWhateverTheyPointTo) {
  // Wine cannot make junctions or symbolic links (CreateSymbolicLinkW and FSCTL_SET_REPARSE_POINT
  // fail there), so the listing's decision is checked on the attributes the system reports.
  struct Case {
    DWORD attributes;
    DWORD tag;
    EntryKind kind;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT,
       EntryKind::Link},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK,
       EntryKind::Link},
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, EntryKind::Link},
      // A deduplicated file and a cloud folder are what they look like.
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_DEDUP, EntryKind::File},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001AU, EntryKind::Folder},
      {FILE_ATTRIBUTE_DIRECTORY, 0, EntryKind::Folder},
      {FILE_ATTRIBUTE_ARCHIVE, 0, EntryKind::File},
      {FILE_ATTRIBUTE_DEVICE, 0, EntryKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(win32::entry_kind(c.attributes, c.tag), c.kind);
  }
}

TEST(DriveRoots, AreTheLettersCToZThatAnswer) {
  auto roots = volume_roots();
  ASSERT_TRUE(roots);
  // Wine maps C: to its prefix and Z: to the host's root folder.
  EXPECT_NE(std::find(roots->begin(), roots->end(), fs::path(L"C:\\")), roots->end());
  EXPECT_NE(std::find(roots->begin(), roots->end(), fs::path(L"Z:\\")), roots->end());
  for (const auto& root : *roots) {
    const std::wstring text = root.native();
    ASSERT_EQ(text.size(), 3u);
    EXPECT_TRUE(text[0] >= L'C' && text[0] <= L'Z');
    EXPECT_EQ(text.substr(1), L":\\");
  }
}

TEST(Disks, AreTheMountPathsOfFixedAndRemovableVolumes) {
  auto mounts = disk_mount_points();
  ASSERT_TRUE(mounts) << mounts.error().message();
  // Wine's C: and Z: are fixed disks; it mounts no volume on a folder.
  EXPECT_NE(std::find(mounts->begin(), mounts->end(), fs::path(L"C:\\")), mounts->end());
  EXPECT_NE(std::find(mounts->begin(), mounts->end(), fs::path(L"Z:\\")), mounts->end());
  for (const auto& mount : *mounts) {
    SCOPED_TRACE(mount.string());
    EXPECT_EQ(mount.native().back(), L'\\');
    const UINT type = ::GetDriveTypeW(mount.c_str());
    EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE) << type;
    auto space = volume_space(mount);
    ASSERT_TRUE(space) << space.error().message();
    EXPECT_LE(space->free_bytes, space->total_bytes);
  }
}

TEST(Paths, CanonicalFormIsTheSystemsFinalNameOfTheFile) {
  TempDir temp;
  fs::create_directories(temp.path() / "Sub");
  // Any spelling of an existing folder gives the name the system holds, in its long form.
  auto canonical = canonical_path(temp.path() / "sub" / ".." / "SUB");
  ASSERT_TRUE(canonical) << canonical.error().message();
  EXPECT_EQ(canonical->native(), L"\\\\?\\" + (temp.path() / "Sub").native());
  EXPECT_FALSE(canonical_path(temp.path() / "missing"));
}

TEST(Libraries, LoadingPutsTheThreadsErrorModeBack) {
  const DWORD modes[] = {0, SEM_FAILCRITICALERRORS, SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX,
                         SEM_NOOPENFILEERRORBOX};
  for (const DWORD mode : modes) {
    SCOPED_TRACE(mode);
    DWORD before = 0;
    ASSERT_TRUE(::SetThreadErrorMode(mode, &before));
    { auto loaded = DynamicLibrary::open("kernel32.dll"); EXPECT_TRUE(loaded); }
    EXPECT_EQ(::GetThreadErrorMode(), mode);
    EXPECT_FALSE(DynamicLibrary::open("lrk-no-such-library.dll"));
    EXPECT_EQ(::GetThreadErrorMode(), mode);
    ::SetThreadErrorMode(before, nullptr);
  }
}

TEST(Paths, ExtendedLengthPathsReachFilesAndFolders) {
  TempDir temp;
  const fs::path folder = fs::absolute(temp.path() / "deep");
  fs::create_directories(folder);
  std::ofstream(folder / "f.bin", std::ios::binary) << "abc";
  const fs::path verbatim = L"\\\\?\\" + folder.native();

  auto file = ReadFile::open(verbatim / "f.bin");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->size().value_or(0), 3u);
  auto listing = FolderListing::open(verbatim);
  ASSERT_TRUE(listing);
  auto entry = listing->next();
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->name, L"f.bin");
  EXPECT_EQ((*entry)->kind, EntryKind::File);
}

TEST(Paths, LongAbsolutePathsReachFilesAndFolders) {
  TempDir temp;
  std::vector<fs::path> folders;
  fs::path folder = fs::absolute(temp.path());
  while (folder.native().size() < 300) {
    folder /= L"a-folder-with-a-long-name";
    folders.push_back(folder);
    // Made in the extended-length form, which every Windows takes.
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder.native()).c_str(), nullptr));
  }
  EXPECT_TRUE(write_file_synced(folder / "f.bin", "abc"));
  auto file = ReadFile::open(folder / "f.bin");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->size().value_or(0), 3u);
  file = std::unexpected(std::error_code());
  EXPECT_FALSE(move_entry(folder / "f.bin", folder / "g.bin"));
  auto listing = FolderListing::open(folder);
  ASSERT_TRUE(listing) << listing.error().message();
  auto entry = listing->next();
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->name, L"g.bin");
  listing = std::unexpected(std::error_code());

  ::DeleteFileW((L"\\\\?\\" + (folder / "g.bin").native()).c_str());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    ::RemoveDirectoryW((L"\\\\?\\" + it->native()).c_str());
  }
}

TEST(Paths, DeviceNamesAreNeverReadAsFiles) {
  TempDir temp;
  for (const wchar_t* name : {L"NUL", L"CON", L"nul.nup", L"COM1"}) {
    SCOPED_TRACE(win32::from_wide(name));
    // A device name means the device in any folder; reading the console would wait for ever.
    auto file = ReadFile::open(temp.path() / name);
    EXPECT_FALSE(file);
  }
}

TEST(KnownFolders, DataHomeIsLocalAppDataAndHomeIsUserProfile) {
  const EnvLookup env = [](std::string_view name) -> std::optional<fs::path> {
    if (name == "LOCALAPPDATA") return fs::path(L"C:\\Users\\p\\AppData\\Local");
    if (name == "XDG_DATA_HOME") return fs::path(L"C:\\xdg");
    return std::nullopt;
  };
  EXPECT_EQ(user_data_home(env), fs::path(L"C:\\Users\\p\\AppData\\Local"));
  EXPECT_EQ(user_data_home([](std::string_view) { return std::optional<fs::path>(); }),
            std::nullopt);

  const auto saved = get_env("USERPROFILE");
  set_env("USERPROFILE", "C:\\Users\\caf\xc3\xa9");
  EXPECT_EQ(user_home_folder(), fs::path(L"C:\\Users\\caf\u00e9"));
  set_env("USERPROFILE", std::nullopt);
  EXPECT_EQ(user_home_folder(), std::nullopt);
  set_env("USERPROFILE", saved);
}

TEST(Moves, ReplaceAFileButNeverAFolder) {
  TempDir temp;
  std::ofstream(temp / "a") << "new";
  std::ofstream(temp / "b") << "old";
  EXPECT_FALSE(move_entry(temp / "a", temp / "b"));
  EXPECT_EQ(std::ifstream(temp / "b").rdbuf() != nullptr, true);
  fs::create_directories(temp / "folder");
  fs::create_directories(temp / "empty");
  EXPECT_TRUE(move_entry(temp / "folder", temp / "empty"));
  EXPECT_TRUE(fs::is_directory(temp / "folder"));
  std::error_code missing = move_entry(temp / "nothing", temp / "x");
  EXPECT_EQ(missing.value(), ERROR_FILE_NOT_FOUND);
}

TEST(Moves, SharingViolationsAndAccessDeniedAreTriedAgainUntilThePausesRunOut) {
  for (const DWORD code : {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(is_transient_move_error(win32::error_code_of(code)));
    int attempts = 0;
    std::vector<std::chrono::milliseconds> waited;
    const auto result = retry_transient(
        [&] {
          ++attempts;
          return win32::error_code_of(code);
        },
        [&](std::chrono::milliseconds pause) { waited.push_back(pause); });
    EXPECT_EQ(result.value(), static_cast<int>(code));
    EXPECT_EQ(waited, transient_retry_pauses());
    EXPECT_EQ(attempts, static_cast<int>(waited.size()) + 1);
  }
  for (const DWORD code :
       {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_PATH_NOT_FOUND}, DWORD{ERROR_ALREADY_EXISTS},
        DWORD{ERROR_NOT_SAME_DEVICE}, DWORD{ERROR_DISK_FULL}}) {
    EXPECT_FALSE(is_transient_move_error(win32::error_code_of(code))) << code;
  }

  // A transient refusal and then another error: the other error is the answer, at once.
  std::vector<DWORD> outcomes = {ERROR_SHARING_VIOLATION, ERROR_PATH_NOT_FOUND, ERROR_SUCCESS};
  int pauses = 0;
  const auto result = retry_transient(
      [&] {
        const DWORD next = outcomes.front();
        outcomes.erase(outcomes.begin());
        return next == ERROR_SUCCESS ? std::error_code() : win32::error_code_of(next);
      },
      [&](std::chrono::milliseconds) { ++pauses; });
  EXPECT_EQ(result.value(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(pauses, 1);
}

TEST(Moves, AFileAnotherProgramHoldsOpenForAMomentIsMovedOnceItLetsGo) {
  TempDir temp;
  std::ofstream(temp / "tool.dll") << "code";
  // Opened as a scanner might: reading, and not letting anyone delete or rename it meanwhile.
  win32::UniqueHandle scanner(::CreateFileW((temp / "tool.dll").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(scanner);
  const auto refused = move_entry(temp / "tool.dll", temp / "moved.dll");
  ASSERT_TRUE(is_transient_move_error(refused)) << refused.message();

  int pauses = 0;
  const auto moved =
      move_entry_retrying(temp / "tool.dll", temp / "moved.dll", [&](std::chrono::milliseconds) {
        ++pauses;
        scanner.reset();
      });
  EXPECT_FALSE(moved) << moved.message();
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(fs::exists(temp / "moved.dll"));
}

TEST(Locks, AnOpenLockFileIsASharingViolationForAnyOtherOpener) {
  TempDir temp;
  const fs::path path = temp / "update.lock";
  auto first = LockFile::try_lock(path);
  ASSERT_TRUE(first && *first);
  auto second = LockFile::try_lock(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  first->reset();
  auto third = LockFile::try_lock(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
}

SpawnOptions child(std::string_view role, ProcessTie tie);

// The child roles: sleep for a long time, end with a given code, write with a pause between two
// lines, or end at once with children of both ties running.
int run_role(std::string_view role) {
  if (role == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 0;
  }
  if (role == "crash-code") return static_cast<int>(0xC0000005u);
  if (role == "environment") {
    // The names in the order of the block the child was given.
    std::printf("first\n");
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      std::printf("%s\n", win32::from_wide(win32::environment_name(entry)).c_str());
    }
    ::FreeEnvironmentStringsW(block);
    return 0;
  }
  if (role == "pause") {
    std::printf("first\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("second\n");
    return 0;
  }
  if (role == "exit-now") {
    auto tied = Process::spawn(child("sleep", ProcessTie::KillWithUs));
    auto detached = Process::spawn(child("sleep", ProcessTie::Detached));
    if (!tied || !detached) return 98;
    // Left in the C buffer: exit_now must flush it.
    std::printf("%lu %lu\n", static_cast<unsigned long>(tied->id()),
                static_cast<unsigned long>(detached->id()));
    detached->release();
    exit_now(7);
  }
  return 3;
}

SpawnOptions child(std::string_view role, ProcessTie tie) {
  SpawnOptions options;
  options.program = this_program();
  options.args = {"--gtest_filter=ChildRole.Run"};
  options.env_set = {{std::string(role_variable), std::string(role)}};
  options.in = Stdio::null();
  options.out = Stdio::null();
  options.err = Stdio::null();
  options.tie = tie;
  return options;
}

TEST(ChildRole, Run) {
  const auto role = get_env(role_variable);
  if (!role) GTEST_SKIP() << "runs only as a child of the process cases";
  std::exit(run_role(*role));
}

TEST(Processes, ExitCodesKeepAll32Bits) {
  auto process = Process::spawn(child("crash-code", ProcessTie::None));
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_EQ(process->wait().value_or(0), -1073741819);
}

TEST(Processes, KillTreeEndsTheJobAndAWaitForAnotherProcessSeesIt) {
  auto process = Process::spawn(child("sleep", ProcessTie::KillWithUs));
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_EQ(wait_for_process_end(process->id(), std::chrono::milliseconds(50)),
            ProcessWait::TimedOut);
  // Wine has no taskkill /T; ending the job object ends the child and all it started.
  process->kill_tree();
  EXPECT_EQ(process->wait().value_or(-1), 1);
  // The ended process may still be opened for a moment; either way no wait runs into the limit.
  const ProcessWait after = wait_for_process_end(process->id(), std::chrono::seconds(5));
  EXPECT_TRUE(after == ProcessWait::Ended || after == ProcessWait::NotOpened);
}

TEST(Processes, AMissingProgramIsTheSystemsError) {
  SpawnOptions options = child("none", ProcessTie::None);
  options.program = L"C:\\no\\such\\program.exe";
  auto process = Process::spawn(options);
  ASSERT_FALSE(process);
  EXPECT_TRUE(process.error().value() == ERROR_PATH_NOT_FOUND ||
              process.error().value() == ERROR_FILE_NOT_FOUND);
}

// The role's own lines among the test program's: without the line end the C library's text mode
// writes, and only from the role's first line on.
std::vector<std::string> role_lines_so_far(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    if (line.ends_with('\r')) line.pop_back();
    if (line == "first" || !out.empty()) out.push_back(line);
  }
  return out;
}

TEST(Environment, TheBlockIsSortedByNameIgnoringCaseInUnicodeOrder) {
  const std::vector<std::wstring> entries = {L"b=1", L"Path=C:\\x", L"=C:=C:\\games", L"A1=2",
                                             L"A=3", L"_x=4",       L"a_b=5",         L"AB=6"};
  // Names compare upper-cased, code unit by code unit: "_" comes after the letters, "=" before
  // them, and a name before any longer one it begins.
  const std::wstring expected = std::wstring(L"=C:=C:\\games") + L'\0' + L"A=3" + L'\0' + L"A1=2" +
                                L'\0' + L"AB=6" + L'\0' + L"a_b=5" + L'\0' + L"b=1" + L'\0' +
                                L"Path=C:\\x" + L'\0' + L"_x=4" + L'\0' + L'\0';
  EXPECT_EQ(win32::environment_block(entries), expected);
  EXPECT_EQ(win32::environment_block({}), std::wstring(2, L'\0'));
}

TEST(Environment, AChildGetsItsBlockSortedWithTheNamesItWasGiven) {
  SpawnOptions options = child("environment", ProcessTie::None);
  options.env_set.emplace_back("AAA_LRK_FIRST", "1");
  options.out = Stdio::pipe();
  auto process = Process::spawn(options);
  ASSERT_TRUE(process) << process.error().message();
  auto out = process->take_stdout();
  ASSERT_TRUE(out);
  std::vector<std::string> lines;
  std::string line;
  while (out->read_line(line)) lines.push_back(line);
  EXPECT_EQ(process->wait().value_or(-1), 0);
  auto names = role_lines_so_far(lines);
  ASSERT_FALSE(names.empty());
  names.erase(names.begin());
  std::erase_if(names, [](const std::string& name) { return name.starts_with('='); });
  // The given name sorts before every inherited one; Wine appends variables of its own to the
  // block after it, so only the block's start is the order we gave.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "AAA_LRK_FIRST") << ::testing::PrintToString(names);
}

TEST(Processes, TheIdleHookRunsWhenThePipeHasBeenReadEmpty) {
  SpawnOptions options = child("pause", ProcessTie::None);
  options.out = Stdio::pipe();
  auto process = Process::spawn(options);
  ASSERT_TRUE(process) << process.error().message();
  auto out = process->take_stdout();
  ASSERT_TRUE(out);
  std::vector<std::string> lines;
  std::vector<std::size_t> idle_after;
  out->on_idle([&] { idle_after.push_back(role_lines_so_far(lines).size()); });
  std::string line;
  while (out->read_line(line)) lines.push_back(line);
  EXPECT_EQ(role_lines_so_far(lines), (std::vector<std::string>{"first", "second"}));
  // The pause between the role's two lines is a moment with nothing to read.
  EXPECT_NE(std::find(idle_after.begin(), idle_after.end(), 1u), idle_after.end());
  EXPECT_EQ(process->wait().value_or(-1), 0);
}

TEST(Processes, ExitNowFlushesEndsTiedChildrenAndLeavesDetachedOnes) {
  SpawnOptions options = child("exit-now", ProcessTie::None);
  options.out = Stdio::pipe();
  auto process = Process::spawn(options);
  ASSERT_TRUE(process) << process.error().message();
  auto out = process->take_stdout();
  ASSERT_TRUE(out);
  // The role's one line, two process ids, follows the test program's own lines.
  std::string ids;
  std::string line;
  while (out->read_line(line)) {
    if (!line.empty() && line.front() >= '0' && line.front() <= '9') ids = line;
  }
  EXPECT_EQ(process->wait().value_or(-1), 7);
  const auto space = ids.find(' ');
  ASSERT_NE(space, std::string::npos) << "no process ids printed";
  const auto tied = static_cast<DWORD>(std::stoul(ids.substr(0, space)));
  const auto detached = static_cast<DWORD>(std::stoul(ids.substr(space + 1)));
  const win32::UniqueHandle left(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, detached));
  const ProcessWait tied_end = wait_for_process_end(tied, std::chrono::seconds(10));
  EXPECT_TRUE(tied_end == ProcessWait::Ended || tied_end == ProcessWait::NotOpened);
  ASSERT_TRUE(left) << "the detached child has ended";
  EXPECT_EQ(::WaitForSingleObject(left.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  ::TerminateProcess(left.get(), 1);
}

TEST(FindProgram, TakesTheFirstAbsoluteFolderThatHoldsTheFile) {
  TempDir temp;
  const fs::path base = fs::absolute(temp.path());
  for (const char* folder : {"relative", "empty", "quoted dir", "later"}) {
    fs::create_directories(base / folder);
  }
  std::ofstream(base / "relative" / "tool.exe") << "";
  std::ofstream(base / "quoted dir" / "tool.exe") << "";
  std::ofstream(base / "later" / "tool.exe") << "";
  fs::create_directories(base / "empty" / "tool.exe");  // a folder of the name is no program
  const fs::path previous = fs::current_path();
  fs::current_path(base);
  const std::wstring list = L";relative;" + (base / "empty").native() + L";\"" +
                            (base / "quoted dir").native() + L"\";" + (base / "later").native();
  const EnvLookup env = [&](std::string_view name) -> std::optional<fs::path> {
    if (name == "PATH") return fs::path(list);
    return std::nullopt;
  };
  EXPECT_EQ(find_program("tool.exe", env), base / "quoted dir" / "tool.exe");
  EXPECT_EQ(find_program("missing.exe", env), std::nullopt);
  EXPECT_EQ(find_program("tool.exe", [](std::string_view) { return std::optional<fs::path>(); }),
            std::nullopt);
  fs::current_path(previous);
}

}  // namespace
}  // namespace lrk::os
