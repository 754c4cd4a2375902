// Game verification on package files written by nupgen: the sample game against its profile,
// and small packages that each break one thing.
#include "lrk/nup/verify.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/nupgen/nupgen.hpp"
#include "lrk/nupgen/sample_game.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::nup {

// Readable failures.
void PrintTo(const VerifyStep& step, std::ostream* out) {
  *out << step.id << (step.ok ? " passed: " : " failed: ") << step.detail;
}

namespace {

namespace fs = std::filesystem;
using nupgen::Compression;
using nupgen::Content;
using nupgen::FileSpec;
using nupgen::FolderSpec;
using nupgen::NupSpec;
using nupgen::PackageSpec;
using ::testing::ElementsAre;

// Runs the game verification on package files made for each case and checks the report step by
// step. A case describes packages, plans them into a layout, may alter records or bytes there,
// then writes and opens the file and passes it to run_checks with a profile. The module contents
// depend on a one-letter release: exefs and profile_of build them from the same strings, so
// release 'U' matches the default profile and other letters do not. The steps are read by
// position: title, version, base, exefs, romfs. Cases on the sample game use its generated files
// and profile, and a few go through verify_game_files, which reads the built-in profile.
constexpr std::uint64_t title = 0x0100000000010000;
// An update has the title id of its game with the bit 0x800 set: 0x0100000000010000 becomes
// 0x0100000000010800.
constexpr std::uint64_t update_title = title | 0x800;
constexpr std::uint64_t other_title = 0x0100000000020000;

// Joins the id and the text of each step, so one comparison covers the number, the order and the
// wording of the steps.
std::vector<std::string> details(const VerifyReport& report) {
  std::vector<std::string> out;
  for (const VerifyStep& step : report.steps) out.push_back(step.id + ": " + step.detail);
  return out;
}

std::vector<bool> verdicts(const VerifyReport& report) {
  std::vector<bool> out;
  for (const VerifyStep& step : report.steps) out.push_back(step.ok);
  return out;
}

// A module whose header carries the build id `id` repeated, then a body.
std::string module(char id, std::string_view body) {
  // The magic is at offset 0 and the build id at 64 to 95, the end of the 96-byte header. The body
  // follows at 96 and is covered by the file's digest, but is no part of the build id.
  std::string bytes(96, '\0');
  bytes.replace(0, 4, "NSO0");
  bytes.replace(64, 32, std::string(32, id));
  return bytes + std::string(body);
}

FileSpec stored(std::string name, std::string bytes) {
  return {std::move(name), Content::of(bytes), Compression::Stored, 3};
}

// The five ExeFS files of release `id`: modules of the same release are equal.
FolderSpec exefs(char id) {
  // The order of the files below matters to the tests that edit this folder by position: "main" is
  // first, "rtld" second and "main.npdm" last. The contents must stay the same strings that
  // profile_of hashes.
  const std::string tag(1, id);
  return {"exefs",
          {stored("main", module(id, "main body " + tag)),
           stored("rtld", "rtld " + tag),
           {"sdk", Content::of("sdk " + tag + std::string(3000, 's')), Compression::Zstd, 3},
           stored("subsdk0", "subsdk0 " + tag),
           stored("main.npdm", "META npdm " + tag)},
          {}};
}

std::string hex_of(std::string_view bytes) { return to_hex(sha256(bytes)); }

// Opens a file that must open; a failure ends the test with the reader's text.
NupFile open_ok(const fs::path& path) {
  auto file = open_nup(path);
  // A fatal assertion cannot be used in a function that returns a value. GoogleTest reports the
  // exception as a failure of the running test.
  if (!file) throw std::runtime_error(nup_error_text(file.error()));
  return std::move(*file);
}

PackageSpec package(std::uint64_t title_id, std::uint8_t kind, std::uint32_t version,
                    std::optional<FolderSpec> exefs_folder = {},
                    std::optional<FolderSpec> romfs_folder = {}) {
  // Kind 0 is a base and kind 1 an update; kinds 2 and 3 are counted as add-ons. A folder left out
  // stays unset, so the package has no ExeFS or RomFS at all.
  PackageSpec spec;
  spec.title_id = title_id;
  spec.kind = kind;
  spec.version = version;
  spec.exefs = std::move(exefs_folder);
  spec.romfs = std::move(romfs_folder);
  return spec;
}

// The profile of release 'U' with a RomFS of `romfs_files` files matching `romfs_digest`.
GameProfile profile_of(char id = 'U', std::uint64_t romfs_files = 0,
                       std::string romfs_digest = inventory_digest({})) {
  // Each digest is computed from the text that exefs(id) stores, so a change there must be made
  // here too. The npdm has its own field, which is why four modules here give "5 modules match" in
  // the report. The default of no files with the digest of an empty inventory fits packages
  // without a RomFS.
  const std::string tag(1, id);
  GameProfile profile;
  profile.title = "Test Game";
  profile.title_id = "0100000000010000";
  profile.ncm_version = 196608;
  profile.npdm_sha256 = hex_of("META npdm " + tag);
  profile.romfs_inventory = {"sha256-path-size-content-v1", romfs_files, std::move(romfs_digest)};
  profile.modules = {{"main", hex_of(module(id, "main body " + tag))},
                     {"rtld", hex_of("rtld " + tag)},
                     {"sdk", hex_of("sdk " + tag + std::string(3000, 's'))},
                     {"subsdk0", hex_of("subsdk0 " + tag)}};
  return profile;
}

class VerifyTest : public ::testing::Test {
 protected:
  fs::path write(const nupgen::Layout& layout, const std::string& name) {
    const fs::path path = m_dir / name;
    const auto written = nupgen::write_nup(layout, path);
    EXPECT_TRUE(written.has_value()) << written.error();
    return path;
  }
  fs::path write(const NupSpec& spec, const std::string& name) {
    return write(nupgen::plan(spec), name);
  }
  NupFile open(const NupSpec& spec, const std::string& name) { return open_ok(write(spec, name)); }
  // Runs the checks of one or two files, which must not fail.
  VerifyReport check(const NupSpec& base, const std::optional<NupSpec>& update,
                     const GameProfile& profile = profile_of()) {
    // Each call writes the same two names again. This works because the files opened by the call
    // before were local to it and are gone by then.
    const NupFile base_file = open(base, "base.nup");
    // Keeps the update file alive until run_checks returns, as only a pointer to it is passed; no
    // update is passed as null.
    std::optional<NupFile> update_file;
    if (update) update_file = open(*update, "update.nup");
    auto report = run_checks(base_file, update_file ? &*update_file : nullptr, profile);
    EXPECT_TRUE(report.has_value()) << nup_error_text(report.error());
    return report.value_or(VerifyReport{});
  }

