// The NUP file search over folder trees made for each case.
#include "lrk/nup/search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::nup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a folder tree for each case and compares what the search returns with full paths in the
// expected order. The touch and folder helpers create entries below a temporary root, text() turns
// a relative path into the form the search reports, and search() runs with the given roots alone.
// Cases on limits also call scan_for_nups directly with a chosen depth and entry counter, which
// the whole search keeps to itself. m_root refers to the path inside m_temp, so m_temp must be
// declared first.
class SearchTest : public ::testing::Test {
 protected:
  // Creates an empty file (and its folders) at `relative` below the case's folder.
  fs::path touch(const fs::path& relative) {
    const fs::path path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
    return path;
  }
  fs::path folder(const fs::path& relative) {
    fs::create_directories(m_root / relative);
    return m_root / relative;
  }
  // A result as the search gives it: the system's own separators between the names.
  std::string text(const fs::path& relative) const {
    return lrk::path_text((m_root / relative).make_preferred());
  }

  // A search of the given roots only: no home folder, no volumes.
  std::vector<std::string> search(const std::vector<fs::path>& roots) const {
    return find_nup_files(roots, SearchPlaces{});
  }

  lrk::testing::TempDir m_temp;
  const fs::path& m_root = m_temp.path();
};

TEST_F(SearchTest, TakesFilesEndingInNupInAnyCaseAndPassesOverHiddenOnes) {
  for (const char* name : {"a.nup", "B.NUP", "c.nup.txt", ".hidden.nup", "$d.nup", "e.Nup"}) {
    touch(fs::path("r") / name);
  }
  // The ending alone is not enough: a folder with a matching name is not a result.
  folder("r/folder.nup");
  EXPECT_THAT(search({m_root / "r"}),
              ElementsAre(text("r/B.NUP"), text("r/a.nup"), text("r/e.Nup")));
}

TEST_F(SearchTest, LooksThreeFolderLevelsBelowARoot) {
  touch("r/x/y/z/found.nup");
  // The folders x, y and z are levels one to three below the root, so a file in z is found, while
  // w is level four.
  touch("r/x/y/z/w/too-deep.nup");
  EXPECT_THAT(search({m_root / "r"}), ElementsAre(text("r/x/y/z/found.nup")));

  std::vector<std::string> results;
  std::uint64_t counter = 0;
  // Starts the scan at depth 4 in a folder that does hold a package, so an empty result can come
  // only from the depth limit.
  scan_for_nups(m_root / "r/x/y/z", 4, results, counter);
  EXPECT_THAT(results, IsEmpty());
  EXPECT_EQ(counter, 0u) << "a folder beyond the depth limit is not opened";
}

TEST_F(SearchTest, PassesOverSystemToolAndHiddenFoldersAtAnyDepth) {
  for (const char* skipped :
       {"node_modules", "Node_Modules", "Windows", "WINDOWS", "$Recycle.Bin", ".git"}) {
    touch(fs::path("r") / skipped / "p.nup");
    touch(fs::path("r/sub") / skipped / "p.nup");
  }
  // The skipped names are compared whole, not as beginnings: these two folders only start like
  // skipped ones and are searched.
  touch("r/Windows.old/p.nup");
  touch("r/sub/node_modules2/p.nup");
  EXPECT_THAT(search({m_root / "r"}),
              ElementsAre(text("r/Windows.old/p.nup"), text("r/sub/node_modules2/p.nup")));
}

TEST_F(SearchTest, NeverFollowsSymbolicLinks) {
  // The packages lie outside the searched root, so a result could only have come through one of
  // the links.
  touch("packages/a.nup");
  touch("packages/b.nup");
  folder("r");
  // Where links cannot be made the case proves nothing, so it is skipped rather than passed.
  if (!lrk::testing::make_symlink(m_root / "packages", m_root / "r/linked", true))
    GTEST_SKIP() << lrk::testing::no_links_here;
  lrk::testing::make_symlink(m_root / "packages/a.nup", m_root / "r/link.nup");
  EXPECT_THAT(search({m_root / "r"}), IsEmpty());
}

TEST_F(SearchTest, StopsTakingRootsOnceMoreThanNineteenAreFound) {
  struct Case {
    int in_first;
    bool second_scanned;
  };
  // The number found is looked at between roots. With 19 the second root is still taken and the
  // total is 20; with 20 or 25 it is not, and the total stays as it was.
  for (const Case c : {Case{19, true}, Case{20, false}, Case{25, false}}) {
    SCOPED_TRACE(c.in_first);
    // Clears the files of the case before, which would otherwise be counted again; touch creates
    // the folders anew.
    fs::remove_all(m_root);
    for (int i = 0; i < c.in_first; ++i) touch("first/" + std::to_string(i) + ".nup");
    touch("second/late.nup");
    const auto results = search({m_root / "first", m_root / "second"});
    // All packages of the first root are kept, even beyond twenty.
    EXPECT_EQ(results.size(), static_cast<std::size_t>(c.in_first + (c.second_scanned ? 1 : 0)));
    // "second" follows "first" both as a root and in byte order, so late.nup can only be the last
    // result.
    EXPECT_EQ(results.back() == text("second/late.nup"), c.second_scanned);
  }
}

