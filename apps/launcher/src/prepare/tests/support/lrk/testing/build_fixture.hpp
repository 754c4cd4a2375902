// Fixtures for tests that run real builds and start the built game: the assembled stand-in engine
// bundle, the sample game's packages, environment variables set for one test, and a sink that
// records a build's events for a test thread to wait on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lrk/nupgen/sample_game.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/paths/paths.hpp"
#include "lrk/prepare/progress.hpp"
#include "lrk/testing/eventually.hpp"

namespace lrk::testing {

// The engine bundle the build assembles for this checkout.
inline std::filesystem::path engine_bundle() { return LRK_ENGINE_BUNDLE; }

// Sets or removes variables of this process's environment, restoring them when it goes away.
// Children started meanwhile (the engine, the game) inherit the change.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      lrk::os::set_env(it->first, it->second);
    }
  }

  void set(const std::string& name, const std::string& value) {
    save(name);
    lrk::os::set_env(name, value);
  }
  void unset(const std::string& name) {
    save(name);
    lrk::os::set_env(name, std::nullopt);
  }

 private:
  void save(const std::string& name) { m_saved.emplace_back(name, lrk::os::get_env(name)); }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

struct SamplePackages {
  std::filesystem::path base;    // the base game
  std::filesystem::path update;  // the update at the supported version
  std::filesystem::path other;   // another title's packages, handed over as the DLC
};

inline SamplePackages write_sample_packages(const std::filesystem::path& folder) {
  const auto written = nupgen::write_sample_game(folder);
  EXPECT_TRUE(written) << (written ? "" : written.error());
  return {folder / "sample-game-base.nup", folder / "sample-game-update.nup",
          folder / "sample-game-other-title.nup"};
}

// Folders of a test: data under `root`/data, the assembled engine bundle.
inline Paths test_paths(const std::filesystem::path& root) {
  Paths paths;
  paths.exe_dir = root;
  paths.data_dir = root / "data";
  paths.engine_dir = engine_bundle();
  return paths;
}

// Records a build's events; a test thread can wait for one while the build runs elsewhere.
class EventRecorder {
 public:
  lrk::PrepareSink sink() {
    return [this](lrk::PrepareEvent event) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(std::move(event));
      m_changed.notify_all();
    };
  }

  std::vector<lrk::PrepareEvent> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  // The first log line that satisfies the test, waiting up to 30 s for it.
  std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& test) {
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& event : m_events) {
        if (event.line && test(*event.line)) {
          found = *event.line;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<std::string> lines() {
    std::vector<std::string> lines;
    for (const auto& event : events()) {
      if (event.kind == lrk::PrepareEvent::Kind::Log) lines.push_back(event.line.value());
    }
    return lines;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<lrk::PrepareEvent> m_events;
};

// True once no live process has this id (gone, or a zombie nobody reaped).
inline bool process_gone(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(stat), {});
  } catch (const std::exception&) {
    return true;  // it went while its file was being read
  }
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace lrk::testing
