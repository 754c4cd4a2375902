// The update's download, digest check and extraction of a release package of about 200 MB from
// a local HTTPS server, beside `curl`, `openssl dgst -sha256` and `unzip` run one after the
// other on the same package from the same server.
//
//   lrk_bench_update [--update_dir=<folder>] [benchmark flags]
//
// The package (half incompressible, half text-like data) and the test certificates are made
// once in the folder and reused by later runs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lrk/base/sha256.hpp"
#include "lrk/update/download.hpp"
#include "lrk/update/extract.hpp"
#include "lrk/update/release_choice.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::bench::die;
using lrk::bench::run_tool;

constexpr int runs = 3;
constexpr std::string_view tag = "v9.9.9";
constexpr int random_files = 40;  // 5 MiB each: 200 MiB that deflate cannot shrink
constexpr int text_files = 20;    // 5 MiB each of text-like lines
constexpr std::size_t file_bytes = 5u << 20;

struct Setup {
  fs::path folder;
  fs::path archive;
  fs::path ca;
  // "sha256:" and 64 hex digits, the form in which ours_once() hands it to the download.
  std::string digest;
  std::uint64_t size = 0;
  // Bytes of the 60 large files only; the few small ones are left out.
  std::uint64_t unpacked = 0;
  // -1 while no server runs, which makes stop_server() return at once.
  pid_t server = -1;
  std::string origin;
};
Setup g;
double g_ours_best = 0;

// The download wants a sink for its events; dropping them keeps any output out of the measured
// time.
class NoEvents final : public lrk::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

// xorshift64*: fast bytes that deflate cannot shrink.
void fill_random(std::vector<char>& buffer, std::uint64_t seed) {
  // The state must not be zero, or the shifts would keep it zero for ever; the + 1 gives seed 0
  // the state 1. A seed gives the same bytes in every run.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  // Whole 8-byte words only. 5 MiB is a multiple of 8, so the buffer is filled to its end; a
  // buffer of 20 bytes would keep its last 4 as they were.
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    const std::uint64_t v = x * 0x2545F4914F6CDD1Dull;
    std::memcpy(buffer.data() + i, &v, 8);
  }
}

void fill_text(std::vector<char>& buffer, int seed) {
  std::string text;
  for (int line = 0; text.size() < buffer.size(); ++line) {
    text += fmt::format("{:08} engine/module_{}/shader_{:05}.spv size={} flags=0x{:x}\n", line,
                        seed, line % 9973, (line * 7919) % 65536, line * 31);
  }
  std::memcpy(buffer.data(), text.data(), buffer.size());
}

// Lays the release out under tree/, zips it and deletes the tree again, so that only the archive
// stays. The top folder is named from the same tag that ours_once() later gives to the extraction.
void make_package() {
  const fs::path tree = g.folder / "tree";
  const std::string top = lrk::update::package_top_folder(tag);
  fs::remove_all(tree);
  const fs::path root = tree / top;
  fs::create_directories(root / "engine" / "data");
  fs::create_directories(root / "licenses");
  auto write = [](const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open ends here too, because writing to an unopened stream also sets its error
    // state.
    if (!out) die("cannot write " + path.string());
  };
  write(root / "Larkspur", "#!/bin/sh\n");
  write(root / "lrk-cli", "#!/bin/sh\n");
  write(root / "engine" / "bundle.json", "{}");
  write(root / "licenses" / "zlib.txt", "zlib\n");
  write(root / "LICENSE.txt", "license\n");
  write(root / "README.txt", "readme\n");
  write(root / "gantry.json", "{}");
  write(root / "build-info.json", R"({"compiler_version":"9.9.9"})");
  // One buffer serves all 60 files, since both fill functions overwrite the whole 5 MiB.
  std::vector<char> buffer(file_bytes);
  for (int i = 0; i < random_files; ++i) {
    fill_random(buffer, static_cast<std::uint64_t>(i));
    write(root / "engine" / "data" / fmt::format("pack{:02}.bin", i),
          {buffer.data(), buffer.size()});
  }
  for (int i = 0; i < text_files; ++i) {
    fill_text(buffer, i);
    write(root / "engine" / "data" / fmt::format("index{:02}.txt", i),
          {buffer.data(), buffer.size()});
  }
  fmt::print("zipping the benchmark release...\n");
  std::fflush(stdout);
  // zip adds to an archive it finds, so an old one has to go first.
  fs::remove(g.archive);
  // zip writes into the folder it runs in; it is started there through a shell-free chdir.
  const fs::path previous = fs::current_path();
  // The names in the archive must begin with the top folder, not with the path of the tree, so zip
  // runs inside the tree and is given only the folder's name.
  fs::current_path(tree);
  run_tool("/usr/bin/zip", {"zip", "-q", "-r", "-X", g.archive.string(), top});
  // The working folder belongs to the whole process, so it is put back before the tree it points
  // into is deleted.
  fs::current_path(previous);
  fs::remove_all(tree);
}

