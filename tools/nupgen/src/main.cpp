// nupgen: writes the demo NUP package set and shows what the reader finds in a NUP file.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "lrk/base/text.hpp"
#include "lrk/nup/nup.hpp"
#include "lrk/nupgen/nupgen.hpp"
#include "lrk/nupgen/sample_game.hpp"
#include "sample.hpp"

namespace {

// Command-line front end: main picks a command by its word and the exact argument count and hands
// over to a writer, the profile printer or the inspector. The two sample commands build packages
// in memory and write them to a folder, while inspect opens an existing file and walks its
// packages. Results go to stdout and errors to stderr. The exit code is 0 on success, 1 when a
// command fails and 2 when the arguments match no command, in which case the usage text is
// printed.
constexpr std::string_view usage =
    "usage: nupgen sample <folder>       write sample-base.nup and sample-update.nup\n"
    "       nupgen inspect <file.nup>    show the packages, files and checks of a NUP\n"
    "       nupgen sample-game <folder>  write the sample game's packages (the profile's game)\n"
    "       nupgen sample-game-profile   print the game profile the sample game matches\n";

// An existing folder is no error here. Writing stops at the first failure, so a failed update
// leaves the base file already written in place.
int write_sample(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    fmt::print(stderr, "nupgen: cannot create {}: {}\n", folder.string(), error.message());
    return 1;
  }
  const std::pair<const char*, lrk::nupgen::NupSpec> files[] = {
      {"sample-base.nup", lrk::nupgen::sample_base()},
      {"sample-update.nup", lrk::nupgen::sample_update()},
  };
  for (const auto& [name, spec] : files) {
    const auto path = folder / name;
    if (auto written = lrk::nupgen::write_nup(spec, path); !written) {
      fmt::print(stderr, "nupgen: {}\n", written.error());
      return 1;
    }
    fmt::print("wrote {}\n", path.string());
  }
  return 0;
}

std::string_view kind_name(std::uint8_t kind) {
  switch (kind) {
    case 0:
      return "base";
    case 1:
      return "update";
    case 2:
    case 3:
      return "add-on";
    default:
      return "no role";
  }
}

// Returns the exit code as well as printing, so that a caller can leave with a single return
// statement.
int fail(const lrk::nup::NupError& error) {
  fmt::print(stderr, "nupgen: {}\n", lrk::nup::nup_error_text(error));
  return 1;
}

int inspect(const std::filesystem::path& path) {
  using namespace lrk::nup;
  auto opened = open_nup(path);
  if (!opened) return fail(opened.error());
  const NupFile& file = *opened;
  const NupIdentity identity = nup_identity(file);
  fmt::print("{}\n  identity: header {} toc {} size {}\n", path.string(), identity.header,
             identity.toc, identity.size);
  for (const NupPackage& package : file.packages) {
    fmt::print("package {}: title {:016X} kind {} ({}) version {} self-contained {}\n",
               package.index, package.title_id, package.kind, kind_name(package.kind),
               package.version, package.self_contained);
    auto build_id = package_build_id(file, package);
    if (!build_id) return fail(build_id.error());
    fmt::print("  build id: {}\n", build_id->value_or("none"));
    // Holds the first file listed in this package, exefs before romfs. It stays empty when both
    // folders are absent or hold no files, and then no content check is printed.
    std::optional<WalkEntry> checked;
    for (const auto& [label, folder] :
         {std::pair{"exefs", package.exefs_folder}, std::pair{"romfs", package.romfs_folder}}) {
      // A package may lack either folder; an absent one is left out of the listing and is not an
      // error.
      if (!folder) continue;
      auto walked = walk_folder(file, *folder);
      if (!walked) return fail(walked.error());
      fmt::print("  {} ({} files):\n", label, walked->size());
      for (const WalkEntry& item : *walked) {
        if (item.entry.compression == 1) {
          fmt::print("    {}  {} bytes, zstd ({} stored)\n", item.path, item.entry.size,
                     item.entry.stored_size);
        } else {
          fmt::print("    {}  {} bytes, stored\n", item.path, item.entry.size);
        }
        // The entry is copied because the walk result ends with this pass of the loop, while the
        // check runs after it. The label makes the path read like exefs/main.
        if (!checked) checked = WalkEntry{std::string(label) + "/" + item.path, item.entry};
      }
    }
    if (checked) {
      // One content per package is read in full; the others are listed from their records alone.
      auto content = read_entry_content(file, checked->entry);
      if (!content) return fail(content.error());
      fmt::print("  content check: {} ok ({} bytes, sha256 {})\n", checked->path, content->size(),
                 lrk::to_hex(checked->entry.sha256));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (argc == 3 && command == "sample") return write_sample(argv[2]);
  if (argc == 3 && command == "inspect") return inspect(argv[2]);
  if (argc == 3 && command == "sample-game") {
    auto written = lrk::nupgen::write_sample_game(argv[2]);
    if (!written) {
      fmt::print(stderr, "nupgen: {}\n", written.error());
      return 1;
    }
    for (const auto& path : *written) fmt::print("wrote {}\n", lrk::path_text(path));
    return 0;
  }
  if (argc == 2 && command == "sample-game-profile") {
    fmt::print("{}", lrk::nupgen::sample_game_profile());
    return 0;
  }
  // Also reached when a known command comes with the wrong number of arguments.
  fmt::print(stderr, "{}", usage);
  return 2;
}
