// Extraction of release packages made with the zip tool: the layout, the entry rules, the size
// bounds, the reader's failures and the required files.
#include "lrk/update/extract.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "lrk/paths/names.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/update/release_choice.hpp"
#include "package_maker.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::PackageSpec;
using lrk::testing::read_file_bytes;
using lrk::testing::write_file_bytes;
using lrk::update::extract_update;

// Builds real zip archives, extracts them with extract_update and compares the error text and the
// files left in `fresh`. Each extraction goes through run, which repeats it from memory when the
// archive exists, so the path and the byte-span forms must agree. Archives the zip tool would not
// write are made by patching the finished bytes between make_package and run. Nothing clears
// `fresh` on its own: a test that extracts more than once removes it between the runs, so that no
// file from an earlier one can satisfy a check.
const std::string tag = "v0.2.0";
// Initialised from tag, so it must stay below it: globals of one file are initialised in order.
const std::string top = lrk::update::package_top_folder(tag);

class ExtractTest : public ::testing::Test {
 protected:
  // Zips the described package and extracts it into `fresh`; the error text, or "" on success.
  std::string extract(const PackageSpec& spec) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(lrk::testing::make_package(dir / "work", archive, tag, spec));
    return run();
  }
  std::string run() {
    auto done = extract_update(archive, fresh, tag);
    // Kept as text so that the second extraction can be compared with it, success being the empty
    // string.
    const std::string error = done ? "" : done.error();
    // The same archive handed over in memory reads the same way.
    if (!fs::is_regular_file(archive)) return error;
    const fs::path twin = dir / "from-memory";
    // run may be called several times in one test, and the second extraction must start without
    // the folder, too.
    fs::remove_all(twin);
    // The span below only views these bytes, so the string has to live until the extraction
    // returns.
    const std::string bytes = read_file_bytes(archive);
    auto twin_done = extract_update(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), twin, tag);
    EXPECT_EQ(twin_done ? "" : twin_done.error(), error);
    return error;
  }
  // Zips the described package, lets `patch` change the archive's bytes, and extracts it.
  template <class Patch>
  std::string extract_patched(const PackageSpec& spec, Patch patch) {
    EXPECT_TRUE(lrk::testing::make_package(dir / "work", archive, tag, spec));
    std::string bytes = read_file_bytes(archive);
    // Edits the bytes in place; the result replaces the archive, so both extractions in run see
    // the patched form.
    patch(bytes);
    write_file_bytes(archive, bytes);
    return run();
  }

  lrk::testing::TempDir dir;
  fs::path archive = dir / "package.zip";
  fs::path fresh = dir / "new";
};

PackageSpec release() { return {lrk::testing::release_files("0.2.0"), {}, {}, {}}; }

TEST_F(ExtractTest, ExtractsTheReleaseBelowTheTopFolderKeepingProgramsExecutable) {
  // Deflated, stored, and with ZIP64 records.
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-0"}, {"-fz"}}) {
    SCOPED_TRACE(options.empty() ? "deflate" : options.front());
    fs::remove_all(fresh);
    PackageSpec spec = release();
    spec.zip_options = options;
    ASSERT_EQ(extract(spec), "");
    // The paths are relative to the top folder and are looked up directly below `fresh`, which
    // shows that the top folder was stripped.
    for (const auto& [path, content] : spec.files) {
      EXPECT_EQ(read_file_bytes(fresh / path), content) << path;
    }
    EXPECT_FALSE(fs::exists(fresh / top));
    // The launcher must come out executable and README.txt must not, so setting the bit on every
    // file would fail here.
    const auto mode = fs::status(fresh / lrk::names::launcher_exe).permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(fresh / "README.txt").permissions() & fs::perms::owner_exec,
              fs::perms::none);
  }
}

