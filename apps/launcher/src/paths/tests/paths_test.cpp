// Folder discovery against temporary folders and a fake environment.
#include "lrk/paths/paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lrk/paths/names.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk {
namespace {

namespace fs = std::filesystem;
using testing::make_folder;
using testing::TempDir;
using testing::write_file;

// An environment holding exactly the given variables.
os::EnvLookup fake_env(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda, so the lookup owns its variables and stays usable after this
  // function has returned.
  return [vars = std::move(vars)](std::string_view name) -> std::optional<fs::path> {
    auto it = vars.find(std::string(name));
    // A name that is absent gives none, while a name set to "" gives an empty path. The cases with
    // empty values rely on that difference.
    if (it == vars.end()) return std::nullopt;
    return fs::path(it->second);
  };
}

// A program "bin/Larkspur" inside the temporary folder.
struct Install {
  // Members are initialized in declaration order: exe_dir is built from tmp and program from
  // exe_dir, so the three must stay in this order.
  TempDir tmp;
  fs::path exe_dir = tmp / "bin";
  fs::path program = exe_dir / names::launcher_exe;
  Install() {
    make_folder(exe_dir);
    // An empty file is enough, because discover_paths only takes the parent of this path and never
    // opens it.
    write_file(program, "");
  }
};

// One bundle.json is all is_engine_dir asks for. Callers pass folders that do not exist yet, so
// write_file has to create the missing parents.
void make_engine(const fs::path& folder) { write_file(folder / "bundle.json", "{}"); }

// Runs one table through discover_paths to pin the order of the sources: LRK_DATA_DIR first, then
// the portable marker, then the per-user data folder, and "." when that is unknown.
TEST(DiscoverPaths, DataFolderRules) {
  struct Case {
    std::string_view name;
    // MarkerFolder puts a folder where the marker file would be; is_file rejects it, so the
    // install must not count as portable.
    enum { None, MarkerFile, MarkerFolder } marker;
    std::map<std::string, std::string> env;
    // Relative to the install's exe_dir when it starts with "@", else the path itself.
    fs::path expected_data;
    // Checked apart from the data folder, since a marker still sets the portable flag when
    // LRK_DATA_DIR decides where the data goes.
    bool expected_portable;
  };
  // The system's per-user data folder: XDG on POSIX, %LOCALAPPDATA% as it stands on Windows.
  const bool windows = !names::exe_suffix.empty();
  const std::string home_variable = windows ? "LOCALAPPDATA" : "XDG_DATA_HOME";
  // The POSIX value has to be absolute, because a relative XDG_DATA_HOME is ignored, as one of the
  // cases below shows.
  const fs::path home = windows ? fs::path("C:\\Users\\p\\AppData\\Local") : fs::path("/xdg");
  std::vector<Case> cases{
      {"explicit data folder", Case::None, {{"LRK_DATA_DIR", "/srv/lark"}}, "/srv/lark", false},
      {"empty explicit value is the current folder", Case::None, {{"LRK_DATA_DIR", ""}}, "", false},
      {"explicit value wins over the marker",
       Case::MarkerFile,
       {{"LRK_DATA_DIR", "rel/d"}},
       fs::path("rel") / "d",
       true},
      {"portable marker", Case::MarkerFile, {{home_variable, home.string()}}, "@data", true},
      {"marker that is a folder does not count",
       Case::MarkerFolder,
       {{home_variable, home.string()}},
       home / "Larkspur",
       false},
      {"nothing set: the current folder", Case::None, {}, fs::path(".") / "Larkspur", false},
  };
  // An absolute XDG_DATA_HOME wins over HOME; otherwise ".local/share" under HOME is used, and an
  // empty HOME leaves only the current folder.
  const std::vector<Case> posix_cases{
      {"XDG data home",
       Case::None,
       {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/p"}},
       "/xdg/Larkspur",
       false},
      {"relative XDG data home is ignored",
       Case::None,
       {{"XDG_DATA_HOME", "xdg"}, {"HOME", "/home/p"}},
       "/home/p/.local/share/Larkspur",
       false},
      {"HOME when XDG is unset",
       Case::None,
       {{"HOME", "/home/p"}},
       "/home/p/.local/share/Larkspur",
       false},
      {"empty HOME counts as unset", Case::None, {{"HOME", ""}}, "./Larkspur", false},
  };
  // Only LOCALAPPDATA counts here, even a relative one. Without it the answer is the current
  // folder, although USERPROFILE is set.
  const std::vector<Case> windows_cases{
      {"local application data",
       Case::None,
       {{"LOCALAPPDATA", "C:\\Users\\p\\AppData\\Local"},
        {"USERPROFILE", "C:\\Users\\p"},
        {"XDG_DATA_HOME", "C:\\xdg"}},
       fs::path("C:\\Users\\p\\AppData\\Local") / "Larkspur",
       false},
      {"a relative value is taken as it stands",
       Case::None,
       {{"LOCALAPPDATA", "local"}},
       fs::path("local") / "Larkspur",
       false},
      {"neither XDG nor the profile stands in",
       Case::None,
       {{"XDG_DATA_HOME", "C:\\xdg"}, {"HOME", "C:\\home"}, {"USERPROFILE", "C:\\Users\\p"}},
       fs::path(".") / "Larkspur",
       false},
  };
  for (const Case& c : windows ? windows_cases : posix_cases) cases.push_back(c);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new install for each case, so that a marker written for one cannot make the next one
    // portable.
    Install install;
    // The name is spelled out instead of taken from names::portable_marker, so changing that
    // constant makes the marker cases fail.
    if (c.marker == Case::MarkerFile) write_file(install.exe_dir / "portable.txt", "");
    if (c.marker == Case::MarkerFolder) make_folder(install.exe_dir / "portable.txt");
    const Paths paths = discover_paths(install.program, fake_env(c.env));
    EXPECT_EQ(paths.exe_dir, install.exe_dir);
    EXPECT_EQ(paths.portable, c.expected_portable);
    const std::string expected_text = c.expected_data.string();
    // The temporary folder is known only at run time, hence the "@" form: "@data" becomes "data"
    // under this install's exe_dir. An empty expected path has no "@" and is compared as it is.
    const fs::path expected = expected_text.starts_with("@")
                                  ? install.exe_dir / expected_text.substr(1)
                                  : c.expected_data;
    EXPECT_EQ(paths.data_dir, expected);
  }
}

TEST(DiscoverPaths, ProgramFolderFallbacks) {
  // Unknown program path: "." stands in, whose parent is the empty path (the current folder).
  EXPECT_EQ(discover_paths(std::nullopt, fake_env({})).exe_dir, fs::path());
  // A bare root has no parent, so parent_of gives none and discover_paths falls back to ".".
  EXPECT_EQ(discover_paths(fs::path("/"), fake_env({})).exe_dir, fs::path("."));
  // A single relative name has the empty path as its parent, which is a result and not a missing
  // one, so the "." fallback is not used.
  EXPECT_EQ(discover_paths(fs::path("Larkspur"), fake_env({})).exe_dir, fs::path());
}

TEST(DiscoverPaths, FindsItsOwnProgramFolder) {
  // Uses the real program path and process environment, so the folder found must hold this test
  // program under the name checked below.
  const Paths paths = discover_paths();
  EXPECT_TRUE(is_file(paths.exe_dir / ("lrk_paths_tests" + std::string(names::exe_suffix))))
      << paths.exe_dir;
}

TEST(IsEngineDir, EitherMarkerFileIsEnough) {
  TempDir tmp;
  write_file(tmp / "bundle-only/bundle.json", "{}");
  write_file(tmp / "script-only/source/tools/sorel.py", "");
  // Folders bearing the marker names must not count, since is_engine_dir asks for files.
  make_folder(tmp / "marker-folders/bundle.json");
  make_folder(tmp / "marker-folders/source/tools/sorel.py");
  make_folder(tmp / "empty");
  EXPECT_TRUE(is_engine_dir(tmp / "bundle-only"));
  EXPECT_TRUE(is_engine_dir(tmp / "script-only"));
  EXPECT_FALSE(is_engine_dir(tmp / "marker-folders"));
  EXPECT_FALSE(is_engine_dir(tmp / "empty"));
  EXPECT_FALSE(is_engine_dir(tmp / "missing"));
}

TEST(DiscoverPaths, ExplicitEngineFolderIsTakenAsWritten) {
  Install install;
  make_engine(install.tmp / "explicit");
  // A second valid engine beside the program, which would be found if the explicit folder did not
  // win.
  make_engine(install.exe_dir / "engine");
  // Relative to the program's folder, so that the path exists on every system however the
  // test was started; its ".." is kept as written.
  const lrk::testing::CurrentFolder current(install.exe_dir);
  const fs::path relative = fs::path("..") / "explicit";
  const Paths paths =
      discover_paths(install.program, fake_env({{"LRK_ENGINE_DIR", relative.string()}}));
  ASSERT_TRUE(paths.engine_dir);
  // Paths compare by their text, not by the folder they name, so this fails if the ".." is
  // resolved on the way.
  EXPECT_EQ(*paths.engine_dir, relative);
  EXPECT_TRUE(paths.engine_dir->is_relative());
}

TEST(DiscoverPaths, RejectedExplicitEngineFolderFallsBackToCandidates) {
  Install install;
  // The folder exists but holds neither marker file, so is_engine_dir turns it down and the search
  // goes on to the candidates.
  make_folder(install.tmp / "not-an-engine");
  make_engine(install.exe_dir / "engine");
  const Paths paths = discover_paths(
      install.program, fake_env({{"LRK_ENGINE_DIR", (install.tmp / "not-an-engine").string()}}));
  // The candidate found has been through fs::canonical, so this equality needs the temporary
  // folder's own path to be free of links.
  EXPECT_EQ(paths.engine_dir, install.exe_dir / "engine");
}

TEST(DiscoverPaths, EngineCandidatesInOrderAndCanonical) {
  {
    SCOPED_TRACE("beside the program wins over ../lib/larkspur/engine");
    Install install;
    make_engine(install.exe_dir / "engine");
    make_engine(install.tmp / "lib/larkspur/engine");
    EXPECT_EQ(discover_paths(install.program, fake_env({})).engine_dir, install.exe_dir / "engine");
  }
  {
    SCOPED_TRACE("../lib/larkspur/engine, reported without the dots");
    Install install;
    // The candidate is built as "bin/../lib/larkspur/engine"; fs::canonical removes the "bin/.."
    // part.
    make_engine(install.tmp / "lib/larkspur/engine");
    EXPECT_EQ(discover_paths(install.program, fake_env({})).engine_dir,
              install.tmp / "lib/larkspur/engine");
  }
  {
    SCOPED_TRACE("a link is resolved");
    Install install;
    make_engine(install.tmp / "real-engine");
    if (!lrk::testing::make_symlink(install.tmp / "real-engine", install.exe_dir / "engine",
                                    true)) {
      GTEST_SKIP() << lrk::testing::no_links_here;
    }
    EXPECT_EQ(discover_paths(install.program, fake_env({})).engine_dir,
              install.tmp / "real-engine");
  }
  {
    SCOPED_TRACE("no engine anywhere");
    Install install;
    // The walk for a checkout climbs past the temporary folder, so this also needs the folders
    // above it not to be a development checkout.
    EXPECT_EQ(discover_paths(install.program, fake_env({})).engine_dir, std::nullopt);
  }
}

TEST(DiscoverPaths, DevelopmentCheckoutWithinEightFolders) {
  // The checkout is `levels` folders above the program's folder (0: the program's folder itself).
  for (int levels : {0, 1, 7, 8}) {
    SCOPED_TRACE(levels);
    TempDir tmp;
    const fs::path checkout = tmp / "checkout";
    write_file(checkout / "engine/upstream.json", "{}");
    make_folder(checkout / "apps/launcher");
    const fs::path bundle = checkout / "out/engine" / names::dev_engine_platform;
    make_engine(bundle);
    fs::path exe_dir = checkout;
    // Two levels, for example, give "checkout/d0/d1".
    for (int i = 0; i < levels; ++i) exe_dir /= "d" + std::to_string(i);
    make_folder(exe_dir);

    // The program file is never created: its folder is worked out from the path alone.
    const Paths paths = discover_paths(exe_dir / "lrk-cli", fake_env({}));
    if (levels <= 7) {
      EXPECT_EQ(paths.engine_dir, bundle);
    } else {
      EXPECT_EQ(paths.engine_dir, std::nullopt);
    }
  }
}

TEST(DiscoverPaths, CheckoutNeedsBothMarkers) {
  for (bool with_upstream : {false, true}) {
    SCOPED_TRACE(with_upstream);
    TempDir tmp;
    // Each round breaks one marker and keeps the other: either apps/launcher is a file, or
    // upstream.json is a folder.
    if (with_upstream) {
      write_file(tmp / "engine/upstream.json", "{}");
      write_file(tmp / "apps/launcher", "a file, not a folder");
    } else {
      make_folder(tmp / "engine/upstream.json");
      make_folder(tmp / "apps/launcher");
    }
    // A valid engine stands where a real checkout would have it, so finding none can only come
    // from the marker check.
    make_engine(tmp / "out/engine" / names::dev_engine_platform);
    make_folder(tmp / "build");
    EXPECT_EQ(discover_paths(tmp / "build/lrk-cli", fake_env({})).engine_dir, std::nullopt);
  }
}

TEST(StripVerbatimPrefix, Cases) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The function works on text alone, so the Windows forms can be checked on every system. "UNC"
  // is matched as a bare prefix, which is why "UNCserver" keeps its prefix too, and a text shorter
  // than the four-character prefix is left alone.
  const Case cases[] = {
      {R"(\\?\C:\Games\engine)", R"(C:\Games\engine)"},
      {R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share)"},
      {R"(\\?\UNCserver)", R"(\\?\UNCserver)"},
      {R"(\\?\)", ""},
      {R"(\\?)", R"(\\?)"},
      {"/usr/lib/larkspur/engine", "/usr/lib/larkspur/engine"},
      {R"(\\.\C:\x)", R"(\\.\C:\x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_verbatim_prefix(fs::path(std::string(c.in))), fs::path(std::string(c.out)));
  }
}

TEST(FileKinds, FollowLinksAndRejectFolders) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  make_folder(tmp / "folder");
  if (!lrk::testing::make_symlink(tmp / "file", tmp / "link-to-file"))
    GTEST_SKIP() << lrk::testing::no_links_here;
  // This overload throws on failure; it is reached only after the first link could be made.
  fs::create_symlink(tmp / "folder", tmp / "link-to-folder");
  // The target never exists, so following the link ends at "not found" and the path is neither a
  // file nor a folder.
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  EXPECT_TRUE(is_file(tmp / "file"));
  EXPECT_TRUE(is_file(tmp / "link-to-file"));
  EXPECT_FALSE(is_file(tmp / "folder"));
  EXPECT_FALSE(is_file(tmp / "link-to-folder"));
  EXPECT_FALSE(is_file(tmp / "dangling"));
  EXPECT_TRUE(is_folder(tmp / "link-to-folder"));
  EXPECT_FALSE(is_folder(tmp / "file"));
  EXPECT_FALSE(is_folder(tmp / "dangling"));
}

}  // namespace
}  // namespace lrk