TEST_F(SearchTest, CountsEveryEntryAndOpensNoFolderPastTheEntryLimit) {
  // 20001 entries, hidden ones included, fill the budget of the whole search.
  folder("full");
  for (int i = 0; i < 20001; ++i) {
    // Odd numbers get a leading dot, so about half of the entries are hidden ones that count
    // without being possible results.
    std::ofstream(m_root / "full" / ((i % 2 ? "." : "f") + std::to_string(i)));
  }
  // Entry 20002 of a folder opened while the counter was still 0: the limit is tested when a
  // folder is opened, not while it is listed.
  touch("full/listed-to-the-end.nup");
  touch("next/never.nup");
  EXPECT_THAT(search({m_root / "full", m_root / "next"}),
              ElementsAre(text("full/listed-to-the-end.nup")));

  std::vector<std::string> results;
  // Both sides of the limit: a counter of 20001 keeps the folder shut and unchanged, while 20000
  // still opens it and its one file brings the counter to 20001.
  std::uint64_t counter = 20001;
  scan_for_nups(m_root / "next", 0, results, counter);
  EXPECT_THAT(results, IsEmpty());
  EXPECT_EQ(counter, 20001u);
  counter = 20000;
  scan_for_nups(m_root / "next", 0, results, counter);
  EXPECT_THAT(results, ElementsAre(text("next/never.nup")));
  EXPECT_EQ(counter, 20001u);
}

TEST_F(SearchTest, SortsByBytesAndListsEachPathOnce) {
  touch("r/B/x.nup");
  touch("r/a/x.nup");
  touch("r/a/Y.nup");
  touch("r/a/X.nup");
  const fs::path root = m_root / "r";
  // Upper case comes before lower case in byte order: "B" before "a", then "X" and "Y" before "x".
  std::vector<std::string> expected{text("r/B/x.nup"), text("r/a/X.nup"), text("r/a/Y.nup"),
                                    text("r/a/x.nup")};
  // Where names that differ only in letter case are one file (Windows), X.nup opened x.nup.
  const auto in_a = std::distance(fs::directory_iterator(m_root / "r/a"), {});
  // Two entries instead of three mean that the names share one file. It kept the name x.nup, so
  // the X.nup at index 1 is not expected.
  if (in_a == 2) expected.erase(expected.begin() + 1);
  // The root is given twice and then its subfolder, so each file is reached more than once but
  // listed once.
  EXPECT_THAT(search({root, root, root / "a"}), ::testing::ElementsAreArray(expected));
}

TEST_F(SearchTest, MissingAndEmptyRootsYieldNothing) {
  touch("r/a.nup");
  // A root that is absent, empty or itself a package file is passed over without an error; the
  // package is not taken as a result.
  EXPECT_THAT(search({m_root / "missing", fs::path(), m_root / "r/a.nup"}), IsEmpty());
}

TEST_F(SearchTest, NamesThatAreNotTextGetReplacementCharacters) {
  // A name that is not text: a byte that is not UTF-8 on POSIX, an unpaired surrogate on Windows.
  using Unit = fs::path::value_type;
  // One path unit wide: 0xFF where units are bytes, 0xD800 where they are wider. Joining in the
  // native form below avoids a text conversion that could not represent it.
  fs::path::string_type name(1, static_cast<Unit>(sizeof(Unit) == 1 ? 0xff : 0xd800));
  name += fs::path(".nup").native();
  touch(fs::path("r") / name);
  // The three bytes are U+FFFD in UTF-8, the one replacement expected for the one bad unit.
  EXPECT_THAT(search({m_root / "r"}), ElementsAre(text("r/\xEF\xBF\xBD.nup")));
}

TEST_F(SearchTest, GoesOnToTheHomeFoldersAndThenTheVolumes) {
  for (const char* sub : {"Downloads", "Desktop", "Documents", "Games", "Giochi"}) {
    touch(fs::path("home") / sub / "in.nup");
  }
  // Neither another folder of the home nor the home itself is searched, so these two files must be
  // absent from both results.
  touch("home/Music/not-searched.nup");
  touch("home/at-home.nup");
  touch("volume/on-volume.nup");
  touch("given/given.nup");
  SearchPlaces places;
  // The home path is still empty here, which leaves out that stage and goes straight from the
  // roots to the volumes.
  places.volumes = {m_root / "volume"};
  EXPECT_THAT(find_nup_files(std::vector<fs::path>{m_root / "given"}, places),
              ElementsAre(text("given/given.nup"), text("volume/on-volume.nup")));
  places.home = m_root / "home";
  EXPECT_THAT(find_nup_files(std::vector<fs::path>{m_root / "given"}, places),
              ElementsAre(text("given/given.nup"), text("home/Desktop/in.nup"),
                          text("home/Documents/in.nup"), text("home/Downloads/in.nup"),
                          text("home/Games/in.nup"), text("home/Giochi/in.nup"),
                          text("volume/on-volume.nup")));
}

TEST_F(SearchTest, HomeFoldersComeBeforeTheVolumes) {
  // Twenty packages in the home's Downloads end the search before the volumes.
  for (int i = 0; i < 20; ++i) touch("home/Downloads/" + std::to_string(i) + ".nup");
  touch("volume/late.nup");
  SearchPlaces places{m_root / "home", {m_root / "volume"}};
  // With no roots given, the twenty files in the home are the only ones counted when the volumes
  // come up.
  const auto results = find_nup_files({}, places);
  EXPECT_EQ(results.size(), 20u);
  EXPECT_THAT(results, ::testing::Not(::testing::Contains(text("volume/late.nup"))));
}

}  // namespace
}  // namespace lrk::nup