  lrk::testing::TempDir m_temp;
  // Refers to the path inside m_temp, so m_temp has to stay declared above it.
  const fs::path& m_dir = m_temp.path();
};

// --- The sample game that nupgen writes, against the profile it matches. ---

class SampleGameTest : public VerifyTest {
 protected:
  void SetUp() override {
    VerifyTest::SetUp();
    const auto written = nupgen::write_sample_game(m_dir);
    // A fatal failure in SetUp keeps the test body from running, so no case goes on without its
    // files or profile.
    ASSERT_TRUE(written.has_value()) << written.error();
    const auto profile = parse_profile(nupgen::sample_game_profile());
    ASSERT_TRUE(profile.has_value()) << profile.error();
    m_profile = *profile;
  }
  VerifyReport verify(const std::string& base, const std::optional<std::string>& update = {}) {
    const NupFile base_file = open_ok(m_dir / base);
    std::optional<NupFile> update_file;
    if (update) update_file = open_ok(m_dir / *update);
    auto report = run_checks(base_file, update_file ? &*update_file : nullptr, m_profile);
    EXPECT_TRUE(report.has_value()) << nup_error_text(report.error());
    return report.value_or(VerifyReport{});
  }
  // The build id in the header of a package's ExeFS "main".
  static std::string build_id_of(const PackageSpec& package) {
    // Relies on "main" being the first file of the ExeFS. The span covers the 32 bytes from offset
    // 64 of the header.
    const std::string& main = package.exefs->files.at(0).content.bytes;
    return to_hex(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(main.data()) + 64, 32));
  }

  GameProfile m_profile;
};

TEST_F(SampleGameTest, BaseWithTheSupportedUpdatePasses) {
  const VerifyReport report = verify("sample-game-base.nup", "sample-game-update.nup");
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.title_id, "0100A5C0DE5A0000");
  // The versions of base and update together in rising order; the base has version 0.
  EXPECT_THAT(report.versions, ElementsAre(0u, 196608u));
  EXPECT_TRUE(report.has_base);
  EXPECT_TRUE(report.has_update);
  EXPECT_EQ(report.addons, 0u);
  // Both packages have a "main", and the build id is taken from the update's, whose files replace
  // those of the base.
  EXPECT_EQ(report.build_id,
            build_id_of(nupgen::sample_game_update(nupgen::sample_game_update_version)));
  EXPECT_EQ(report.romfs_files, m_profile.romfs_inventory.files);
  EXPECT_THAT(
      details(report),
      ElementsAre("title: Larkspur Sample Game (0100A5C0DE5A0000)", "version: update NCM 196608",
                  "base: base game present", "exefs: 5 modules match",
                  fmt::format("romfs: {} files, 0.0 GiB", report.romfs_files)));
  // Equality covers the whole report, so neither the split into files nor their names may leave a
  // trace in it.
  EXPECT_EQ(verify("sample-game-full.nup"), report) << "one file holding both packages";
}

