// A game folder holding a real build of the sample game, made by the stand-in engine, for the
// tests of the game start, the watch and the headless start.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lrk/config/config.hpp"
#include "lrk/game/game_folder.hpp"
#include "lrk/prepare/run.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing {

class BuiltGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packages = write_sample_packages(temp / "packages");
    paths = test_paths(temp.path());
    game = temp / "game";
    build(false);
    // No variable of the test's own environment may leak into what the game is checked for.
    env.unset("GANTRY_MODE");
    env.unset("SOREL_FULLSCREEN");
  }

  void build(bool unlock) {
    prepare::PrepareRequest request;
    request.paths = paths;
    request.nup = packages.base;
    request.update_nup = packages.update;
    request.output = game;
    request.resolution = "1920x1080";
    request.unlock = unlock;
    prepare::PrepareJob job;
    EventRecorder recorder;
    const auto result = prepare::run_prepare(request, job, recorder.sink());
    ASSERT_TRUE(result) << result.error();
  }

  Config config() const {
    Config config;
    config.nup = packages.base.string();
    config.update_nup = packages.update.string();
    config.output = game.string();
    return config;
  }

  std::filesystem::path build_folder() const { return build_dir(game); }

  TempDir temp;
  SamplePackages packages;
  Paths paths;
  std::filesystem::path game;
  ScopedEnv env;
};

// True when the text holds the line exactly.
inline bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace lrk::testing
