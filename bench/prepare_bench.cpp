// The build run on a flood of progress: the stand-in engine builds the sample game printing
// 1,000,000 counter lines, once through run_prepare with a sink that discards every event, once
// alone with its output going to /dev/null. The runner's cost is the difference.
//
//   lrk_bench_prepare [--lines=<n>] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lrk/nupgen/sample_game.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/prepare/run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Filled by main before the benchmarks run; both use the same request, so they build the same
// game.
struct Setup {
  fs::path folder;
  lrk::prepare::PrepareRequest request;
  long lines = 1000000;
};
Setup g_setup;

// For both times, 0 means no run yet: keep_best takes the first value as it is, and main prints
// the comparison only when both are set.
double g_best_runner = 0;
double g_best_engine = 0;
long g_progress_events = 0;
long g_log_events = 0;

void keep_best(double& best, double seconds) {
  if (best == 0 || seconds < best) best = seconds;
}

// Times run_prepare with a new job for each pass. The sink only counts the events by kind, so
// little of the measured time is its own.
void BM_RunPrepare(benchmark::State& state) {
  for (auto _ : state) {
    lrk::prepare::PrepareJob job;
    long progress = 0;
    long logs = 0;
    const auto sink = [&](lrk::PrepareEvent event) {
      if (event.kind == lrk::PrepareEvent::Kind::Progress) ++progress;
      if (event.kind == lrk::PrepareEvent::Kind::Log) ++logs;
      // Keeps the compiler from dropping the otherwise unused event.
      benchmark::DoNotOptimize(event);
    };
    const auto start = Clock::now();
    const auto result = lrk::prepare::run_prepare(g_setup.request, job, sink);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) state.SkipWithError(result.error().c_str());
    state.SetIterationTime(seconds);
    keep_best(g_best_runner, seconds);
    // Overwritten by each pass, so the summary shows the last run and not a sum.
    g_progress_events = progress;
    g_log_events = logs;
  }
  // The value is per pass; the library multiplies it by the passes and divides by the manual time.
  // A million lines in 2 s each show as 500,000 lines/s.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(g_setup.lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline: the same engine arguments, but with the output discarded by the system, so no time
// goes into reading or parsing it.
void BM_EngineAlone(benchmark::State& state) {
  const fs::path engine = *g_setup.request.paths.engine_dir;
  lrk::os::SpawnOptions options;
  options.program = engine / lrk::names::engine_python;
  options.args = lrk::prepare::engine_arguments(g_setup.request, engine);
  options.working_dir = engine;
  options.env_set = {{"PYTHONUTF8", "1"}, {"PYTHONNOUSERSITE", "1"}};
  options.in = lrk::os::Stdio::null();
  options.out = lrk::os::Stdio::null();
  options.err = lrk::os::Stdio::null();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto child = lrk::os::Process::spawn(options);
    if (!child) {
      state.SkipWithError(child.error().message().c_str());
      break;
    }
    const auto code = child->wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // An engine that can't be waited for or exits with another code than 0 marks the benchmark as
    // failed.
    if (!code || *code != 0) state.SkipWithError("the engine failed");
    state.SetIterationTime(seconds);
    keep_best(g_best_engine, seconds);
  }
}

// Manual time makes the library use the seconds handed to SetIterationTime, which leave out the
// work around the timed call.
BENCHMARK(BM_EngineAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RunPrepare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--lines=", 8) == 0) g_setup.lines = std::atol(argv[i] + 8);
  }
  // The process id keeps simultaneous runs apart; ids are reused, so a leftover folder of that
  // name is removed first.
  g_setup.folder = fs::temp_directory_path() / fmt::format("lrk-bench-prepare-{}", ::getpid());
  fs::remove_all(g_setup.folder);
  if (auto written = lrk::nupgen::write_sample_game(g_setup.folder / "packages"); !written) {
    fmt::print(stderr, "benchmark: {}\n", written.error());
    return 1;
  }
  auto& request = g_setup.request;
  request.paths.exe_dir = g_setup.folder;
  request.paths.data_dir = g_setup.folder / "data";
  request.paths.engine_dir = fs::path(LRK_ENGINE_BUNDLE);
  request.nup = g_setup.folder / "packages" / "sample-game-base.nup";
  request.update_nup = g_setup.folder / "packages" / "sample-game-update.nup";
  request.output = g_setup.folder / "game";
  request.resolution = "1920x1080";
  ::setenv("LRK_ENGINE_COUNTER_LINES", std::to_string(g_setup.lines).c_str(), 1);

  // Unknown flags are not checked here, so --lines can stay in argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (g_best_engine > 0 && g_best_runner > 0) {
    // The added cost is relative to the engine alone: 2.0 s against 2.5 s prints +25.0%.
    fmt::print(
        "\n{} counter lines: engine alone {:.3f} s, through run_prepare {:.3f} s "
        "(best of each); the runner adds {:+.1f}%\n",
        g_setup.lines, g_best_engine, g_best_runner,
        100.0 * (g_best_runner - g_best_engine) / g_best_engine);
    fmt::print("events of the last run: {} log, {} progress (throttled to one per 150 ms)\n",
               g_log_events, g_progress_events);
  }
  // A failed cleanup does not change the result.
  std::error_code ignored;
  fs::remove_all(g_setup.folder, ignored);
  return 0;
}
