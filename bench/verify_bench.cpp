// Game verification of a large game: about 200 MiB of ExeFS modules, read and hashed whole, and
// a 2 GiB RomFS of 16384 files, of which only the table of contents is read; beside
// `openssl dgst -sha256` over the module bytes alone.
//
//   lrk_bench_verify [--verify_dir=<folder>] [benchmark flags]
//
// The packages are written once into the folder (the RomFS contents as a hole, so the file is
// 2 GiB long without 2 GiB on the disk) and reused by later runs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/nup/nup.hpp"
#include "lrk/nup/verify.hpp"
#include "lrk/nupgen/nupgen.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::bench::die;

constexpr std::uint64_t title_id = 0x0100B0B0B0B00000;
constexpr std::uint32_t version = 196608;
constexpr std::uint64_t romfs_file_bytes = 128u << 10;
constexpr int romfs_folders = 16;  // in each of 16 top folders, 64 files: 16384 files
constexpr int romfs_files_per_folder = 64;
constexpr int runs = 5;

// The seed fixes the bytes, so the module in the package and the loose file for openssl come out
// the same.
struct Module {
  const char* name;
  std::uint64_t size;
  std::uint64_t seed;
};
// 120 + 4 + 56 + 20 MiB make 200 MiB, and main.npdm adds 4 KiB: 209719296 bytes in all.
constexpr Module modules[] = {{"main", 120u << 20, 21},
                              {"rtld", 4u << 20, 22},
                              {"sdk", 56u << 20, 23},
                              {"subsdk0", 20u << 20, 24},
                              {"main.npdm", 4u << 10, 25}};

struct Setup {
  fs::path base;
  fs::path update;
  std::vector<std::string> module_files;  // for openssl
  // The digests that verification expects, read back from the packages by profile_of().
  lrk::nup::GameProfile profile;
  std::uint64_t module_bytes = 0;
};
Setup g_setup;
double g_ours_best = 0;

lrk::nupgen::FolderSpec exefs() {
  using namespace lrk::nupgen;
  FolderSpec folder{"exefs", {}, {}};
  for (const Module& m : modules) {
    folder.files.push_back(
        {m.name, Content::generated(m.size, semi_random(m.seed)), Compression::Stored, 3});
  }
  return folder;
}

// The base package; its RomFS files are records over a hole of zeros at the end of the file.
void write_base(const fs::path& path) {
  using namespace lrk::nupgen;
  FolderSpec romfs{"romfs", {}, {}};
  for (int top = 0; top < 16; ++top) {
    FolderSpec outer{fmt::format("area{:02}", top), {}, {}};
    for (int sub = 0; sub < romfs_folders; ++sub) {
      FolderSpec inner{fmt::format("pack{:02}", sub), {}, {}};
      for (int f = 0; f < romfs_files_per_folder; ++f) {
        // Empty for now, so that no contents have to be made for 16 * 16 * 64 = 16384 files; the
        // records get their real sizes further down.
        inner.files.push_back(
            {fmt::format("asset{:03}.bin", f), Content::of(""), Compression::Stored, 3});
      }
      outer.folders.push_back(std::move(inner));
    }
    romfs.folders.push_back(std::move(outer));
  }
  PackageSpec base;
  base.title_id = title_id;
  base.exefs = exefs();
  base.romfs = std::move(romfs);
  Layout layout = plan(NupSpec{{base}, 128, 16});

  std::vector<std::uint32_t> hole_files;
  // Takes the blobs of the empty RomFS files out of the layout and notes which files they belonged
  // to. The modules are not empty and keep theirs. pack() has to come after this, and the offsets
  // after pack(), because they start from the file length as it is then.
  std::erase_if(layout.blobs, [&](const Blob& blob) {
    if (blob.owner != Blob::Owner::File || layout.files[blob.index].size != 0) return false;
    hole_files.push_back(blob.index);
    return true;
  });
  layout.pack();
  const std::string zeros(romfs_file_bytes, '\0');
  // All files in the hole are the same 128 KiB of zeros, so one digest serves them all.
  const lrk::Sha256Digest zeros_digest = lrk::sha256(zeros);
  // Rounds up to a multiple of 16: 1000 becomes 1008, and 1008 stays. 128 KiB is itself a multiple
  // of 16, so the files that follow stay aligned too.
  std::uint64_t at = (layout.file_length + 15) / 16 * 16;
  for (const std::uint32_t index : hole_files) {
    FileRecord& record = layout.files[index];
    record.size = romfs_file_bytes;
    record.stored_size = romfs_file_bytes;
    record.data_offset = at;
    record.sha256 = zeros_digest;
    at += romfs_file_bytes;
  }
  // Both lengths must take in the hole, 16384 * 131072 = 2147483648 bytes, or the records would
  // point past the stated end.
  layout.file_length = at;
  layout.superblock.total_size = at;
  fmt::print("writing {} ({} RomFS files in a hole)...\n", path.string(), hole_files.size());
  std::fflush(stdout);
  if (auto written = write_nup(layout, path); !written) die(written.error());
}