// Names the zip tool would not write: a stand-in beside the top folder, added last, is renamed
// in the archive's bytes to the name under test.
TEST_F(ExtractTest, AppliesTheNameRulesInTheirOrder) {
  const std::string launcher(lrk::names::launcher_exe);
  struct Case {
    std::string name;
    std::string error;  // "" when the entry is extracted
    std::string extracted_to = {};
  };
  // The groups follow the order of the checks: unsafe paths first, then the layout, then the
  // single file. A leading backslash is unsafe, while one after the top folder passes the layout
  // check and is refused later as an unexpected file. Names are compared with case, so readme.txt
  // is not README.txt. COM0 and LPT0 count as device names, with or without an extension, but
  // COM10 and lpt10 do not.
  const Case cases[] = {
      {"../x", "Unsafe path in update archive"},
      {"/etc/x", "Unsafe path in update archive"},
      {"\\" + top + "\\README.txt", "Unsafe path in update archive"},
      {"C:/" + top + "/README.txt", "Unsafe path in update archive"},
      {top + "/engine/../../x", "Unsafe path in update archive"},
      // Even a ".." that stays inside the top folder: it could pass the release-entry check
      // and land beside the release entries.
      {top + "/engine/../licenses/a.txt", "Unsafe path in update archive"},
      {"./" + top + "/README.txt", "Unexpected update archive layout"},
      {"Other/README.txt", "Unexpected update archive layout"},
      {"l" + top.substr(1) + "/README.txt", "Unexpected update archive layout"},
      {lrk::update::package_top_folder("0.2.0") + "/README.txt",
       "Unexpected update archive layout"},
      {top + "/notes.txt", "Unexpected file in update archive"},
      {top + "/readme.txt", "Unexpected file in update archive"},
      {top + "\\" + launcher, "Unexpected file in update archive"},
      {top + "/engine/deep/a:b", "Unexpected file in update archive"},
      {top + "/engine/CON.txt", "Unexpected file in update archive"},
      {top + "/engine/lpt1", "Unexpected file in update archive"},
      {top + "/engine/COM0", "Unexpected file in update archive"},
      {top + "/engine/LPT0", "Unexpected file in update archive"},
      {top + "/engine/com0.dll", "Unexpected file in update archive"},
      {top + "/engine/LPT0.txt", "Unexpected file in update archive"},
      {top + "/engine/COM10", "", "engine/COM10"},
      {top + "/engine/lpt10.txt", "", "engine/lpt10.txt"},
      {top + "//engine/./extra.txt", "", "engine/extra.txt"},
      // The top folder's own entry is skipped before the character rule.
      {top + "\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fresh);
    PackageSpec spec = release();
    // As long as the name under test, so that renaming moves no byte and the archive's offsets
    // stay valid.
    const std::string stand_in(c.name.size(), 'Q');
    spec.outside[stand_in] = "payload";
    const std::string error = extract_patched(spec, [&](std::string& zip) {
      // A zip archive holds each name twice, in the entry's local header and in the central
      // directory. Both must change, or the two would disagree.
      EXPECT_EQ(lrk::testing::rename_entry(zip, stand_in, c.name), 2);
    });
    EXPECT_EQ(error, c.error);
    if (!c.extracted_to.empty()) {
      EXPECT_EQ(read_file_bytes(fresh / c.extracted_to), "payload");
    }
    // Entries before the refused one are written, nothing is removed.
    EXPECT_EQ(read_file_bytes(fresh / "build-info.json"), R"({"compiler_version":"0.2.0"})");
  }
  // Where "../x" would land if it were joined to `fresh`.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(ExtractTest, RefusesUnixLinksButNotLinkBitsFromOtherHosts) {
  PackageSpec spec = release();
  // With -y the zip tool stores the link itself, an entry whose contents are the target's name,
  // instead of the file it points to.
  spec.links["engine/link"] = "bundle.json";
  spec.zip_options = {"-y"};
  EXPECT_EQ(extract(spec), "Unexpected file in update archive");

  fs::remove_all(fresh);
  const std::string error = extract_patched(spec, [](std::string& zip) {
    // Mode bits mean something only when the entry says it comes from Unix. With host 0 the same
    // entry is an ordinary file holding the text "bundle.json".
    EXPECT_TRUE(lrk::testing::set_host(zip, top + "/engine/link", 0));  // MS-DOS
  });
  EXPECT_EQ(error, "");
  // symlink_status does not follow links, so a link to a regular file would not pass here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fresh / "engine" / "link")));
  EXPECT_EQ(read_file_bytes(fresh / "engine" / "link"), "bundle.json");
}

TEST_F(ExtractTest, AnyExecuteBitFromUnixMakesAProgram) {
  const std::string entry = top + "/engine/tools/run.py";
  struct Case {
    std::string name;
    // The full Unix mode in octal: 0100000 marks a regular file and the last three digits are the
    // permissions. In 0100654 only the group's 5 holds an execute bit.
    std::uint16_t mode;
    bool executable;
  };
  const Case cases[] = {
      {"owner", 0100744, true},
      {"group only", 0100654, true},
      {"others only", 0100645, true},
      {"none", 0100644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fresh);
    ASSERT_EQ(extract_patched(release(),
                              [&](std::string& zip) {
                                EXPECT_TRUE(lrk::testing::set_unix_mode(zip, entry, c.mode));
                              }),
              "");
    const auto mode = fs::status(fresh / "engine" / "tools" / "run.py").permissions();
    // Looks at the owner's bit even where the archive set only the group's or the others': any of
    // the three makes the file executable for its owner.
    EXPECT_EQ((mode & fs::perms::owner_exec) != fs::perms::none, c.executable);
  }
}

TEST_F(ExtractTest, BoundsTheDeclaredSizesAtFourGibibytes) {
  PackageSpec spec = release();
  // The real contents count towards the bound too, so their sum is taken off what the folder
  // entries declare.
  std::uint64_t files = 0;
  for (const auto& [path, content] : spec.files) files += content.size();
  // Folder entries carry declared sizes too, and are never read.
  const auto declare = [&](std::uint64_t total) {
    // Captures by value, since total is gone once declare has returned. The engine folder declares
    // 2147483648 bytes and the licenses folder the rest: for a total of 4294967296 that is
    // 2147483648 minus the real contents, which fits the 32-bit field.
    return [=](std::string& zip) {
      EXPECT_TRUE(lrk::testing::set_declared_size(zip, top + "/engine/", 0x80000000u));
      EXPECT_TRUE(lrk::testing::set_declared_size(
          zip, top + "/licenses/", static_cast<std::uint32_t>(total - 0x80000000u - files)));
    };
  };
  // 4 GiB is still accepted; one byte more is refused.
  const std::uint64_t limit = std::uint64_t{1} << 32;
  EXPECT_EQ(extract_patched(spec, declare(limit)), "");
  fs::remove_all(fresh);
  EXPECT_EQ(extract_patched(spec, declare(limit + 1)), "Update archive too large");
  // The top folder's own entry does not count.
  fs::remove_all(fresh);
  EXPECT_EQ(extract_patched(spec,
                            [&](std::string& zip) {
                              // The other entries already reach the bound exactly, so the 7 bytes
                              // declared for the top folder would be refused if they counted.
                              declare(limit)(zip);
                              EXPECT_TRUE(lrk::testing::set_declared_size(zip, top + "/", 7));
                            }),
            "");
}

TEST_F(ExtractTest, NeverDecodesMoreThanAnEntryDeclares) {
  PackageSpec spec = release();
  spec.files["engine/data.bin"] = std::string(1 << 20, 'z');  // deflates to about a kilobyte
  EXPECT_EQ(extract_patched(spec,
                            [](std::string& zip) {
                              EXPECT_TRUE(lrk::testing::set_declared_size(
                                  zip, top + "/engine/data.bin", 4096));
                            }),
            "Update archive entry is larger than its declared size");
  // The refused entry leaves its file behind, but no more than the 4096 declared bytes of the
  // 1048576 it really holds.
  EXPECT_LE(fs::file_size(fresh / "engine" / "data.bin"), 4096u);
}

TEST_F(ExtractTest, ReportsTheReadersFailures) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    bool damage;  // flip a byte of README.txt's stored contents
    std::string error;
  };
  const Case cases[] = {
      {"encrypted",
       {"-P", "secret"},
       false,
       "unsupported Zip archive: Password required to decrypt file"},
      {"bzip2",
       {"-Z", "bzip2"},
       false,
       "unsupported Zip archive: Compression method not supported"},
      {"damaged contents", {"-0"}, true, "Invalid checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageSpec spec = release();
    spec.files["README.txt"] = "readme contents that get damaged\n";
    // Large enough to be compressed with any method.
    spec.files["engine/data.bin"] = std::string(1 << 16, 'z');
    spec.zip_options = c.options;
    EXPECT_EQ(extract_patched(spec,
                              [&](std::string& zip) {
                                if (!c.damage) return;
                                // The text can be found only because this case stores its entries
                                // with -0; deflated contents would not show it.
                                const auto at = zip.find("readme contents");
                                ASSERT_NE(at, std::string::npos);
                                // Changes one byte of the contents and leaves the recorded
                                // checksum as it was, so the two no longer match.
                                zip[at] = 'R';
                              }),
              c.error);
  }

  write_file_bytes(archive, "not an archive at all");
  EXPECT_EQ(run(), "invalid Zip archive: Not a zip archive");
  fs::remove(archive);
  // With the archive gone, run returns before the in-memory extraction, so this covers the path
  // form alone.
  EXPECT_EQ(run(), "No such file or directory (os error 2)");
}