// Makes a test CA, then the server's key and signing request, then the certificate, which needs
// the files of both earlier steps. -nodes leaves the keys without a passphrase, so nothing stops
// to ask for one.
void make_certificates() {
  const fs::path key = g.folder / "server.key";
  if (fs::exists(key) && fs::exists(g.ca)) return;
  const std::string curve = "ec_paramgen_curve:prime256v1";
  const fs::path ext = g.folder / "server.ext";
  // The clients connect by IP address, so the certificate names that address as an IP
  // subjectAltName, where TLS clients look for it.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  run_tool("/usr/bin/openssl", {"openssl", "req",
                                "-x509",   "-newkey",
                                "ec",      "-pkeyopt",
                                curve,     "-nodes",
                                "-keyout", (g.folder / "ca.key").string(),
                                "-out",    g.ca.string(),
                                "-days",   "30",
                                "-subj",   "/CN=Larkspur Bench CA",
                                "-addext", "basicConstraints=critical,CA:TRUE",
                                "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_tool("/usr/bin/openssl",
           {"openssl", "req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", key.string(),
            "-out", (g.folder / "server.csr").string(), "-subj", "/CN=127.0.0.1"});
  run_tool("/usr/bin/openssl",
           {"openssl", "x509", "-req", "-in", (g.folder / "server.csr").string(), "-CA",
            g.ca.string(), "-CAkey", (g.folder / "ca.key").string(), "-CAcreateserial", "-out",
            (g.folder / "server.pem").string(), "-days", "30", "-extfile", ext.string()});
}

