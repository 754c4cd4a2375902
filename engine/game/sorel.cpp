// The stand-in built game: checks what the launcher hands it (argument, working folder,
// environment, shader translator, settings), renders timed empty frames for a while and writes
// a frame-time summary line before it ends.
//
// Knobs for tests, read from the environment:
//   LRK_GAME_RUN_MS=ms      how long to run (default 100)
//   LRK_GAME_EXIT_CODE=n    exit code (default 0)
//   LRK_GAME_SIGNAL=n       end by raising this signal after the summary
//   LRK_GAME_FPS=text       the word written after "mean " in the summary
//   LRK_GAME_NO_SUMMARY=1   leave the summary line out
//   LRK_GAME_PRINT_ENV=1    print the whole environment, one "env NAME=VALUE" line each
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lrk/os/interrupt.hpp"

namespace fs = std::filesystem;

namespace {

std::string env(const char* name, const std::string& fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

long env_number(const char* name, long fallback) {
  const std::string text = env(name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return (end != nullptr && *end == '\0') ? value : fallback;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Keys of sorel.ini as "section.key" (lower-case as written); comments and blank lines skipped.
std::map<std::string, std::string> read_settings(const fs::path& path) {
  std::map<std::string, std::string> settings;
  std::ifstream in(path);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trim(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    settings[section + "." + trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
  }
  return settings;
}

std::string setting(const std::map<std::string, std::string>& settings, const std::string& key,
                    const std::string& fallback) {
  for (const auto& [name, value] : settings) {
    const auto dot = name.rfind('.');
    if (name.substr(dot + 1) == key) return value;
  }
  return fallback;
}

// A program file the game could start: a file with an execute permission (on Windows, a file
// whose name the system runs).
bool is_executable(const std::string& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  constexpr auto any_exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & any_exec) != fs::perms::none;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in a line feed on every system, as the launcher's log reader expects.
  lrk::os::use_binary_standard_streams();
  if (argc != 2 || std::string(argv[1]) != "--play-experimental") {
    std::fprintf(stderr, "sorel: expected the single argument --play-experimental\n");
    return 2;
  }
  const auto folder = fs::current_path().u8string();
  std::printf("sorel: stand-in game starting in %s\n",
              reinterpret_cast<const char*>(folder.c_str()));

  const auto settings = read_settings("sorel.ini");
  std::printf("sorel: sorel.ini holds %zu settings; output_res = %s\n", settings.size(),
              setting(settings, "output_res", "(none)").c_str());

  const std::string translator = env("SOREL_XLATE");
  std::printf("sorel: shader translator %s\n", is_executable(translator) ? "ready" : "missing");
  std::printf("sorel: fullscreen %s, rate unlock %s\n", env("SOREL_FULLSCREEN", "0").c_str(),
              env("SOREL_RATE_UNLOCK", "0").c_str());
  // Both streams may share one file; what was written first must come first.
  std::fflush(stdout);
  std::fprintf(stderr, "sorel: note: this is the stand-in game, it draws nothing\n");

  if (env("LRK_GAME_PRINT_ENV") == "1") {
    std::vector<std::string> lines;
    for (char** entry = environ; *entry != nullptr; ++entry) lines.emplace_back(*entry);
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) std::printf("env %s\n", line.c_str());
  }
  std::fflush(stdout);
  std::fflush(stderr);

  // Frames at the configured limit (0: as fast as a short sleep allows) for the run time.
  using clock = std::chrono::steady_clock;
  const long limit =
      std::max(0L, std::strtol(setting(settings, "fps_limit", "60").c_str(), nullptr, 10));
  const auto frame =
      limit > 0 ? std::chrono::microseconds(1000000 / limit) : std::chrono::microseconds(1000);
  const auto run = std::chrono::milliseconds(std::max(0L, env_number("LRK_GAME_RUN_MS", 100)));
  const auto start = clock::now();
  long frames = 0;
  double worst_ms = 0;
  auto last = start;
  while (clock::now() - start < run) {
    std::this_thread::sleep_until(last + frame);
    const auto now = clock::now();
    worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(last - start).count();
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;

  if (env("LRK_GAME_NO_SUMMARY") != "1") {
    char mean[64];
    std::snprintf(mean, sizeof mean, "%.1f", fps);
    std::printf("frametime: exit: frames %ld mean %s fps worst %.1f ms\n", frames,
                env("LRK_GAME_FPS", mean).c_str(), worst_ms);
  }
  std::printf("sorel: exiting\n");
  std::fflush(stdout);
  if (const long signal = env_number("LRK_GAME_SIGNAL", 0); signal > 0) {
    std::signal(static_cast<int>(signal), SIG_DFL);
    std::raise(static_cast<int>(signal));
  }
  return static_cast<int>(env_number("LRK_GAME_EXIT_CODE", 0));
}