TEST_F(ExtractTest, NamesTheFirstMissingRequiredFile) {
  const std::string launcher(lrk::names::launcher_exe);
  const std::string cli(lrk::names::cli_exe);
  struct Case {
    std::string name;
    std::vector<std::string> remove;
    lrk::testing::PackageFiles add;
    std::string error;
  };
  // A folder in a file's place counts as missing. With several files missing, the command-line
  // tool is named before gantry.json and build-info.json. To make "engine" a file, both entries
  // below it have to go, since they need it as a folder.
  const Case cases[] = {
      {"no launcher", {launcher}, {}, "Update is missing " + launcher},
      {"launcher is a folder", {launcher}, {{launcher + "/", ""}}, "Update is missing " + launcher},
      {"engine is a file",
       {"engine/bundle.json", "engine/tools/run.py"},
       {{"engine", "x"}},
       "Update is missing engine/bundle.json"},
      {"several missing", {cli, "gantry.json", "build-info.json"}, {}, "Update is missing " + cli},
      {"no build-info.json", {"build-info.json"}, {}, "Update is missing build-info.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fresh);
    PackageSpec spec = release();
    // Removal comes first because insert keeps an entry that already exists under the same name.
    for (const std::string& path : c.remove) spec.files.erase(path);
    spec.files.insert(c.add.begin(), c.add.end());
    EXPECT_EQ(extract(spec), c.error);
  }

  // Only the top folder's own entry: nothing is created.
  fs::remove_all(fresh);
  // An empty spec still gives an archive with a top folder. The launcher is the first file found
  // missing, and not even `fresh` is created.
  EXPECT_EQ(extract(PackageSpec{}), "Update is missing " + launcher);
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ExtractTest, LeavesTheLaterOfTwoEntriesWithOneName) {
  PackageSpec spec = release();
  const std::string name = top + "/README.txt";
  const std::string stand_in(name.size(), 'Q');
  // Entries outside the top folder are added last, so after the renaming this is the second
  // README.txt and overwrites the first.
  spec.outside[stand_in] = "the later readme";
  EXPECT_EQ(extract_patched(spec,
                            [&](std::string& zip) {
                              EXPECT_EQ(lrk::testing::rename_entry(zip, stand_in, name), 2);
                            }),
            "");
  EXPECT_EQ(read_file_bytes(fresh / "README.txt"), "the later readme");
}

}  // namespace
