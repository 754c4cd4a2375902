// NUP content reads: read-and-verify throughput of a stored and a Zstandard entry, beside
// `openssl dgst -sha256` and `zstd -dc | openssl dgst -sha256` on the same bytes, and the peak
// memory of each read (which must not grow with the entry).
//
//   lrk_bench_nup [--nup_dir=<folder>] [--nup_size_mib=<n>] [benchmark flags]
//
// The package file (and the raw bytes the tools read) is written once into the folder and
// reused by later runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/nup/nup.hpp"
#include "lrk/nupgen/nupgen.hpp"

// Handed to posix_spawn so that the tools inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Full paths, because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr const char* openssl_path = "/usr/bin/openssl";
constexpr const char* zstd_path = "/usr/bin/zstd";
constexpr int tool_runs = 3;

// Filled once by prepare, then read by the benchmarks and the report.
struct Setup {
  fs::path folder;
  std::uint64_t size = 0;
  // Empty until prepare has opened the package; verify_entry dereferences it without a check, so
  // prepare must come first.
  std::optional<lrk::nup::NupFile> file;
  lrk::nup::NupEntry stored;
  lrk::nup::NupEntry compressed;
  fs::path stored_raw;  // the stored entry's bytes, for openssl
  fs::path frame;       // the compressed entry's frame, for zstd
};

Setup g_setup;

// A best_seconds of 0 means that the benchmark did not run, for example because a filter left it
// out; report then skips its line.
struct Measured {
  double best_seconds = 0;
  long peak_rss_kib = 0;
};
// Globals, because a registered benchmark function receives only its State, and report needs the
// figures after the run.
Measured g_ours_stored;
Measured g_ours_zstd;

[[noreturn]] void die(const std::string& text) {
  fmt::print(stderr, "lrk_bench_nup: {}\n", text);
  std::exit(1);
}

// Looks in the first package's romfs and gives nothing when the folder or the name is missing. The
// entry is returned by value, so it stays valid when prepare later moves the opened file. An empty
// package list makes at() throw.
std::optional<lrk::nup::NupEntry> find_file(const lrk::nup::NupFile& file, std::string_view name) {
  const auto& package = file.packages.at(0);
  if (!package.romfs_folder) return std::nullopt;
  auto found = lrk::nup::find_in_folder(file, *package.romfs_folder, name);
  if (!found) return std::nullopt;
  return *found;
}

// Decides whether an earlier run's package can be reused: it must open and hold both entries at
// the requested unpacked size. The content itself is not hashed here.
bool usable(const fs::path& path, std::uint64_t size) {
  std::error_code error;
  if (!fs::exists(path, error)) return false;
  auto opened = lrk::nup::open_nup(path);
  if (!opened) return false;
  const auto stored = find_file(*opened, "stored.bin");
  const auto compressed = find_file(*opened, "zstd.bin");
  return stored && compressed && stored->size == size && compressed->size == size;
}

void write_package(const fs::path& path, std::uint64_t size) {
  using namespace lrk::nupgen;
  fmt::print("writing {} ({} MiB stored + {} MiB Zstandard level 3)...\n", path.string(),
             size >> 20, size >> 20);
  // Writing takes a while at large sizes, and stdout is held back when it is not a terminal; the
  // flush shows the message first.
  std::fflush(stdout);
  PackageSpec package;
  package.title_id = 0x0100F2A4C6E80000;
  package.romfs =
      FolderSpec{"romfs",
                 {{"stored.bin", Content::generated(size, semi_random(11)), Compression::Stored, 3},
                  {"zstd.bin", Content::generated(size, semi_random(12)), Compression::Zstd, 3}},
                 {}};
  if (auto written = write_nup(NupSpec{{package}, 128, 16}, path); !written) die(written.error());
}

// Copies the stored bytes of an entry into a file of their own, in pieces.
void extract(const lrk::nup::NupFile& file, const lrk::nup::NupEntry& entry, const fs::path& to) {
  std::error_code error;
  // An existing file is kept on its length alone. Wrong bytes of the right length show up later,
  // when run_tools compares the digests. For the Zstandard entry, stored_size is the length of the
  // frame, not of the unpacked content.
  if (fs::exists(to, error) && fs::file_size(to, error) == entry.stored_size) return;
  std::ifstream in(file.path, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 20);
  in.seekg(static_cast<std::streamoff>(entry.offset));
  std::uint64_t left = entry.stored_size;
  while (left > 0 && in && out) {
    // The last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), left));
    in.read(buffer.data(), n);
    out.write(buffer.data(), in.gcount());
    // Counts what was really read. If the package ends early, left stays above 0 while the stream
    // turns false, so the loop ends and the check below reports it.
    left -= static_cast<std::uint64_t>(in.gcount());
  }
  if (left != 0 || !out) die("cannot extract " + to.string());
}

