// Which settings file is in effect; reading, writing, resetting and merging settings.
#include "lrk/settings/settings_files.hpp"

#include <gtest/gtest.h>

#include "lrk/base/io_error.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::settings {
namespace {

namespace fs = std::filesystem;
using lrk::testing::read_bytes;
using lrk::testing::TempDir;
using lrk::testing::write_file;

// Every test gets its own temporary folder, and the constructor only sets paths. Neither the data
// folder nor the game folder exists until a test creates it, which lets tests check that nothing
// was written.
class SettingsFiles : public ::testing::Test {
 protected:
  SettingsFiles() {
    m_paths.exe_dir = m_tmp / "exe";
    m_paths.data_dir = m_tmp / "data";
    m_config.output = (m_tmp / "game").string();
  }

  // The name is spelled out here instead of calling pending_settings_path, so the tests also pin
  // the file name.
  fs::path pending() const { return m_tmp / "data" / "sorel.pending.ini"; }
  fs::path build() const { return build_dir(m_tmp / "game"); }
  fs::path ini() const { return build() / "sorel.ini"; }

  TempDir m_tmp;
  Paths m_paths;
  Config m_config;
};

TEST_F(SettingsFiles, WithoutBuildFolderThePendingFileIsWritten) {
  EXPECT_EQ(settings_file_path(m_paths, m_config), pending());
  ASSERT_TRUE(write_setting(m_paths, m_config, "fullscreen", "1"));
  EXPECT_EQ(read_bytes(pending()), "[display]\nfullscreen = 1\n");
  EXPECT_EQ(read_settings(m_paths, m_config), (SettingsMap{{"fullscreen", "1"}}));
  ASSERT_TRUE(write_setting(m_paths, m_config, "fps_limit", "120"));
  // The second key belongs to a section the file lacks, so a blank line and the new section are
  // added at the end and the first section is left alone.
  EXPECT_EQ(read_bytes(pending()), "[display]\nfullscreen = 1\n\n[frame rate]\nfps_limit = 120\n");
}

TEST_F(SettingsFiles, DefaultGameFolderIsInTheDataFolder) {
  // With no output configured the game folder falls back to "game" in the data folder, and the
  // build folder is looked up there.
  m_config.output.reset();
  lrk::testing::make_folder(build_dir(m_tmp / "data" / "game"));
  EXPECT_EQ(settings_file_path(m_paths, m_config),
            build_dir(m_tmp / "data" / "game") / "sorel.ini");
}

// A plain file at the build path does not count as a build folder, while a link to a folder does.
TEST_F(SettingsFiles, BuildFolderThatIsAFileOrALink) {
  write_file(build(), "not a folder");
  EXPECT_EQ(settings_file_path(m_paths, m_config), pending());
  fs::remove(build());
  lrk::testing::make_folder(m_tmp / "elsewhere");
  if (!lrk::testing::make_symlink(m_tmp / "elsewhere", build(), true))
    GTEST_SKIP() << lrk::testing::no_links_here;
  // The returned path still goes through the link and is not resolved to the folder elsewhere.
  EXPECT_EQ(settings_file_path(m_paths, m_config), ini());
}

// The write changes the motion line in place and leaves the comment and the upper-case FOV as they
// were. Reading maps FOV to fov, where 120 from sorel.ini beats the pending 90, and fullscreen is
// found only in the pending file.
TEST_F(SettingsFiles, WithBuildFolderOnlySorelIniChangesAndBothAreRead) {
  write_file(pending(), "[display]\nfullscreen = 1\nfov = 90\n");
  write_file(ini(), "; game's own\n[display]\nFOV = 120\n[input]\nmotion = 0\n");
  ASSERT_TRUE(write_setting(m_paths, m_config, "motion", "1"));
  EXPECT_EQ(read_bytes(ini()), "; game's own\n[display]\nFOV = 120\n[input]\nmotion = 1\n");
  EXPECT_EQ(read_bytes(pending()), "[display]\nfullscreen = 1\nfov = 90\n");
  EXPECT_EQ(read_settings(m_paths, m_config),
            (SettingsMap{{"fov", "120"}, {"fullscreen", "1"}, {"motion", "1"}}));
}

TEST_F(SettingsFiles, WriteRefusalsTouchNothing) {
  struct Case {
    std::string_view key, value, error;
  };
  // The second value would add a section header to the file if it were written as it stands.
  const Case cases[] = {
      {"Fullscreen", "1", "unknown setting Fullscreen"},
      {"fullscreen", "1\n[x]", "1\n[x] is not a valid value for fullscreen"},
      {"fps_limit", "45", "45 is not a valid value for fps_limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto result = write_setting(m_paths, m_config, c.key, c.value);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // A refused write must not even create the data folder.
  EXPECT_FALSE(fs::exists(m_tmp / "data"));
}

TEST_F(SettingsFiles, UnreadableFileIsNeitherShownNorOverwritten) {
  write_file(pending(), "fov = 90\n");
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one, so the file is not
  // valid text.
  write_file(ini(), "fullscreen = \xC3\x28\n");
  // Reading drops the broken file without an error and shows the pending values alone. Writing has
  // to fail instead, since saving would replace contents that were not understood.
  EXPECT_EQ(read_settings(m_paths, m_config), (SettingsMap{{"fov", "90"}}));
  const auto result = write_setting(m_paths, m_config, "fullscreen", "1");
  ASSERT_FALSE(result);
  const std::string path = ini().string();
  EXPECT_EQ(result.error(),
            path + " could not be read (" + path + " is not UTF-8 text): nothing was changed");
  EXPECT_EQ(read_bytes(ini()), "fullscreen = \xC3\x28\n");
}

TEST_F(SettingsFiles, ClearRemovesCatalogKeysFromBothFiles) {
  write_file(pending(), "[display]\nfullscreen = 1\nSOREL_FULLSCREEN = 1\nfov = 90\n");
  write_file(ini(), "[display]\r\n  Fullscreen=0\r\nnonsense = 2\r\n");
  // Only fullscreen is a catalog key, and removing it takes out every spelling: Fullscreen in one
  // file and SOREL_FULLSCREEN in the other. The other two names match no catalog key, so the
  // nonsense line stays even though it was asked for.
  const std::vector<std::string> keys = {"fullscreen", "SOREL_FULLSCREEN", "nonsense"};
  ASSERT_TRUE(clear_settings(m_paths, m_config, keys));
  EXPECT_EQ(read_bytes(pending()), "[display]\nfov = 90\n");
  // Windows line ends survive the rewrite.
  EXPECT_EQ(read_bytes(ini()), "[display]\r\nnonsense = 2\r\n");
}

TEST_F(SettingsFiles, ClearWithNoKeysRewritesExistingFilesOnly) {
  ASSERT_TRUE(clear_settings(m_paths, m_config, {}));
  EXPECT_FALSE(fs::exists(pending()));
  write_file(pending(), "\xEF\xBB\xBF[display]\nfov = 90");
  // Even with no keys an existing file is loaded and saved again, which drops its byte order mark
  // and adds the missing final newline.
  ASSERT_TRUE(clear_settings(m_paths, m_config, {}));
  EXPECT_EQ(read_bytes(pending()), "[display]\nfov = 90\n");
  EXPECT_FALSE(fs::exists(ini()));
}

// sorel.ini is the first candidate and loads without trouble. If each file were saved as soon as
// it was edited, it would already have lost its setting when the pending one failed.
TEST_F(SettingsFiles, ClearLoadsEverythingBeforeSaving) {
  write_file(ini(), "fullscreen = 1");
  lrk::testing::make_folder(pending());  // a folder where the pending file should be
  const std::vector<std::string> keys = {"fullscreen"};
  const auto result = clear_settings(m_paths, m_config, keys);
  ASSERT_FALSE(result);
  const std::string path = pending().string();
  // Only the start and end are compared, because the reason between them is the system's own text
  // and differs by platform.
  EXPECT_TRUE(result.error().starts_with(path + " could not be read (")) << result.error();
  EXPECT_TRUE(result.error().ends_with("): nothing was changed")) << result.error();
  EXPECT_EQ(read_bytes(ini()), "fullscreen = 1");
}

TEST_F(SettingsFiles, MergeTakesValidPendingValuesAndDeletesThePendingFile) {
  write_file(pending(),
             "[frame rate]\nfps_limit = 45\n[display]\nSOREL_FULLSCREEN = 1\n"
             "unknown = 3\nfov = 100\n");
  write_file(ini(), "[display]\nFullscreen = 0\nfov = 90\n# end\n");
  // Of the four pending values two are valid. 45 is not an accepted fps_limit and unknown is no
  // setting, so both are dropped, and the pending file is deleted all the same.
  ASSERT_TRUE(apply_pending_settings(m_paths, m_config));
  // SOREL_FULLSCREEN lands on the existing Fullscreen line and keeps that line's spelling. The
  // closing comment stays in place.
  EXPECT_EQ(read_bytes(ini()), "[display]\nFullscreen = 1\nfov = 100\n# end\n");
  EXPECT_FALSE(fs::exists(pending()));
}

// A build folder is enough for the merge; a missing sorel.ini is treated as an empty document and
// created by the save.
TEST_F(SettingsFiles, MergeIntoMissingSorelIni) {
  write_file(pending(), "[display]\nfullscreen = 1\n[frame rate]\nfps_limit = 30\n");
  lrk::testing::make_folder(build());
  ASSERT_TRUE(apply_pending_settings(m_paths, m_config));
  // Merged in key order.
  EXPECT_EQ(read_bytes(ini()), "[frame rate]\nfps_limit = 30\n\n[display]\nfullscreen = 1\n");
  EXPECT_FALSE(fs::exists(pending()));
}

// The steps share one folder and build on each other, so their order matters: the build folder
// must stay absent until sorel.ini is written.
TEST_F(SettingsFiles, MergeWaitsOrFailsWithoutLosingThePendingFile) {
  // No pending file: nothing to do.
  ASSERT_TRUE(apply_pending_settings(m_paths, m_config));
  EXPECT_FALSE(fs::exists(build()));

  // No build folder: the pending file stays for a later build.
  write_file(pending(), "fullscreen = 1\n");
  ASSERT_TRUE(apply_pending_settings(m_paths, m_config));
  EXPECT_EQ(read_bytes(pending()), "fullscreen = 1\n");
  EXPECT_FALSE(fs::exists(build()));

  // sorel.ini cannot be read: the merge fails and the pending file stays.
  write_file(ini(), "\xFF");
  // The build folder exists now, so the merge gets as far as loading sorel.ini.
  const auto result = apply_pending_settings(m_paths, m_config);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().ends_with(" is not UTF-8 text): nothing was changed"));
  EXPECT_EQ(read_bytes(pending()), "fullscreen = 1\n");
  // The unreadable file keeps its byte instead of being replaced by the merged settings.
  EXPECT_EQ(read_bytes(ini()), "\xFF");

  // The pending file cannot be read.
  write_file(pending(), "\xFF");
  const auto unreadable = apply_pending_settings(m_paths, m_config);
  ASSERT_FALSE(unreadable);
  // sorel.ini is still unreadable too, but the pending file is loaded first, so its path is the
  // one reported.
  EXPECT_TRUE(unreadable.error().starts_with(pending().string() + " could not be read ("));
}

TEST_F(SettingsFiles, LoadHelpers) {
  // The two helpers differ on a missing file: this one reports that there is none, while
  // load_ini_checked below returns an empty document that can be filled and saved.
  EXPECT_EQ(load_ini_if_present(m_tmp / "absent.ini").value(), std::nullopt);
  write_file(m_tmp / "a.ini", "a = 1\n");
  EXPECT_EQ(load_ini_if_present(m_tmp / "a.ini").value()->lines,
            (std::vector<std::string>{"a = 1"}));
  EXPECT_EQ(load_ini_checked(m_tmp / "absent.ini").value(), IniDoc{});
  write_file(m_tmp / "file", "x");
  // A metadata query that fails with something other than "not found" is an error. Which
  // queries fail so differs: a path through a file is "not a directory" on Linux but a missing
  // path on Windows, which refuses a name holding "?" instead.
  const bool windows = !names::exe_suffix.empty();
  // This path goes through "file", which is a regular file and not a folder.
  const fs::path through_file = m_tmp / "file" / "sorel.ini";
  const fs::path bad_name = m_tmp / "what?.ini";
  const auto failure = [](const fs::path& path, std::string_view system_text) {
    return path.string() + " could not be read (" + std::string(system_text) +
           "): nothing was changed";
  };
  using Loaded = Result<std::optional<IniDoc>>;
  // The whole result is compared, so the test tells apart a missing file, a loaded one and an
  // error with its exact text.
  EXPECT_EQ(load_ini_if_present(through_file),
            windows ? Loaded(std::nullopt)
                    : Loaded(fail(failure(through_file, "Not a directory (os error 20)"))));
  constexpr int invalid_name = 123;  // ERROR_INVALID_NAME, which only Windows has
  // On Linux "?" is an ordinary character in a name, so the file is simply absent there.
  EXPECT_EQ(load_ini_if_present(bad_name),
            windows ? Loaded(fail(failure(bad_name, io_error_text(os::error_codes::system_error(
                                                        invalid_name)))))
                    : Loaded(std::nullopt));
}

}  // namespace
}  // namespace lrk::settings