TEST_F(SampleGameTest, FilesAPlayerMayHoldInstead) {
  const VerifyReport base_only = verify("sample-game-base.nup");
  EXPECT_FALSE(base_only.ok);
  EXPECT_FALSE(base_only.has_update);
  // With no update to replace it, the "main" of the base gives the build id.
  EXPECT_EQ(base_only.build_id, build_id_of(nupgen::sample_game_base()));
  // Title and base pass and the other three fail. The missing update costs not only the version
  // step: the modules are not compared, and the RomFS of the base alone does not match.
  EXPECT_THAT(verdicts(base_only), ElementsAre(true, false, true, false, false));
  EXPECT_EQ(base_only.steps[1].detail, "no update in the file: update NCM 196608 is needed");
  EXPECT_EQ(base_only.steps[3].detail, "skipped (wrong version)");

  const VerifyReport older = verify("sample-game-base.nup", "sample-game-update-131072.nup");
  EXPECT_THAT(verdicts(older), ElementsAre(true, false, true, false, false));
  EXPECT_EQ(older.steps[1].detail, "update NCM 131072 found, NCM 196608 needed");
  // An update of the wrong version is still found and listed; it just does not satisfy the
  // profile.
  EXPECT_THAT(older.versions, ElementsAre(0u, 131072u));

  const VerifyReport other = verify("sample-game-other-title.nup");
  EXPECT_FALSE(other.has_base);
  EXPECT_FALSE(other.has_update);
  // No package of the expected title is chosen, so there is no "main" to read a build id from.
  EXPECT_EQ(other.build_id, std::nullopt);
  EXPECT_THAT(details(other),
              ElementsAre("title: expected title 0100A5C0DE5A0000, found 0100B7E11A770000, "
                          "0100B7E11A770800",
                          "version: no update in the file: update NCM 196608 is needed",
                          "base: base game missing", "exefs: skipped (wrong version)",
                          "romfs: 0 files, 0.0 GiB"));
  EXPECT_THAT(verdicts(other), ElementsAre(false, false, false, false, false));
}

TEST_F(SampleGameTest, CommittedProfileIsTheOneTheSampleMatches) {
  // The development profile is made by `nupgen sample-game-profile`; a change to the sample
  // game that is not carried into the committed file fails here.
  std::ifstream in(LRK_SAMPLE_GAME_PROFILE, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), nupgen::sample_game_profile());

  // The comparison above has been made already; only the rest depends on which profile is built
  // in, because verify_game_files takes no profile as an argument.
  if (builtin_profile_text() != committed.str()) {
    GTEST_SKIP() << "this build carries another game's profile";
  }
  const auto report =
      verify_game_files(m_dir / "sample-game-base.nup", m_dir / "sample-game-update.nup");
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_TRUE(report->ok) << report_json_text(*report);
}

// --- Choosing packages and the steps, one thing changed at a time. ---

NupSpec spec_of(std::vector<PackageSpec> packages) { return NupSpec{std::move(packages)}; }

// Release 'B' differs from the profile in every module, so a check that passes shows that the
// files of the update were used.
PackageSpec base_package(char id = 'B') { return package(title, 0, 0, exefs(id)); }
PackageSpec update_package(std::uint32_t version = 196608, char id = 'U') {
  return package(update_title, 1, version, exefs(id));
}
// The build id text of a module(id, ...) header.
std::string build_id(char id) {
  // The 32 equal bytes as text: for 'U', which is 0x55, the result is "55" written 32 times, 64
  // characters.
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += fmt::format("{:02x}", static_cast<unsigned>(id));
  return hex;
}