void prepare(const fs::path& folder, std::uint64_t size) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) die("cannot create " + folder.string() + ": " + error.message());
  // The size is part of each file name, so runs with different sizes keep their own files: 1024
  // MiB gives bench-1024m.nup.
  const fs::path path = folder / fmt::format("bench-{}m.nup", size >> 20);
  if (!usable(path, size)) write_package(path, size);
  auto opened = lrk::nup::open_nup(path);
  if (!opened) die(lrk::nup::nup_error_text(opened.error()));
  g_setup.folder = folder;
  g_setup.size = size;
  // Dereferenced unchecked: usable has just found both names, or write_package has just written
  // them.
  g_setup.stored = *find_file(*opened, "stored.bin");
  g_setup.compressed = *find_file(*opened, "zstd.bin");
  g_setup.stored_raw = folder / fmt::format("stored-{}m.raw", size >> 20);
  g_setup.frame = folder / fmt::format("zstd-{}m.zst", size >> 20);
  extract(*opened, g_setup.stored, g_setup.stored_raw);
  extract(*opened, g_setup.compressed, g_setup.frame);
  // Moved last, because both extract calls still read from it.
  g_setup.file.emplace(std::move(*opened));
}

// Peak resident memory since the last reset (VmHWM); the reset makes it per benchmark.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Returns KiB, or -1 when the status file has no such line.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The shared body of both benchmarks. It times each pass itself, because the report compares the
// best pass with the tools' best, while the library works with totals.
void verify_entry(benchmark::State& state, const lrk::nup::NupEntry& entry, Measured& measured) {
  const lrk::nup::NupFile& file = *g_setup.file;
  // One read first so that the page cache holds the bytes, as it does for the tools.
  if (!lrk::nup::verify_entry_content(file, entry)) state.SkipWithError("first read failed");
  // Comes after the warming read, so that the peak belongs to the timed passes. The reset lowers
  // the mark to the memory in use now, not to zero.
  reset_peak_rss();
  // Larger than any real time, so the first pass replaces it.
  double best = 1e300;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto checked = lrk::nup::verify_entry_content(file, entry);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!checked) {
      state.SkipWithError(lrk::nup::nup_error_text(checked.error()).c_str());
      // The library requires leaving the loop after SkipWithError.
      break;
    }
    best = std::min(best, seconds);
  }
  measured.best_seconds = best;
  measured.peak_rss_kib = peak_rss_kib();
  // Counts unpacked bytes for both entries: five passes over 1 GiB make 5 GiB, whatever the
  // compressed length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
  state.counters["peak_rss_MiB"] = static_cast<double>(measured.peak_rss_kib) / 1024.0;
}

void BM_verify_stored(benchmark::State& state) {
  verify_entry(state, g_setup.stored, g_ours_stored);
}
void BM_verify_zstd(benchmark::State& state) {
  verify_entry(state, g_setup.compressed, g_ours_zstd);
}

// Runs the tools without a shell: the file names are arguments, never command text.
struct Child {
  pid_t pid = -1;
};

// Starts a program with the given descriptors as its stdin and stdout; -1 leaves the inherited
// one. The first argument is the program's own name, by convention. args is taken by value because
// argv needs writable pointers, which stay valid as long as the vector isn't changed.
Child spawn(const char* program, std::vector<std::string> args, int in_fd, int out_fd) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate does not inherit close-on-exec, so the child keeps its stdin and stdout while
  // the pipe's original descriptors close.
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  Child child;
  // posix_spawn returns the error number itself and does not promise to set errno.
  const int failed = posix_spawn(&child.pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) die(fmt::format("cannot start {}: {}", program, std::strerror(failed)));
  return child;
}

void wait_for(const Child& child, const char* program) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as failed, too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(fmt::format("{} failed", program));
}

