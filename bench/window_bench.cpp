// The launcher window from process start to the first page script running (its first command),
// and its memory once the page has settled, beside a bare WebKitGTK window loading the same page
// build. Needs a display: run it under xvfb-run (or on a desktop).
//
// Counters: ui_rss_mib is the resident memory of the window's own process; tree_pss_mib the
// proportional memory of that process and the web view's helper processes together.
//
// The *ToPlayPage pair times the real launcher, Larkspur, from process start until its Play page
// stands painted on the screen with the answer of the real get_state (a sample game built
// beforehand into a data folder of the benchmark's own), beside the bare window on the same page
// build answering the same state. "Painted" is read off the screen: the Play button's gold
// filling a row of pixels. Each is the median of 10 starts.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lrk/os/process.hpp"

// After our own headers: Xlib defines macros (None, Status) that would rename their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& text) {
  fmt::print(stderr, "benchmark: {}\n", text);
  std::exit(1);
}

std::vector<int> children_of(int pid) {
  std::vector<int> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

// A field of /proc/<pid>/<file> in KiB ("VmRSS:", "Pss:"), 0 when unreadable.
double kib_field(int pid, const char* file, std::string_view field) {
  std::ifstream in(fmt::format("/proc/{}/{}", pid, file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::atof(line.c_str() + field.size());
  }
  return 0;
}

double tree_pss_kib(int pid) {
  double total = kib_field(pid, "smaps_rollup", "Pss:");
  for (const int child : children_of(pid)) total += tree_pss_kib(child);
  return total;
}

struct Sample {
  double seconds_to_ready = 0;
  double ui_rss_mib = 0;
  double tree_pss_mib = 0;
};

Sample run_window(const fs::path& program, std::vector<std::string> args) {
  lrk::os::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.out = lrk::os::Stdio::pipe();
  options.err = lrk::os::Stdio::null();
  options.tie = lrk::os::ProcessTie::KillWithUs;
  // Both windows draw the same way, in software, as they do under Xvfb.
  options.env_set = {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
  const auto start = std::chrono::steady_clock::now();
  auto process = lrk::os::Process::spawn(options);
  if (!process)
    die(fmt::format("cannot start {}: {}", program.string(), process.error().message()));
  auto out = process->take_stdout();
  Sample sample;
  std::string line;
  bool ready = false;
  while (out->read_line(line)) {
    if (line == "ready" && !ready) {
      ready = true;
      sample.seconds_to_ready =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else if (line == "loaded") {
      const int pid = static_cast<int>(process->id());
      sample.ui_rss_mib = kib_field(pid, "status", "VmRSS:") / 1024;
      sample.tree_pss_mib = tree_pss_kib(pid) / 1024;
      break;
    }
  }
  process->kill_tree();
  (void)process->wait();
  if (!ready || sample.ui_rss_mib == 0)
    die(fmt::format("{} never loaded its page", program.string()));
  return sample;
}

void report(benchmark::State& state, const fs::path& program, std::vector<std::string> args) {
  double rss = 0;
  double pss = 0;
  for (auto _ : state) {
    const Sample sample = run_window(program, args);
    state.SetIterationTime(sample.seconds_to_ready);
    rss += sample.ui_rss_mib;
    pss += sample.tree_pss_mib;
  }
  state.counters["ui_rss_mib"] = rss / static_cast<double>(state.iterations());
  state.counters["tree_pss_mib"] = pss / static_cast<double>(state.iterations());
}

void BM_LauncherWindow(benchmark::State& state) { report(state, LRK_WINDOW_APP, {}); }
void BM_BareWebKitWindow(benchmark::State& state) {
  report(state, LRK_WINDOW_BARE, {LRK_PAGES_DIR});
}

BENCHMARK(BM_LauncherWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareWebKitWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The Play button's gold (its gradient runs from about #F3CA74 to #E9BB5F); nothing else on the
// frame fills this many pixels of a row with it.
bool is_button_gold(unsigned long pixel, const XImage& image) {
  const auto r = (pixel & image.red_mask) >> 16;
  const auto g = (pixel & image.green_mask) >> 8;
  const auto b = pixel & image.blue_mask;
  return r >= 215 && g >= 165 && g <= 215 && b >= 80 && b <= 135;
}
constexpr int gold_run = 200;

// The display the windows open on, watched through a connection of the benchmark's own.
Display* screen() {
  static Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) die("cannot open the display");
  return display;
}

bool play_button_painted(Display* display) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool found = false;
  for (int y = 0; y < attributes.height && !found; y += 2) {
    int run = 0;
    for (int x = 0; x < attributes.width; ++x) {
      run = is_button_gold(XGetPixel(image, x, y), *image) ? run + 1 : 0;
      if (run >= gold_run) {
        found = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return found;
}

// A data folder holding the sample game built by lrk-cli, so that the launcher opens on Play.
struct BuiltGame {
  fs::path data;
  fs::path state;  // the same state as the bare window's get_state answer
};

const BuiltGame& built_game() {
  static const BuiltGame game = [] {
    const fs::path root = fs::temp_directory_path() / "lrk-bench-start";
    fs::remove_all(root);
    fs::create_directories(root);
    auto run = [&](const fs::path& program, std::vector<std::string> args) {
      lrk::os::SpawnOptions options;
      options.program = program;
      options.args = std::move(args);
      // The build tree's own engine bundle, wherever the build folder lies.
      options.env_set = {{"LRK_DATA_DIR", (root / "data").string()},
                         {"LRK_ENGINE_DIR", LRK_ENGINE_BUNDLE}};
      options.out = lrk::os::Stdio::null();
      options.err = lrk::os::Stdio::null();
      auto process = lrk::os::Process::spawn(options);
      if (!process || process->wait().value_or(1) != 0) {
        die(fmt::format("{} failed while the sample game was built", program.string()));
      }
    };
    run(LRK_NUPGEN, {"sample-game", (root / "packages").string()});
    const std::string full = (root / "packages" / "sample-game-full.nup").string();
    const std::string output = (root / "data" / "game").string();
    run(LRK_CLI, {"prepare", "--game", full, "--out", output});
    const fs::path state = root / "state.json";
    std::ofstream(state) << fmt::format(
        R"({{"version":"0.1.1","engine_dir":null,"data_dir":"{}","game":{{"nup":"{}",)"
        R"("update_nup":null,"dlc_nup":null,"output":"{}","status":"complete",)"
        R"("built_at":"1797550000","nup_present":true}},"ui":{{"language":"auto",)"
        R"("close_on_play":false,"check_updates":false,"jobs":0,"rate_unlock":false}},)"
        R"("system_locale":{{"language":"en","country":"US"}},"gantry":false}})",
        (root / "data").string(), full, output);
    return BuiltGame{root / "data", state};
  }();
  return game;
}

Sample run_until_painted(const fs::path& program, std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env) {
  Display* display = screen();
  if (play_button_painted(display)) die("a Play button is on the screen before the start");
  lrk::os::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.env_set = std::move(env);
  options.env_set.emplace_back("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  options.out = lrk::os::Stdio::null();
  options.err = lrk::os::Stdio::null();
  options.tie = lrk::os::ProcessTie::KillWithUs;
  const auto start = std::chrono::steady_clock::now();
  auto process = lrk::os::Process::spawn(options);
  if (!process)
    die(fmt::format("cannot start {}: {}", program.string(), process.error().message()));
  Sample sample;
  const auto deadline = start + std::chrono::seconds(30);
  while (!play_button_painted(display)) {
    if (std::chrono::steady_clock::now() > deadline) {
      die(fmt::format("{} never painted its Play page", program.string()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sample.seconds_to_ready =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Memory once the page has settled, as the other pair measures it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const int pid = static_cast<int>(process->id());
  sample.ui_rss_mib = kib_field(pid, "status", "VmRSS:") / 1024;
  sample.tree_pss_mib = tree_pss_kib(pid) / 1024;
  process->kill_tree();
  (void)process->wait();
  // The next start begins on an empty screen.
  while (play_button_painted(display)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return sample;
}

void report_painted(benchmark::State& state, const fs::path& program, std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env) {
  for (auto _ : state) {
    const Sample sample = run_until_painted(program, args, env);
    state.SetIterationTime(sample.seconds_to_ready);
    state.counters["ui_rss_mib"] = sample.ui_rss_mib;
    state.counters["tree_pss_mib"] = sample.tree_pss_mib;
  }
}

void BM_LauncherToPlayPage(benchmark::State& state) {
  const BuiltGame& game = built_game();
  report_painted(state, LRK_LAUNCHER, {}, {{"LRK_DATA_DIR", game.data.string()}});
}
void BM_BareWindowToPlayPage(benchmark::State& state) {
  report_painted(state, LRK_WINDOW_BARE, {LRK_PAGES_DIR, built_game().state.string()}, {});
}

// One start per repetition, so that the median is that of 10 separate starts.
BENCHMARK(BM_LauncherToPlayPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWindowToPlayPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    die("no display; run it under xvfb-run -a");
  }
  screen();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