TEST_F(VerifyTest, ChoosesTheHighestUpdateAndTheFirstOfEqualOnes) {
  struct Case {
    std::string_view name;
    std::vector<PackageSpec> base_file;
    std::vector<PackageSpec> update_file;
    // Each candidate package has its own letter: 'O' for the older update and 'V' for the rival of
    // equal version. The build id therefore tells which one was chosen, where the version alone
    // could not.
    char build;  // whose build id the report carries
  };
  const std::vector<Case> cases = {
      {"higher version second",
       {base_package(), update_package(131072, 'O'), update_package()},
       {},
       'U'},
      {"higher version first",
       {base_package(), update_package(), update_package(131072, 'O')},
       {},
       'U'},
      {"equal versions: the base file's wins",
       {base_package(), update_package()},
       {update_package(196608, 'V')},
       'U'},
      {"the base may come from the update file", {update_package()}, {base_package()}, 'U'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyReport report =
        check(spec_of(c.base_file),
              c.update_file.empty() ? std::nullopt : std::optional(spec_of(c.update_file)));
    EXPECT_TRUE(report.has_base);
    EXPECT_TRUE(report.has_update);
    EXPECT_EQ(report.steps[1].detail, "update NCM 196608");
    EXPECT_EQ(report.build_id, build_id(c.build));
  }
}

TEST_F(VerifyTest, VersionsAndAddonsCountEveryTitle) {
  const NupSpec file = spec_of({
      base_package(), package(other_title, 0, 65536),  // another game's base: counted, never chosen
      package(other_title | 0x800, 1, 327680), package(title, 2, 7), package(other_title, 3, 8),
      package(title, 4, 9),
      package(update_title, 0, 0),  // a base carrying the update title id is still the base
  });
  const NupFile opened = open(file, "one.nup");
  // The same opened file serves as base and as update, so each of its packages is seen twice.
  const auto report = run_checks(opened, &opened, profile_of());
  ASSERT_TRUE(report.has_value());
  // Bases and updates of any title are listed, each version once and in rising order. The versions
  // 7, 8 and 9 belong to kinds 2, 3 and 4 and do not appear.
  EXPECT_THAT(report->versions, ElementsAre(0u, 65536u, 327680u));
  // Two add-ons in the file, seen twice, make four: unlike the versions, they are not reduced to
  // distinct ones. Kind 4 is not counted.
  EXPECT_EQ(report->addons, 4u) << "kinds 2 and 3 of both files; the file is given twice";
  EXPECT_TRUE(report->has_base);
  // The kind decides, not the title id: the package with the update's id has kind 0 here.
  EXPECT_FALSE(report->has_update);
  EXPECT_EQ(report->build_id, build_id('B'));
}

TEST_F(VerifyTest, TitleIdTextsThatAreNotHexadecimalMatchOnlyTitleZero) {
  struct Case {
    std::string_view text;
    bool finds_title;  // the package of `title` is chosen
    bool finds_zero;   // the package of title id 0 is chosen
  };
  // One leading plus sign and any number of leading zeros are accepted. A prefix, a minus sign, a
  // second plus or a trailing space turns the text into title 0, and so does 10100000000010000,
  // whose 17 digits do not fit 64 bits.
  const Case cases[] = {
      {"0100000000010000", true, false},
      {"+0100000000010000", true, false},
      {"100000000010000", true, false},
      {"00000000000000000100000000010000", true, false},
      {"", false, true},
      {"+", false, true},
      {"0x0100000000010000", false, true},
      {"-0100000000010000", false, true},
      {"++0100000000010000", false, true},
      {"0100000000010000 ", false, true},
      {"10100000000010000", false, true},
      {"0", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GameProfile profile = profile_of();
    profile.title_id = std::string(c.text);
    // The second package has the id 0x800 and must be found by title 0, so the update bit is left
    // out of the comparison.
    for (const auto& [id, expected] :
         {std::pair{title, c.finds_title}, std::pair{std::uint64_t{0x800}, c.finds_zero}}) {
      const VerifyReport report = check(spec_of({package(id, 0, 0, exefs('B'))}), {}, profile);
      EXPECT_EQ(report.has_base, expected) << std::hex << id;
      // The report repeats the text of the profile as given, not the number read from it.
      EXPECT_EQ(report.title_id, c.text);
    }
  }
}

TEST_F(VerifyTest, ASelfContainedUpdateStandsInForTheBase) {
  PackageSpec contained = update_package();
  // The only difference between the two checks. It changes the verdict of the base step, while its
  // text still says that the base game is missing.
  contained.self_contained = 1;
  const VerifyReport with_flag = check(spec_of({contained}), {});
  EXPECT_EQ(with_flag.steps[2], (VerifyStep{"base", true, "base game missing"}));
  EXPECT_EQ(with_flag.steps[0].detail, "Test Game (0100000000010000)");
  // The update brings all five ExeFS files itself, and no RomFS is what the default profile
  // expects, so the other steps pass as well.
  EXPECT_TRUE(with_flag.ok);
  const VerifyReport without = check(spec_of({update_package()}), {});
  EXPECT_EQ(without.steps[2], (VerifyStep{"base", false, "base game missing"}));
  EXPECT_FALSE(without.ok);
}

TEST_F(VerifyTest, ModuleProblemsAreListedInProfileOrder) {
  struct Case {
    std::string_view name;
    FolderSpec update_exefs;
    std::string detail;
  };
  FolderSpec without_sdk_other_npdm = exefs('U');
  std::erase_if(without_sdk_other_npdm.files, [](const FileSpec& f) { return f.name == "sdk"; });
  // Removing "sdk" does not disturb the order, so the last file is still "main.npdm"; it keeps its
  // name and gets other bytes.
  without_sdk_other_npdm.files.back() = stored("main.npdm", "another npdm");
  FolderSpec main_in_subfolder = exefs('U');
  // The copy into the subfolder has to be made before the original is erased. The file is then
  // found at "sub/main" only, which does not count as "main".
  main_in_subfolder.folders.push_back({"sub", {main_in_subfolder.files.front()}, {}});
  main_in_subfolder.files.erase(main_in_subfolder.files.begin());
  const std::vector<Case> cases = {
      {"all match", exefs('U'), "5 modules match"},
      {"sdk absent, npdm other", without_sdk_other_npdm, "sdk missing, main.npdm differs"},
      {"main only in a subfolder", main_in_subfolder, "main missing"},
      {"another release", exefs('O'),
       "main differs, rtld differs, sdk differs, subsdk0 differs, main.npdm differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base has no ExeFS here, so a file that the update lacks is missing and not filled in
    // from the base.
    const VerifyReport report = check(
        spec_of({package(title, 0, 0), package(update_title, 1, 196608, c.update_exefs)}), {});
    EXPECT_EQ(report.steps[3].detail, c.detail);
    EXPECT_EQ(report.steps[3].ok, c.detail == "5 modules match");
  }

  // The update's files replace the base's path by path; a base module stays where the update
  // has no file of its path.
  FolderSpec partial = exefs('U');
  partial.files.erase(partial.files.begin() + 1);  // rtld
  const VerifyReport from_base =
      check(spec_of({base_package('B'), package(update_title, 1, 196608, partial)}), {});
  // The other four come from the update and match. The "rtld" of the base is found but holds the
  // content of release 'B', so it differs rather than being missing.
  EXPECT_EQ(from_base.steps[3].detail, "rtld differs");

  GameProfile upper = profile_of();
  // Only the letter case of the digest text changes; its value as a number stays the same.
  for (char& c : upper.modules.at("rtld")) c = static_cast<char>(std::toupper(c));
  const VerifyReport upper_case = check(spec_of({update_package()}), {}, upper);
  EXPECT_EQ(upper_case.steps[3].detail, "rtld differs") << "digests compare exactly";
}

// Overwrites the stored bytes of the file named `name` (the first one) in a planned layout.
void damage(nupgen::Layout& layout, std::string_view name) {
  for (std::uint32_t i = 0; i < layout.files.size(); ++i) {
    const auto& record = layout.files[i];
    // The names of all records lie in one string, and a record holds the offset and the length of
    // its own.
    if (std::string_view(layout.names).substr(record.name_offset, record.name_length) != name) {
      continue;
    }
    // Replaces the last stored byte and leaves the digest in the record alone, so the file opens
    // but fails when its content is checked. For "rtld U", six bytes long, the patch falls on the
    // byte at data_offset + 5, turning the "U" into "!".
    layout.patches.push_back({record.data_offset + record.stored_size - 1, "!"});
    return;
  }
  FAIL() << "no file " << name;
}

TEST_F(VerifyTest, ADamagedModuleEndsTheVerificationOnlyWhenItIsRead) {
  nupgen::Layout layout = nupgen::plan(spec_of({update_package()}));
  // "rtld" is stored without compression, so the damage shows as a wrong digest and not as a
  // stream that cannot be decoded.
  damage(layout, "rtld");
  const fs::path path = write(layout, "damaged.nup");
  auto file = open_nup(path);
  ASSERT_TRUE(file.has_value());
  // The record still carries the digest that the profile expects, so the content is read to
  // confirm it, and the mismatch ends the run with an error instead of a failed step.
  const auto read = run_checks(*file, nullptr, profile_of());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(nup_error_text(read.error()),
            "the NUP is damaged or incomplete: rtld: SHA-256 mismatch");

  // Recorded under another digest: reported as differing, its bytes never read.
  GameProfile other = profile_of();
  // Now the digest in the record and the one in the profile disagree, which is enough to report a
  // difference. The damaged bytes are the same as before, yet a report is returned.
  other.modules.at("rtld") = hex_of("something else");
  const auto differs = run_checks(*file, nullptr, other);
  ASSERT_TRUE(differs.has_value());
  EXPECT_EQ(differs->steps[3].detail, "rtld differs");

  // With the wrong version no module is examined at all.
  other = profile_of();
  other.ncm_version = 131072;
  const auto skipped = run_checks(*file, nullptr, other);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->steps[3].detail, "skipped (wrong version)");
}

// A few kilobytes of package whose "main" claims the expected digest and 512 MiB of content: the
// profile knows how long the real module is, so no more than that is decoded. The stream is
// broken near its end, which a decoder that went on to the record's size would run into.
TEST_F(VerifyTest, AModuleIsNeverDecodedPastTheSizeTheProfileKnows) {
  constexpr std::uint64_t claimed = 512ull << 20;
  FolderSpec modules = exefs('U');
  // Takes the place of the real "main", the first file of the folder. The content is all zeros,
  // which compresses to very little.
  modules.files.front() = {"main",
                           Content::generated(claimed,
                                              [](std::uint64_t, std::span<std::uint8_t> out) {
                                                std::fill(out.begin(), out.end(), 0);
                                              }),
                           Compression::Zstd, 3};
  nupgen::Layout layout = nupgen::plan(spec_of({package(update_title, 1, 196608, modules)}));
  GameProfile profile = profile_of();
  for (const FileSpec& file : exefs('U').files) {
    // Every file gets its real length, and for "main" that is 96 bytes of header plus 11 of body,
    // 107 in all.
    profile.module_sizes[file.name] = file.content.bytes.size();
  }
  for (auto& record : layout.files) {
    if (std::string_view(layout.names).substr(record.name_offset, record.name_length) != "main") {
      continue;
    }
    const std::string real = module('U', "main body U");
    const Sha256Digest digest = sha256(real);
    // Puts the digest of the real module into the record. Without it the file would be reported as
    // differing and not be decoded at all, and the test would show nothing.
    std::copy(digest.begin(), digest.end(), record.sha256.begin());
    // Makes sure that the written file stays small although its record claims 512 MiB.
    ASSERT_LT(record.stored_size, 64u * 1024);
    // Spoils the last two bytes of the stream, far behind the part that has to be decoded.
    layout.patches.push_back({record.data_offset + record.stored_size - 2, "\xff\xff"});
  }
  const NupFile file = open_ok(write(layout, "claims-512-mib.nup"));
  const auto read = run_checks(file, nullptr, profile);
  ASSERT_FALSE(read.has_value());
  // The message tells the two outcomes apart: a digest mismatch means that decoding stopped at the
  // known length and the zeros were hashed, while running on would have met the broken end of the
  // stream.
  EXPECT_EQ(nup_error_text(read.error()),
            "the NUP is damaged or incomplete: main: SHA-256 mismatch");
}

// Files recorded with the same stored bytes are checked once; each still answers for itself.
TEST_F(VerifyTest, FilesSharingTheirBytesAreCheckedOnceEach) {
  FolderSpec modules = exefs('U');
  nupgen::Layout layout = nupgen::plan(spec_of({package(update_title, 1, 196608, modules)}));
  // Returns a reference into the layout, so edits through it change what is written later. It
  // stays valid as long as no record is added to or removed from the list.
  const auto record_of = [&](std::string_view name) -> nupgen::FileRecord& {
    for (auto& record : layout.files) {
      if (std::string_view(layout.names).substr(record.name_offset, record.name_length) == name) {
        return record;
      }
    }
    throw std::runtime_error("no such file");
  };
  // "subsdk0" points at the bytes of "rtld", under its own expected digest and size.
  const nupgen::FileRecord rtld = record_of("rtld");
  // Held by reference and edited again for the second file, while "rtld" above is a copy used as
  // the source of the values.
  nupgen::FileRecord& subsdk = record_of("subsdk0");
  subsdk.data_offset = rtld.data_offset;
  subsdk.stored_size = rtld.stored_size;
  // The three fields move together, since offset, stored size and size describe the same bytes.
  // The digest of "subsdk0" is left as it was.
  subsdk.size = rtld.size;
  GameProfile profile = profile_of();
  const auto file = open_ok(write(layout, "shared.nup"));
  const auto read = run_checks(file, nullptr, profile);
  ASSERT_FALSE(read.has_value());
  // "rtld" passes on these bytes, and that result must not be carried over to "subsdk0", which
  // expects another digest for them.
  EXPECT_EQ(nup_error_text(read.error()),
            "the NUP is damaged or incomplete: subsdk0: SHA-256 mismatch");

  // Recorded with the same digest too, the shared bytes pass for both.
  profile.modules.at("subsdk0") = profile.modules.at("rtld");
  // Record and profile have to agree: with only one of them changed, the module would be reported
  // as differing.
  subsdk.sha256 = rtld.sha256;
  const auto same = open_ok(write(layout, "same.nup"));
  const auto passed = run_checks(same, nullptr, profile);
  ASSERT_TRUE(passed.has_value()) << nup_error_text(passed.error());
  EXPECT_EQ(passed->steps[3].detail, "5 modules match");
}

TEST_F(VerifyTest, TheUpdatesRomfsFilesReplaceTheBasesOfTheSamePath) {
  // The names "a.b", "Z" and "a/b" make the byte order of full paths matter: it differs from the
  // order in which the folders are walked or from one that ignores letter case.
  const FolderSpec base_romfs{"romfs",
                              {stored("a.b", "1"), stored("Z", "22")},
                              {{"a", {stored("b", "333"), stored("base-only", "4444")}, {}}}};
  const FolderSpec update_romfs{"romfs", {}, {{"a", {stored("b", "55555")}, {}}}};
  RomfsFileMap expected;
  // "a/b" has the content of the update, five bytes instead of three, and "a/base-only" stays
  // because the update has no file of that path. Folders are merged, not replaced as a whole.
  for (const auto& [path, content] : std::map<std::string, std::string>{
           {"a.b", "1"}, {"Z", "22"}, {"a/b", "55555"}, {"a/base-only", "4444"}}) {
    // The size comes before the digest, both taken from the content itself and not from its stored
    // form.
    expected[path] = {content.size(), sha256(content)};
  }
  const VerifyReport report =
      check(spec_of({package(title, 0, 0, exefs('B'), base_romfs),
                     package(update_title, 1, 196608, exefs('U'), update_romfs)}),
            {}, profile_of('U', 4, inventory_digest(expected)));
  EXPECT_EQ(report.romfs_files, 4u);
  // The replaced "333" is not counted, so the sum is 12 and not 15.
  EXPECT_EQ(report.romfs_bytes, 1u + 2u + 5u + 4u);
  EXPECT_EQ(report.steps[4], (VerifyStep{"romfs", true, "4 files, 0.0 GiB"}));
  EXPECT_TRUE(report.ok);

  // Same count, another digest; and another count.
  EXPECT_FALSE(check(spec_of({package(title, 0, 0, exefs('B'), base_romfs),
                              package(update_title, 1, 196608, exefs('U'), update_romfs)}),
                     {}, profile_of('U', 4, inventory_digest({})))
                   .steps[4]
                   .ok);
  // The digest is right and only the count of files in the profile is wrong: the step needs both
  // to agree.
  EXPECT_FALSE(check(spec_of({package(title, 0, 0, exefs('B'), base_romfs),
                              package(update_title, 1, 196608, exefs('U'), update_romfs)}),
                     {}, profile_of('U', 5, inventory_digest(expected)))
                   .steps[4]
                   .ok);
}

TEST_F(VerifyTest, RomfsSizeIsWrittenInGibWithTiesToEven) {
  struct Case {
    std::uint64_t bytes;
    std::string_view detail;
  };
  // One GiB is 1073741824 bytes. The second and third rows are exactly 0.25 and 0.75, ties that go
  // to the even digit: 0.2 and 0.8. The fourth lies just below 0.1, and the largest 64-bit size is
  // written as 2^34 without overflowing.
  const Case cases[] = {{1610612736, "1 files, 1.5 GiB"},
                        {268435456, "1 files, 0.2 GiB"},
                        {805306368, "1 files, 0.8 GiB"},
                        {107374182, "1 files, 0.1 GiB"},
                        {18446744073709551615ull, "1 files, 17179869184.0 GiB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // A compressed record may claim any size; the RomFS check never reads it.
    nupgen::Layout layout = nupgen::plan(spec_of(
        {package(title, 0, 0, exefs('B'),
                 FolderSpec{"romfs", {{"big.bin", Content::of(""), Compression::Zstd, 3}}, {}})}));
    // The only RomFS file is the last record of the layout. Its size is changed after planning, so
    // no content of that length has to be produced.
    layout.files.back().size = c.bytes;
    auto file = open_nup(write(layout, "big.nup"));
    ASSERT_TRUE(file.has_value()) << nup_error_text(file.error());
    const auto report = run_checks(*file, nullptr, profile_of());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->romfs_bytes, c.bytes);
    // Only the text is compared. The default profile expects no files, so the step itself does not
    // pass here.
    EXPECT_EQ(report->steps[4].detail, c.detail);
  }
}

TEST_F(VerifyTest, AnotherTitleListsTheBaseFilesTitleIds) {
  // The first file holds no package of the title: its ids are listed in file order, with the
  // repeated one given twice. The id 0xCD from the second file is absent from the list, although
  // its version 0 is counted.
  const VerifyReport report =
      check(spec_of({package(other_title, 2, 0), package(0xAB, 1, 196608, exefs('U')),
                     package(other_title, 2, 0)}),
            spec_of({package(0xCD, 0, 0)}), profile_of('U', 13, inventory_digest({})));
  EXPECT_EQ(report.steps[0], (VerifyStep{"title", false,
                                         "expected title 0100000000010000, found 0100000000020000, "
                                         "00000000000000AB, 0100000000020000"}));
  // The digest in the profile is that of an empty inventory and fits, but the profile asks for 13
  // files and there are none.
  EXPECT_EQ(report.steps[4], (VerifyStep{"romfs", false, "0 files, 0.0 GiB"}));
  const std::string json =
      R"j({"ok":false,"title_id":"0100000000010000","versions":[0,196608],"has_base":false,)j"
      R"j("has_update":false,"addons":2,"build_id":null,"romfs_files":0,"romfs_bytes":0,)j"
      R"j("steps":[{"id":"title","ok":false,"detail":"expected title 0100000000010000, )j"
      R"j(found 0100000000020000, 00000000000000AB, 0100000000020000"},)j"
      R"j({"id":"version","ok":false,"detail":"no update in the file: update NCM 196608 is )j"
      R"j(needed"},{"id":"base","ok":false,"detail":"base game missing"},)j"
      R"j({"id":"exefs","ok":false,"detail":"skipped (wrong version)"},)j"
      R"j({"id":"romfs","ok":false,"detail":"0 files, 0.0 GiB"}]})j";
  // Compares the complete text, so the order of the keys, the missing build id as null and the
  // absence of spaces are all fixed by this case.
  EXPECT_EQ(report_json_text(report), json);
}

