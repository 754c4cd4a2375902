// The update package: its entry checks and its extraction into a temporary folder. Nothing may
// be written outside the destination: the destination is the only entry of a folder of the
// target's own, and after each extraction that folder must hold it alone, with no symbolic
// link below it. (The current folder is left alone: libFuzzer reads its corpus through it.)
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lrk/fuzzing/input.hpp"
#include "lrk/update/extract.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view tag = "v0.2.0";

struct Workspace {
  fs::path root;
  fs::path destination;

  Workspace() {
    // Memory-backed when the system has it: every run writes the package's files.
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = base + "/lrk-fuzz-archive-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    destination = root / "destination";
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

void check_contained(const Workspace& space) {
  for (const auto& entry : fs::directory_iterator(space.root)) {
    lrk::fuzzing::require(entry.path() == space.destination,
                          "nothing is written beside the destination");
  }
  if (!fs::exists(space.destination)) return;
  for (const auto& entry : fs::recursive_directory_iterator(space.destination)) {
    lrk::fuzzing::require(!entry.is_symlink(), "no symbolic link is extracted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace space;
  std::error_code ignored;
  fs::remove_all(space.destination, ignored);
  fs::create_directory(space.destination);
  (void)lrk::update::extract_update(std::span<const std::uint8_t>(data, size), space.destination,
                                    tag);
  check_contained(space);
  return 0;
}