void write_update(const fs::path& path) {
  using namespace lrk::nupgen;
  PackageSpec update;
  // The base's id with one more bit set: the ending B00000 becomes B00800.
  update.title_id = title_id | 0x800;
  update.kind = 1;
  update.version = version;
  // area00/patch.bin is not a path of the base, so base and update together have 16385 RomFS
  // files.
  update.romfs =
      FolderSpec{"romfs",
                 {},
                 {{"area00", {{"patch.bin", Content::of("patched"), Compression::Stored, 3}}, {}}}};
  if (auto written = write_nup(NupSpec{{update}, 128, 16}, path); !written) die(written.error());
}

// Writes the modules as loose files for openssl, with the generator and seeds that exefs() uses,
// so that both sides hash the same bytes.
void write_module_files(const fs::path& folder) {
  for (const Module& m : modules) {
    const fs::path path = folder / fmt::format("module-{}", m.name);
    // Noted before the check for an existing file, so that reused files are in openssl's list as
    // well.
    g_setup.module_files.push_back(path.string());
    std::error_code error;
    // A file of the right size is taken as complete. One cut short by an interrupted run is
    // smaller and is written again, and so is one whose size cannot be read.
    if (fs::exists(path, error) && fs::file_size(path, error) == m.size) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> buffer(1 << 20);
    const auto generate = lrk::nupgen::semi_random(m.seed);
    // Works in pieces of 1 MiB, so a module is never whole in memory here. The last piece is
    // shorter where the size calls for it: main.npdm is a single piece of 4096 bytes.
    for (std::uint64_t at = 0; at < m.size; at += buffer.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m.size - at));
      generate(at, {buffer.data(), n});
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
    }
    if (!out) die("cannot write " + path.string());
  }
}

// The profile these packages match, read back from their tables of contents.
lrk::nup::GameProfile profile_of(const lrk::nup::NupFile& base, const lrk::nup::NupFile& update) {
  using namespace lrk::nup;
  GameProfile profile;
  profile.title = "Benchmark Game";
  profile.title_id = fmt::format("{:016X}", title_id);
  profile.ncm_version = version;
  // The base must have an ExeFS folder, and both packages a RomFS folder; they are used below
  // without a test, which holds for what write_base() and write_update() make.
  auto walked = walk_folder(base, *base.packages.at(0).exefs_folder);
  if (!walked) die(nup_error_text(walked.error()));
  for (const WalkEntry& found : *walked) {
    const std::string hex = lrk::to_hex(found.entry.sha256);
    // main.npdm has a field of its own, so profile.modules holds the other four files, the ones
    // report() looks for in openssl's output.
    if (found.path == "main.npdm") {
      profile.npdm_sha256 = hex;
    } else {
      profile.modules[found.path] = hex;
    }
  }
  RomfsFileMap romfs;
  // The base goes first, so that a file of the update would replace a base file with the same
  // path. Here the paths differ, which gives 16384 + 1 entries.
  for (const NupFile* file : {&base, &update}) {
    auto entries = walk_folder(*file, *file->packages.at(0).romfs_folder);
    if (!entries) die(nup_error_text(entries.error()));
    for (const WalkEntry& found : *entries) {
      romfs[found.path] = {found.entry.size, found.entry.sha256};
    }
  }
  profile.romfs_inventory = {"sha256-path-size-content-v1", romfs.size(), inventory_digest(romfs)};
  return profile;
}