TEST_F(VerifyTest, FailuresToOpenOrWalkGiveTheReadersTextAndNoReport) {
  const fs::path good = write(spec_of({base_package()}), "good.nup");
  const fs::path junk = m_dir / "junk.nup";
  std::ofstream(junk) << std::string(200, 'x');
  // The ExeFS folder of the built-in profile's game lists itself.
  nupgen::Layout looped =
      nupgen::plan(spec_of({package(nupgen::sample_game_title_id, 0, 0, exefs('B'))}));
  const std::uint32_t exefs_folder = looped.packages[0].exefs_folder;
  std::vector<std::uint32_t> nodes = {exefs_folder};
  // The folder becomes its own only child, so a walk that did not notice the repeat would not come
  // to an end.
  looped.set_listing(exefs_folder, nodes);
  looped.pack();
  const fs::path loop = write(looped, "loop.nup");

  // Taken from the reader at run time because the wording for a missing file depends on the
  // system.
  const std::string missing_text =
      nup_error_text(open_nup(m_dir / "missing.nup").error());  // the platform's own words
  struct Case {
    std::string_view name;
    fs::path base;
    std::optional<fs::path> update;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"base missing", m_dir / "missing.nup", good, missing_text},
      {"update not a NUP", good, junk, "not a NUP package (wrong header)"},
      {"both bad: the base's text", junk, m_dir / "missing.nup",
       "not a NUP package (wrong header)"},
      {"an empty update path", good, fs::path(), nup_error_text(open_nup(fs::path()).error())},
      {"a looping ExeFS", loop, std::nullopt,
       "the NUP is damaged or incomplete: folder listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = verify_game_files(c.base, c.update);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), c.error);
  }
}