// Reads until end of file, which a pipe gives only after every copy of its write end is closed;
// the caller must close its own first.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// One run of `openssl dgst -sha256 <raw>` or `zstd -dc <frame> | openssl dgst -sha256`;
// returns the seconds taken and checks the digest it prints.
double run_tools(bool through_zstd, const std::string& expected_hex) {
  int digest_out[2];
  // Close-on-exec keeps stray pipe ends out of the children, where they could hold back an end of
  // file.
  if (pipe2(digest_out, O_CLOEXEC) != 0) die("pipe failed");
  const auto start = Clock::now();
  std::optional<Child> decoder;
  Child hasher;
  if (through_zstd) {
    int decoded[2];
    if (pipe2(decoded, O_CLOEXEC) != 0) die("pipe failed");
    decoder = spawn(zstd_path, {"zstd", "-dc", g_setup.frame.string()}, -1, decoded[1]);
    // While this process held the write end, openssl would never see the end of its input.
    close(decoded[1]);
    hasher = spawn(openssl_path, {"openssl", "dgst", "-sha256"}, decoded[0], digest_out[1]);
    // With no reader left here, zstd gets a broken pipe instead of blocking should openssl end
    // early.
    close(decoded[0]);
  } else {
    hasher = spawn(openssl_path, {"openssl", "dgst", "-sha256", g_setup.stored_raw.string()}, -1,
                   digest_out[1]);
  }
  // Needed before read_all, which would otherwise wait for this process's own write end.
  close(digest_out[1]);
  const std::string printed = read_all(digest_out[0]);
  close(digest_out[0]);
  if (decoder) wait_for(*decoder, zstd_path);
  wait_for(hasher, openssl_path);
  // Taken after both tools have exited, so process start and end count as part of their time.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // openssl prints a label before the digest, so the text is searched and not compared whole.
  if (printed.find(expected_hex) == std::string::npos) {
    die("the tools printed another digest: " + printed);
  }
  return seconds;
}

double best_tool_seconds(bool through_zstd, const lrk::nup::NupEntry& entry) {
  const std::string expected = lrk::to_hex(entry.sha256);
  double best = 1e300;
  for (int i = 0; i < tool_runs; ++i) best = std::min(best, run_tools(through_zstd, expected));
  return best;
}

// Runs the tools now, after the benchmarks, and sets the two side by side.
void report() {
  const double gib = static_cast<double>(g_setup.size) / (1u << 30);
  const double tool_stored = best_tool_seconds(false, g_setup.stored);
  const double tool_zstd = best_tool_seconds(true, g_setup.compressed);
  const auto line = [gib](const char* name, const Measured& ours, double tool, const char* what) {
    const double ours_rate = gib / ours.best_seconds;
    const double tool_rate = gib / tool;
    // With 1 GiB read in 0.5 s here and 0.4 s by the tool, the rates are 2 and 2.5 GiB/s, a ratio
    // of 80%, below the 90% target.
    const double ratio = ours_rate / tool_rate;
    fmt::print(
        "{:<8} ours {:6.2f} GiB/s  {:<38} {:6.2f} GiB/s  ratio {:5.1f}%  {}  peak RSS "
        "{:.1f} MiB\n",
        name, ours_rate, what, tool_rate, ratio * 100,
        ratio >= 0.9 ? "target met" : "TARGET MISSED",
        static_cast<double>(ours.peak_rss_kib) / 1024.0);
  };
  fmt::print("\nentry size {} MiB each, best of the runs, warm page cache\n", g_setup.size >> 20);
  if (g_ours_stored.best_seconds > 0) {
    line("stored", g_ours_stored, tool_stored, "openssl dgst -sha256");
  }
  if (g_ours_zstd.best_seconds > 0) {
    line("zstd", g_ours_zstd, tool_zstd, "zstd -dc | openssl dgst -sha256");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("process peak RSS (getrusage, writing and extracting included): {:.1f} MiB\n",
             static_cast<double>(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::temp_directory_path() / "lrk-bench-nup";
  std::uint64_t size_mib = 1024;
  // The arguments left for the library, the program name included, as the loop starts at 0. The
  // two own flags must be taken out, or ReportUnrecognizedArguments would reject them.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--nup_dir=", 0) == 0) {
      folder = std::string(arg.substr(10));
    } else if (arg.rfind("--nup_size_mib=", 0) == 0) {
      size_mib = std::stoull(std::string(arg.substr(15)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  // Removes the flags it knows and lowers rest_count, so what remains is unrecognized.
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  prepare(folder, size_mib << 20);

  // Wall time, to match how the tools are timed, and a fixed five passes, so the library doesn't
  // repeat a long read to find its own count.
  benchmark::RegisterBenchmark("verify_entry_content/stored", BM_verify_stored)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("verify_entry_content/zstd", BM_verify_zstd)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RunSpecifiedBenchmarks();
  report();
  benchmark::Shutdown();
  return 0;
}
