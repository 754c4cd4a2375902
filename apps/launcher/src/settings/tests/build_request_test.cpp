// The build request made from the configuration.
#include "lrk/settings/build_request.hpp"

#include <gtest/gtest.h>

#include "lrk/base/text.hpp"

namespace lrk::settings {
namespace {

namespace fs = std::filesystem;

// Fixed paths that are only compared as values. The data folder matters most, since the default
// output is its "game" subfolder.
Paths sample_paths() {
  Paths paths;
  paths.exe_dir = "/opt/larkspur";
  paths.data_dir = "/home/p/.local/share/Larkspur";
  paths.engine_dir = "/opt/larkspur/engine";
  return paths;
}

// The other fields are filled in so that the unset nup is the one thing left to refuse.
TEST(BuildRequest, NeedsAChosenGameFile) {
  Config config;
  config.update_nup = "u.nup";
  config.output = "out";
  config.ui.jobs = 4;
  const auto result = prepare_request(config, sample_paths(), "1920x1080");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Choose your game file first");
}

TEST(BuildRequest, FieldsFromTheConfiguration) {
  Config config;
  config.nup = "/games/base.nup";
  config.dlc_nup = "/games/dlc.nup";
  config.ui.rate_unlock = true;
  config.ui.jobs = 3;
  const auto request = prepare_request(config, sample_paths(), "2560x1440");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->paths, sample_paths());
  EXPECT_EQ(request->nup, fs::path("/games/base.nup"));
  // An unset update stays unset, and the unset output two lines below becomes "game" in the data
  // folder.
  EXPECT_EQ(request->update_nup, std::nullopt);
  EXPECT_EQ(request->dlc_nup, fs::path("/games/dlc.nup"));
  EXPECT_EQ(request->output, fs::path("/home/p/.local/share/Larkspur/game"));
  EXPECT_EQ(request->resolution, "2560x1440");
  EXPECT_EQ(request->jobs, 3u);
  EXPECT_TRUE(request->unlock);
}

// Job counts above 8 come down to 8, even the largest 32-bit value, while 0 passes through as 0.
// An unset output gets the default folder, but an empty one stays an empty path.
TEST(BuildRequest, JobsOutputAndEmptyTexts) {
  struct Case {
    std::uint32_t jobs, expected_jobs;
    std::optional<std::string> output;
    // UTF-8 text: a path made straight from a std::string would read it in the system's legacy
    // code page on Windows.
    std::string_view expected_output;
  };
  const Case cases[] = {
      {0, 0, std::nullopt, "/home/p/.local/share/Larkspur/game"},
      {8, 8, "", ""},
      {12, 8, "rel/game", "rel/game"},
      {4294967295u, 8, "/abs/g\xC3\xA9", "/abs/g\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobs);
    Config config;
    // An empty nup counts as chosen: only an unset one brings the "Choose your game file first"
    // error, so the request succeeds with an empty path.
    config.nup = "";
    config.output = c.output;
    config.ui.jobs = c.jobs;
    const auto request = prepare_request(config, sample_paths(), "");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->jobs, c.expected_jobs);
    // Both sides must come from the same UTF-8 conversion, or the accented case would differ on
    // Windows.
    EXPECT_EQ(request->output, path_from_text(c.expected_output));
    EXPECT_EQ(request->nup, fs::path());
    EXPECT_EQ(request->resolution, "");
    EXPECT_FALSE(request->unlock);
  }
}

}  // namespace
}  // namespace lrk::settings
