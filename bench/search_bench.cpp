// The NUP file search over a tree of 20000 entries (folders three levels deep, files in every
// folder, a few packages), beside `find <tree> -maxdepth 4 -iname '*.nup'`, which looks at the
// same entries.
//
//   lrk_bench_search [--search_dir=<folder>] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lrk/nup/search.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::bench::die;

constexpr int fan_out = 10;  // folders in each folder, three levels: 1110 folders
constexpr int total_entries = 20000;
constexpr int packages = 15;  // fewer than 20, so the search never stops early
constexpr int runs = 20;

fs::path g_tree;
std::size_t g_found = 0;
// Seconds of the fastest timed search. The benchmark sets this and g_found, and report() reads
// both, so report() has to run after it.
double g_ours_best = 0;

// The tree: 10 + 100 + 1000 folders, the other entries spread as files over the deepest
// folders, every 1000th of them a package.
void make_tree(const fs::path& tree) {
  // The marker lies beside the tree, not in it, so neither search comes across it. While it exists
  // the tree is used as it stands: new values for the counts above take effect only in an emptied
  // folder.
  const fs::path done = tree.parent_path() / "tree-complete";
  std::error_code error;
  if (fs::exists(done, error)) return;
  // Without the marker there is no tree or a half-made one, so building starts from nothing.
  fs::remove_all(tree, error);
  std::vector<fs::path> deepest;
  for (int a = 0; a < fan_out; ++a) {
    for (int b = 0; b < fan_out; ++b) {
      for (int c = 0; c < fan_out; ++c) {
        const fs::path folder =
            tree / fmt::format("dir{}", a) / fmt::format("sub{}", b) / fmt::format("leaf{}", c);
        fs::create_directories(folder);
        deepest.push_back(folder);
      }
    }
  }
  // 10 + 100 + 1000 = 1110 folders count as entries, which leaves 18890 files to make.
  int entries = fan_out + fan_out * fan_out + fan_out * fan_out * fan_out;
  int file = 0;
  int made_packages = 0;
  while (entries < total_entries) {
    const fs::path& folder = deepest[static_cast<std::size_t>(file) % deepest.size()];
    // Files go round the 1000 deepest folders in turn, so files 999, 1999 and so on up to 14999,
    // the 15 packages, all land in dir9/sub9/leaf9. The cap keeps 15999, 16999 and 17999 from
    // becoming packages too. The upper-case NUP is found only by a search that ignores case, hence
    // find's -iname.
    const bool package = made_packages < packages && file % 1000 == 999;
    std::ofstream(folder / fmt::format("file{:05}.{}", file, package ? "NUP" : "dat"));
    made_packages += package ? 1 : 0;
    ++file;
    ++entries;
  }
  // Written last, so that an interrupted build leaves no marker.
  std::ofstream(done) << entries;
}

void BM_find_nup_files(benchmark::State& state) {
  const std::vector<fs::path> roots = {g_tree};
  const lrk::nup::SearchPlaces only_the_tree;
  g_found = lrk::nup::find_nup_files(roots, only_the_tree).size();  // warms the cache
  double best = 1e300;
  for (auto _ : state) {
    // Timed by hand because report() compares the best run, not an average.
    const auto start = std::chrono::steady_clock::now();
    const auto found = lrk::nup::find_nup_files(roots, only_the_tree);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (found.size() != g_found) die("the search found something else the second time");
  }
  g_ours_best = best;
  state.counters["found"] = static_cast<double>(g_found);
}

void report() {
  // Depth 4 is tree/dir/sub/leaf/file, the level where the files are.
  const std::vector<std::string> args = {"find",   g_tree.string(), "-maxdepth", "4",
                                         "-iname", "*.nup",         "-type",     "f"};
  lrk::bench::run_tool("/usr/bin/find", args);
  double tool_best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto run = lrk::bench::run_tool("/usr/bin/find", args);
    // find prints one path a line, so the newlines count its matches. Another number would mean
    // that the two times are for different work.
    if (static_cast<std::size_t>(std::count(run.output.begin(), run.output.end(), '\n')) !=
        g_found) {
      die(fmt::format("find found other files than the search:\n{}", run.output));
    }
    tool_best = std::min(tool_best, run.seconds);
  }
  const double ratio = g_ours_best / tool_best;
  fmt::print(
      "\nsearch over {} entries ({} packages), best of {}:\n"
      "  ours {:.2f} ms   find -maxdepth 4 {:.2f} ms   {:.2f}x  {}\n",
      total_entries, g_found, runs, g_ours_best * 1e3, tool_best * 1e3, ratio,
      ratio <= 1.5 ? "target met (at most 1.5x)" : "TARGET MISSED (at most 1.5x)");
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder_text = (fs::temp_directory_path() / "lrk-bench-search").string();
  if (!lrk::bench::init_benchmark(argc, argv, {{"--search_dir=", &folder_text}})) return 1;
  const fs::path folder = folder_text;
  g_tree = folder / "tree";
  make_tree(g_tree);
  // The fixed 20 iterations match the 20 timed runs of find, so both bests come from equally many
  // tries.
  benchmark::RegisterBenchmark("find_nup_files/20000_entries", BM_find_nup_files)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(runs);
  benchmark::RunSpecifiedBenchmarks();
  report();
  benchmark::Shutdown();
  return 0;
}
