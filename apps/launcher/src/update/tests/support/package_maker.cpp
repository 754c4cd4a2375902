// Release packages made with the zip tool, and byte patches of its archives.
#include "package_maker.hpp"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "lrk/paths/names.hpp"
#include "lrk/update/release_choice.hpp"
#include "release_server.hpp"

namespace lrk::testing {

namespace fs = std::filesystem;

namespace {

// Builds zip archives by laying a tree out on disk and running the zip tool on it, then edits
// finished archives byte by byte. make_package writes the files and links of a spec below one
// folder and runs zip from there. The patch functions work on a string, so an archive goes through
// read_file_bytes before them and write_file_bytes after them. They overwrite bytes in place and
// never change the length, because a zip archive stores offsets that would otherwise stop
// matching.
constexpr std::string_view central_signature("PK\x01\x02", 4);

// Zip stores numbers low byte first: 0x34 0x12 reads as 0x1234. The casts to unsigned char keep
// bytes from 0x80 up from turning negative. The caller makes sure that `at + 1` is inside `bytes`.
std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The offset of the central-directory header of the entry named `name`.
std::size_t central_header(const std::string& zip, std::string_view name) {
  // The signature may also turn up by chance inside an entry's data, so a hit counts only when the
  // name matches too, and the search goes on one byte later. Of several entries with one name, the
  // first is found.
  for (std::size_t at = zip.find(central_signature); at != std::string::npos;
       at = zip.find(central_signature, at + 1)) {
    // The fixed part of a central header is 46 bytes long and the name follows it. Any later hit
    // would lie still closer to the end, so the search can stop here.
    if (at + 46 > zip.size()) break;
    const std::size_t length = u16_at(zip, at + 28);
    if (std::string_view(zip).substr(at + 46, length) == name) return at;
  }
  return std::string::npos;
}

}  // namespace

PackageFiles release_files(const std::string& version) {
  // Contents that start with "#!" are what makes write_tree mark the two programs executable. In
  // the last entry the doubled braces are fmt's escape for single ones: version 1.2.0 gives
  // {"compiler_version":"1.2.0"}.
  return {
      {std::string(names::launcher_exe), "#!/bin/sh\necho launcher\n"},
      {std::string(names::cli_exe), "#!/bin/sh\necho cli\n"},
      {"engine/bundle.json", R"({"engine":"stand-in"})"},
      {"engine/tools/run.py", "print('engine')\n"},
      {"licenses/zlib.txt", "zlib license\n"},
      {"LICENSE.txt", "license\n"},
      {"README.txt", "readme\n"},
      {"gantry.json", "{}"},
      {"build-info.json", fmt::format(R"({{"compiler_version":"{}"}})", version)},
  };
}

namespace {

void write_tree(const fs::path& root, const PackageFiles& files) {
  for (const auto& [path, content] : files) {
    const fs::path target = root / path;
    // A folder entry is the way to get an empty folder into the package; the folders of files are
    // made below without one.
    if (path.ends_with('/')) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    write_file_bytes(target, content);
    // Newly written files have no execute permission, and zip records the mode it finds on disk,
    // so the bits must be set before zip runs.
    if (content.starts_with("#!")) {
      fs::permissions(target,
                      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
    }
  }
}

}  // namespace

bool make_package(const fs::path& work, const fs::path& archive, const std::string& tag,
                  const PackageSpec& spec) {
  const std::string top = update::package_top_folder(tag);
  // Files left from an earlier package would otherwise be zipped along with the new ones, since
  // zip takes the whole top folder.
  fs::remove_all(work);
  fs::create_directories(work / top);
  write_tree(work / top, spec.files);
  for (const auto& [path, target] : spec.links) {
    fs::create_directories((work / top / path).parent_path());
    fs::create_symlink(target, work / top / path);
  }
  write_tree(work, spec.outside);
  std::error_code error;
  // zip adds to an archive that already exists, so old entries would survive in the new package.
  fs::remove(archive, error);
  std::vector<std::string> args = {"-q", "-r", "-X"};
  args.insert(args.end(), spec.zip_options.begin(), spec.zip_options.end());
  // zip runs inside `work` so that entry names start at the top folder; a relative archive path
  // would be resolved against that folder too.
  args.push_back(fs::absolute(archive).string());
  args.push_back(top);
  for (const auto& [path, content] : spec.outside) args.push_back(path);
  return run_program(LRK_ZIP, args, work) == 0;
}

int rename_entry(std::string& zip, std::string_view from, std::string_view to) {
  // The name's length is stored in the headers and later offsets depend on it, so a different
  // length is refused with 0 and the archive stays as it was.
  if (from.size() != to.size()) return 0;
  int count = 0;
  for (std::size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1)) {
    zip.replace(at, to.size(), to);
    ++count;
  }
  return count;
}

bool set_declared_size(std::string& zip, std::string_view name, std::uint32_t size) {
  const std::size_t at = central_header(zip, name);
  if (at == std::string::npos) return false;
  // Offset 24 holds the uncompressed size, low byte first: 1000 (0x3e8) becomes e8 03 00 00. The
  // local header and the data keep the real size, so the two records then disagree.
  for (std::size_t i = 0; i < 4; ++i) zip[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return true;
}

bool set_host(std::string& zip, std::string_view name, std::uint8_t host) {
  const std::size_t at = central_header(zip, name);
  if (at == std::string::npos) return false;
  // Byte 5 is the upper half of the "version made by" field and names the host system, 3 being
  // Unix; it decides how the external attributes are to be read.
  zip[at + 5] = static_cast<char>(host);
  return true;
}

bool set_unix_mode(std::string& zip, std::string_view name, std::uint16_t mode) {
  const std::size_t at = central_header(zip, name);
  if (at == std::string::npos) return false;
  // The external attributes start at offset 38, so their upper half is bytes 40 and 41. A symbolic
  // link's mode 0120777 is 0xa1ff and is stored as ff a1.
  zip[at + 40] = static_cast<char>(mode & 0xff);
  zip[at + 41] = static_cast<char>(mode >> 8);
  return true;
}

std::string read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace lrk::testing