TEST(InventoryDigest, HashesPathsSizesAndDigestsInByteOrder) {
  EXPECT_EQ(inventory_digest({}),
            sha256_hex(std::string_view("sorel-romfs-inventory-v1\0\0\0\0\0\0\0\0\0", 33)));

  RomfsFileMap files;
  files["a/b"] = {3, sha256("x")};
  // 0x0102 has two different bytes, so a size written in the wrong byte order changes the digest.
  files["a.b"] = {0x0102, sha256("y")};
  files["Z"] = {0, sha256("z")};
  std::string bytes("sorel-romfs-inventory-v1\0", 25);
  // The number of files, 3, as eight bytes with the lowest first.
  bytes += std::string("\x03\0\0\0\0\0\0\0", 8);
  const auto entry = [&bytes](std::string_view path, std::string_view size_le,
                              std::string_view content) {
    // The length of the path as four bytes, lowest first. One byte and three zeros are enough for
    // paths shorter than 256 bytes.
    bytes += static_cast<char>(path.size());
    bytes += std::string(3, '\0');
    bytes += path;
    bytes += size_le;
    // The digest goes in as its 32 raw bytes, not as text. The entry for "Z" is thus 4 + 1 + 8 +
    // 32 = 45 bytes long.
    const Sha256Digest digest = sha256(content);
    bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  };
  // "Z" sorts before lower case, and "." below "/".
  entry("Z", std::string_view("\0\0\0\0\0\0\0\0", 8), "z");
  // The size 0x0102 appears as 02 01 and six zeros. The entries are added here in sorted order,
  // while the map above was filled in another.
  entry("a.b", std::string_view("\x02\x01\0\0\0\0\0\0", 8), "y");
  entry("a/b", std::string_view("\x03\0\0\0\0\0\0\0", 8), "x");
  EXPECT_EQ(inventory_digest(files), sha256_hex(bytes));
}

}  // namespace
}  // namespace lrk::nup