// To be called once: it adds to module_files and module_bytes without clearing them. The profile
// comes last because it is read from the finished packages.
void prepare(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) die("cannot create " + folder.string() + ": " + error.message());
  g_setup.base = folder / "bench-game-base.nup";
  g_setup.update = folder / "bench-game-update.nup";
  // Opening is the test for reuse: a package that is missing or does not open is written anew.
  if (!lrk::nup::open_nup(g_setup.base)) write_base(g_setup.base);
  if (!lrk::nup::open_nup(g_setup.update)) write_update(g_setup.update);
  write_module_files(folder);
  auto base = lrk::nup::open_nup(g_setup.base);
  auto update = lrk::nup::open_nup(g_setup.update);
  if (!base || !update) die("cannot open the benchmark packages");
  g_setup.profile = profile_of(*base, *update);
  for (const Module& m : modules) g_setup.module_bytes += m.size;
}

// What verify_game_files does, with the benchmark's profile in place of the built-in one.
lrk::nup::VerifyReport verify_once() {
  using namespace lrk::nup;
  // Both packages are opened anew in each call, so the timed runs include the opening.
  auto base = open_nup(g_setup.base);
  if (!base) die(nup_error_text(base.error()));
  auto update = open_nup(g_setup.update);
  if (!update) die(nup_error_text(update.error()));
  auto report = run_checks(*base, &*update, g_setup.profile);
  if (!report) die(nup_error_text(report.error()));
  // *report is an lvalue, so without the move the whole report would be copied.
  return std::move(*report);
}

void BM_verify_game(benchmark::State& state) {
  // One run first so that the page cache holds the bytes, as it does for openssl.
  const auto first = verify_once();
  // Checked before the timing starts, since the time of a failed verification would say nothing.
  if (!first.ok) die("the benchmark game does not verify: " + lrk::nup::report_json_text(first));
  double best = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto report = verify_once();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Counts as a use of the result, so that the compiler cannot drop the work.
    benchmark::DoNotOptimize(report.ok);
  }
  g_ours_best = best;
  // Only the module bytes count. The RomFS contents are not read, and adding their 2 GiB would
  // inflate the rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_setup.module_bytes));
  state.counters["romfs_files"] = static_cast<double>(g_setup.profile.romfs_inventory.files);
}

void report() {
  std::vector<std::string> args = {"openssl", "dgst", "-sha256"};
  args.insert(args.end(), g_setup.module_files.begin(), g_setup.module_files.end());
  lrk::bench::run_tool("/usr/bin/openssl", args);  // warms the page cache
  double tool_best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto run = lrk::bench::run_tool("/usr/bin/openssl", args);
    // Finding each module's digest in the output shows that openssl hashed the same bytes as the
    // package holds.
    for (const auto& [name, digest] : g_setup.profile.modules) {
      if (run.output.find(digest) == std::string::npos) die("openssl printed other digests");
    }
    tool_best = std::min(tool_best, run.seconds);
  }
  // 0.22 s against 0.20 s gives 1.1, which is within the target.
  const double ratio = g_ours_best / tool_best;
  fmt::print(
      "\nverification, {:.0f} MiB of modules and {} RomFS files ({:.1f} GiB), best of {}:\n"
      "  ours {:.3f} s   openssl dgst -sha256 over the modules {:.3f} s   {:.3f}x  {}\n",
      static_cast<double>(g_setup.module_bytes) / (1 << 20), g_setup.profile.romfs_inventory.files,
      static_cast<double>(g_setup.profile.romfs_inventory.files * romfs_file_bytes) / (1u << 30),
      runs, g_ours_best, tool_best, ratio,
      ratio <= 1.15 ? "target met (at most 1.15x)" : "TARGET MISSED (at most 1.15x)");
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder_text = (fs::temp_directory_path() / "lrk-bench-verify").string();
  if (!lrk::bench::init_benchmark(argc, argv, {{"--verify_dir=", &folder_text}})) return 1;
  const fs::path folder = folder_text;
  prepare(folder);
  // Five iterations, as many as the timed openssl runs in report(), so that each best is picked
  // from the same number of tries.
  benchmark::RegisterBenchmark("verify_game/200MiB_modules_2GiB_romfs", BM_verify_game)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(runs);
  benchmark::RunSpecifiedBenchmarks();
  // Reads g_ours_best, so it has to follow the benchmark run.
  report();
  benchmark::Shutdown();
  return 0;
}