// Returns only once the server has written its port, so g.origin can be used straight afterwards.
// The archive and the certificates must exist by then.
void start_server() {
  const fs::path ports = g.folder / "ports";
  // A ports file left by an earlier run would be read below as if the new server had written it.
  fs::remove(ports);
  // The only route is the release asset, answered with the archive; ours_once() and tools_once()
  // both ask for this path.
  std::ofstream(g.folder / "routes.json") << fmt::format(
      R"({{"/repos/o/r/releases/assets/1": {{"body_file": "{}"}}}})", g.archive.string());
  std::vector<std::string> args = {"python3",    LRK_RELEASE_SERVER,
                                   "--cert",     (g.folder / "server.pem").string(),
                                   "--key",      (g.folder / "server.key").string(),
                                   "--routes",   (g.folder / "routes.json").string(),
                                   "--log",      (g.folder / "requests.log").string(),
                                   "--ports",    ports.string(),
                                   "--servers",  "1",
                                   "--lifetime", "1800"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Success means only that the process was started; the loop below finds out when the server is
  // up. stop_server() is what waits for the process to end.
  if (posix_spawn(&g.server, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) {
    die("cannot start the release server");
  }
  // 2000 tries 10 ms apart give the server about 20 seconds. Reading a number fails while the file
  // is missing or still empty.
  for (int i = 0; i < 2000; ++i) {
    std::ifstream in(ports);
    int port = 0;
    if (in >> port) {
      g.origin = fmt::format("https://127.0.0.1:{}", port);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  die("the release server did not start");
}

void stop_server() {
  if (g.server <= 0) return;
  ::kill(g.server, SIGTERM);
  int status = 0;
  // Collects the ended process so that no zombie is left; a wait broken off by a signal is
  // repeated.
  while (waitpid(g.server, &status, 0) < 0 && errno == EINTR) {
  }
  g.server = -1;
}

// The order matters: the size, the digest and the server's route need the archive, and the server
// needs the certificates.
void prepare(const fs::path& folder) {
  g.folder = folder;
  fs::create_directories(folder);
  g.archive = folder / "package-source.zip";
  g.ca = folder / "ca.pem";
  if (!fs::exists(g.archive)) make_package();
  make_certificates();
  g.size = fs::file_size(g.archive);
  g.unpacked = std::uint64_t{random_files + text_files} * file_bytes;
  // The expected digest comes from openssl, not from our own SHA-256, so the download is checked
  // against an independent result. With -r the output begins with the 64 hex digits.
  const auto digest =
      run_tool("/usr/bin/openssl", {"openssl", "dgst", "-sha256", "-r", g.archive.string()});
  g.digest = "sha256:" + digest.output.substr(0, 64);
  start_server();
}

double ours_once() {
  const fs::path work = g.folder / "ours";
  // Each run starts with an empty folder, so it finds nothing of the run before. This happens
  // before the clock starts.
  fs::remove_all(work);
  fs::create_directories(work);
  lrk::update::ReleaseSettings settings;
  settings.api_base = g.origin + "/repos/o/r";
  settings.ca_file = g.ca;
  // This lookup has no value for any name, so the machine's environment cannot change the run
  // through it.
  const lrk::os::EnvLookup no_env = [](std::string_view) {
    return std::optional<std::filesystem::path>();
  };
  const lrk::update::Asset asset{lrk::update::package_asset_name(tag),
                                 settings.api_base + "/releases/assets/1", g.size, g.digest};
  NoEvents events;
  // The clock takes in the making of the client, just as curl's time takes in its own start.
  const auto start = std::chrono::steady_clock::now();
  auto client = lrk::update::release_client(settings, no_env);
  if (!client) die(client.error());
  if (auto done = lrk::update::download_update(*client, asset, work / "package.zip", events);
      !done) {
    die(done.error());
  }
  if (auto done = lrk::update::extract_update(work / "package.zip", work / "new", tag); !done) {
    die(done.error());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_update(benchmark::State& state) {
  double best = 1e300;
  for (auto _ : state) best = std::min(best, ours_once());
  g_ours_best = best;
  // Counts the bytes of the zip, not the 300 MiB that come out of it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.size));
}

struct ToolTimes {
  double curl = 0, openssl = 0, unzip = 0;
  double total() const { return curl + openssl + unzip; }
};

ToolTimes tools_once() {
  const fs::path work = g.folder / "tools";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string package = (work / "package.zip").string();
  ToolTimes t;
  t.curl = run_tool("/usr/bin/curl", {"curl", "-sS", "--fail", "--cacert", g.ca.string(), "-o",
                                      package, g.origin + "/repos/o/r/releases/assets/1"})
               .seconds;
  const auto digest = run_tool("/usr/bin/openssl", {"openssl", "dgst", "-sha256", "-r", package});
  // Shows that curl fetched the same package, so that the times on both sides are for the same
  // bytes.
  if ("sha256:" + digest.output.substr(0, 64) != g.digest) die("curl fetched other bytes");
  t.openssl = digest.seconds;
  t.unzip =
      run_tool("/usr/bin/unzip", {"unzip", "-q", "-o", package, "-d", (work / "out").string()})
          .seconds;
  return t;
}

void report() {
  // 1e300 makes total() huge, so the first run replaces it. The best is the run with the smallest
  // sum, not the smallest time of each tool: 1 + 2 + 3 s wins over 0.5 + 3 + 3 s although its curl
  // was slower.
  ToolTimes best{1e300, 0, 0};
  for (int i = 0; i < runs; ++i) {
    const ToolTimes t = tools_once();
    if (t.total() < best.total()) best = t;
  }
  const double ratio = g_ours_best / best.total();
  fmt::print(
      "\nupdate package of {:.0f} MB ({:.0f} MiB unpacked), download + SHA-256 + extraction, "
      "best of {}:\n"
      "  ours {:.3f} s   curl {:.3f} s + openssl dgst {:.3f} s + unzip {:.3f} s = {:.3f} s   "
      "{:.3f}x  {}\n",
      static_cast<double>(g.size) / 1e6, static_cast<double>(g.unpacked) / (1 << 20), runs,
      g_ours_best, best.curl, best.openssl, best.unzip, best.total(), ratio,
      ratio <= 1.2 ? "target met (at most 1.2x)" : "TARGET MISSED (at most 1.2x)");
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder_text = (fs::temp_directory_path() / "lrk-bench-update").string();
  if (!lrk::bench::init_benchmark(argc, argv, {{"--update_dir=", &folder_text}})) return 1;
  const fs::path folder = folder_text;
  prepare(folder);
  ours_once();  // warms the page cache and the server, as the tools' first run does below
  benchmark::RegisterBenchmark("update/download_verify_extract_200MB", BM_update)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(runs);
  benchmark::RunSpecifiedBenchmarks();
  tools_once();
  report();
  // Not before report(), whose curl runs still download from the server.
  stop_server();
  // Only the work folders go; the archive and the certificates stay for the next run.
  fs::remove_all(folder / "ours");
  fs::remove_all(folder / "tools");
  benchmark::Shutdown();
  return 0;
}
