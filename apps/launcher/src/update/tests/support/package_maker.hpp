// Release packages for the updater's tests, made with the zip tool, and byte patches of the
// archives it writes for the names and fields that zip itself never writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lrk::testing {

// Paths below the package's top folder and their contents. A path ending in "/" is a folder.
using PackageFiles = std::map<std::string, std::string>;

// A complete release: the launcher and lrk-cli (shell scripts, executable), engine/bundle.json,
// licenses/, LICENSE.txt, README.txt, gantry.json and build-info.json giving `version`.
PackageFiles release_files(const std::string& version);

struct PackageSpec {
  // Below the top folder.
  PackageFiles files;
  // Symbolic links below the top folder and their targets (stored as links with "-y").
  std::map<std::string, std::string> links;
  // Files beside the top folder, added after it: stand-ins that rename_entry turns into names
  // the zip tool would not write.
  PackageFiles outside;
  // Further zip options ("-0", "-y", "-fz", "-P", "secret", "-Z", "bzip2").
  std::vector<std::string> zip_options;
};

// Writes the described package below `work` (emptied first) and zips the top folder of the tag,
// then the outside files, into `archive` with `zip -q -r -X`. False when zip fails.
bool make_package(const std::filesystem::path& work, const std::filesystem::path& archive,
                  const std::string& tag, const PackageSpec& spec);

// Replaces every occurrence of `from` (an entry name) with `to` of the same length: in the local
// header and in the central directory. Returns the number of replacements.
int rename_entry(std::string& zip, std::string_view from, std::string_view to);

// Central-directory fields of the entry named `name`; false when there is no such entry.
bool set_declared_size(std::string& zip, std::string_view name, std::uint32_t size);
bool set_host(std::string& zip, std::string_view name, std::uint8_t host);
// The Unix mode in the upper half of the external attributes.
bool set_unix_mode(std::string& zip, std::string_view name, std::uint16_t mode);

std::string read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lrk::testing
