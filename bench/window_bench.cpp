// The launcher window from process start to the first page script running (its first command),
// and its memory once the page has settled, beside a bare WebKitGTK window loading the same page
// build. Needs a display: run it under xvfb-run (or on a desktop).
//
// Counters: ui_rss_mib is the resident memory of the window's own process; tree_pss_mib the
// proportional memory of that process and the web view's helper processes together.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lrk/os/process.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    die("no display; run it under xvfb-run -a");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
