// The sample game's packages and the game profile they match. Every content comes from a fixed
// seed or text, so the profile's digests stay valid from one run to the next.
#include "lrk/nupgen/sample_game.hpp"

#include <fmt/format.h>

#include <map>
#include <system_error>
#include <utility>

#include "lrk/base/io_error.hpp"
#include "lrk/base/json.hpp"
#include "lrk/base/sha256.hpp"
#include "lrk/base/text.hpp"

namespace lrk::nupgen {
namespace {

// Builds the packages of a small game and, from the same builders, the profile that describes its
// supported release. write_sample_game saves the package sets as files; sample_game_profile never
// reads those files but builds the packages again and digests their contents in memory. The two
// agree because both go through sample_game_base and sample_game_update with fixed seeds, so a
// change to a seed, size or text changes the profile too. The profile takes its modules from the
// update and its romfs from the base with the update laid over it.
constexpr std::uint64_t update_title_bit = 0x800;

std::string random_bytes(std::uint64_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  semi_random(seed)(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  return bytes;
}

// An executable module: the 96-byte header (magic "NSO0", the build id at 64..95), then a body.
std::string module_bytes(std::uint64_t seed, std::size_t body_size) {
  std::string bytes(96, '\0');
  bytes.replace(0, 4, "NSO0");
  // The build id has a stream of its own, derived from the module's seed. build_id_meta repeats
  // this expression and must change with it.
  const std::string id = random_bytes(seed ^ 0xB1D, 32);
  bytes.replace(64, 32, id);
  return bytes + random_bytes(seed, body_size);
}

// Content::of keeps the bytes in the spec. The profile relies on that, since it digests
// content.bytes and would see nothing of a generated content.
FileSpec file(std::string name, std::string bytes, Compression compression = Compression::Stored) {
  return {std::move(name), Content::of(bytes), compression, 3};
}

// The five ExeFS files of one release; `seed` tells releases apart.
FolderSpec exefs(std::uint64_t seed) {
  // The files use seed to seed + 4, so the starting seeds of releases must lie at least five
  // apart; those used here are 1000, 2000, 3000, 9000 and 9100.
  FolderSpec folder;
  folder.files.push_back(file("main", module_bytes(seed, 192u << 10)));
  folder.files.push_back(file("rtld", module_bytes(seed + 1, 16u << 10)));
  folder.files.push_back(file("sdk", module_bytes(seed + 2, 96u << 10), Compression::Zstd));
  folder.files.push_back(file("subsdk0", module_bytes(seed + 3, 32u << 10), Compression::Zstd));
  folder.files.push_back(file("main.npdm", "META" + random_bytes(seed + 4, 1020)));
  return folder;
}

// Pass the seed given to exefs, so that tag 7 equals the build id in the header of main. The two
// entries simply follow one another.
std::string build_id_meta(std::uint64_t seed) {
  return meta_entry(7, random_bytes(seed ^ 0xB1D, 32)) + meta_entry(4, "Larkspur Sample Game");
}

FolderSpec folder(std::string name, std::vector<FileSpec> files,
                  std::vector<FolderSpec> folders = {}) {
  return {std::move(name), std::move(files), std::move(folders)};
}

FolderSpec base_romfs() {
  FolderSpec levels = folder("levels", {});
  for (int i = 1; i <= 4; ++i) {
    // Names run from level01.bin to level04.bin with seeds 101 to 104; the update's level05.bin
    // goes on with 105.
    levels.files.push_back(file(fmt::format("level{:02}.bin", i),
                                random_bytes(100 + static_cast<std::uint64_t>(i), 16u << 10),
                                Compression::Zstd));
  }
  return folder(
      "romfs",
      // "data.idx" beside the folder "data" and "Zebra.txt" beside lower-case names: the
      // inventory orders paths by their bytes.
      {file("Zebra.txt", "A file whose name sorts before every lower-case one.\n"),
       file("data.idx", random_bytes(90, 512))},
      {folder("data", {file("config.ini", "[game]\ndifficulty = normal\nlanguage = en\n")},
              {levels}),
       folder("text", {},
              {folder("en", {file("strings.txt", "Start\nContinue\nOptions\nQuit\n")}),
               folder("it", {file("strings.txt", "Inizia\nContinua\nOpzioni\nEsci\n")})}),
       folder("sound", {},
              {folder("bgm", {file("title.bin", random_bytes(200, 64u << 10), Compression::Zstd)}),
               folder("se", {file("empty.bin", "")})}),
       folder("movie", {file("intro.bin", random_bytes(300, 256u << 10), Compression::Zstd)})});
}

// The supported update replaces two files of the base and adds a level.
FolderSpec update_romfs() {
  // Against the base, data/config.ini and text/en/strings.txt share a path and replace it, while
  // data/levels/level05.bin is new. Paths must match exactly for a replacement to count as one.
  return folder(
      "romfs", {},
      {folder("data", {file("config.ini", "[game]\ndifficulty = normal\nlanguage = en\nhud = 1\n")},
              {folder("levels",
                      {file("level05.bin", random_bytes(105, 24u << 10), Compression::Zstd)})}),
       folder("text", {},
              {folder("en", {file("strings.txt", "Start\nContinue\nOptions\nCredits\nQuit\n")})})});
}

FolderSpec older_update_romfs() {
  return folder("romfs", {},
                {folder("data", {file("config.ini", "[game]\ndifficulty = normal\n")})});
}

// Path -> (size, digest) of every file below `spec`, as the inventory names them.
using Inventory = std::map<std::string, std::pair<std::uint64_t, Sha256Digest>>;

// Builds paths with slashes and no leading one, such as data/levels/level01.bin; the top folder's
// own name is left out. A path already present is overwritten, so a second call on the same map
// lays one tree over another.
void collect(const FolderSpec& spec, const std::string& prefix, Inventory& out) {
  for (const FileSpec& f : spec.files) {
    out.insert_or_assign(prefix + f.name, std::pair{f.content.size, sha256(f.content.bytes)});
  }
  for (const FolderSpec& sub : spec.folders) collect(sub, prefix + sub.name + "/", out);
}

// Feeds the low bytes of the value, lowest first, so the digest does not depend on the host. The
// count may be at most 8, the size of the buffer.
void put_le(Sha256& digest, std::uint64_t value, int bytes) {
  std::uint8_t out[8];
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  digest.update(std::span<const std::uint8_t>(out, static_cast<std::size_t>(bytes)));
}

// The digest depends on the exact order and width of these fields, so any change here gives a
// different value for the same files.
std::string inventory_sha256(const Inventory& inventory) {
  Sha256 digest;
  // The text has 24 characters; the explicit length of 25 takes in the zero byte after it, which a
  // plain conversion would drop.
  digest.update(std::string_view("sorel-romfs-inventory-v1\0", 25));
  put_le(digest, inventory.size(), 8);
  // The map yields paths in byte order: Zebra.txt comes before data.idx, and data.idx before
  // data/config.ini, because a dot sorts just below a slash.
  for (const auto& [path, record] : inventory) {
    // The length ahead of the path marks where the path ends and the size begins, so different
    // inventories cannot run together into the same input.
    put_le(digest, path.size(), 4);
    digest.update(path);
    put_le(digest, record.first, 8);
    // Fed as the 32 raw bytes, not as hex text.
    digest.update(record.second);
  }
  return to_hex(digest.finish());
}

// Looks at the folder's direct files, not into subfolders. The pointer refers into spec and is
// valid while that lives unchanged; an unknown name gives null.
const FileSpec* file_named(const FolderSpec& spec, std::string_view name) {
  for (const FileSpec& f : spec.files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The digest is that of the uncompressed content, also for sdk and subsdk0, which are stored as
// zstd. A missing file gives an empty string.
std::string content_sha256(const FolderSpec& spec, std::string_view name) {
  const FileSpec* file = file_named(spec, name);
  return file ? to_hex(sha256(file->content.bytes)) : std::string();
}

}  // namespace

PackageSpec sample_game_base() {
  PackageSpec base;
  base.title_id = sample_game_title_id;
  base.kind = 0;
  base.version = 0;
  base.exefs = exefs(1000);
  base.romfs = base_romfs();
  base.meta = build_id_meta(1000);
  return base;
}

// The supported version gets the contents the profile describes. Any other number gets the older
// set, so two unsupported versions differ in their version field alone.
PackageSpec sample_game_update(std::uint32_t version) {
  const bool supported = version == sample_game_update_version;
  PackageSpec update;
  update.title_id = sample_game_title_id | update_title_bit;
  update.kind = 1;
  update.version = version;
  update.exefs = exefs(supported ? 3000 : 2000);
  update.romfs = supported ? update_romfs() : older_update_romfs();
  update.meta = build_id_meta(supported ? 3000 : 2000);
  return update;
}

// Has exefs and romfs but no meta block, so the build id is recorded just in the module headers.
PackageSpec sample_game_other_title() {
  PackageSpec other;
  other.title_id = sample_game_other_title_id;
  other.kind = 0;
  other.exefs = exefs(9000);
  other.romfs = folder("romfs", {file("readme.txt", "Another game entirely.\n")});
  return other;
}

std::vector<SampleGameFile> sample_game_files() {
  // Starts from the supported update and replaces what identifies it. Without romfs and meta, its
  // root gets exefs as the single child and plan adds no meta blob.
  PackageSpec other_update = sample_game_update(sample_game_update_version);
  other_update.title_id = sample_game_other_title_id | update_title_bit;
  other_update.exefs = exefs(9100);
  other_update.romfs.reset();
  other_update.meta.reset();
  return {
      {"sample-game-base.nup", NupSpec{{sample_game_base()}}},
      {"sample-game-update.nup", NupSpec{{sample_game_update(sample_game_update_version)}}},
      {"sample-game-full.nup",
       NupSpec{{sample_game_base(), sample_game_update(sample_game_update_version)}}},
      {fmt::format("sample-game-update-{}.nup", sample_game_older_version),
       NupSpec{{sample_game_update(sample_game_older_version)}}},
      {"sample-game-other-title.nup", NupSpec{{sample_game_other_title(), other_update}}},
  };
}

std::string sample_game_profile() {
  const PackageSpec base = sample_game_base();
  const PackageSpec update = sample_game_update(sample_game_update_version);
  // The update's ExeFS carries all five files, so its digests are the expected ones.
  const FolderSpec& modules = *update.exefs;
  Inventory romfs;
  // The base must go in first, so that the update's files win. The base has 12 files and the
  // update 3, two of them replacements, which leaves 13 in the inventory.
  collect(*base.romfs, "", romfs);
  collect(*update.romfs, "", romfs);

  json::Writer profile = json::Writer::object();
  profile["title"] = "Larkspur Sample Game";
  // Sixteen upper-case hex digits, with leading zeros kept.
  profile["title_id"] = fmt::format("{:016X}", sample_game_title_id);
  profile["ncm_version"] = sample_game_update_version;
  profile["npdm_sha256"] = content_sha256(modules, "main.npdm");
  profile["display_version"] = nullptr;
  profile["note"] =
      "Profile of the sample game that `nupgen sample-game` writes; made by `nupgen "
      "sample-game-profile`. A release build carries the supported game's profile instead.";
  json::Writer inventory = json::Writer::object();
  inventory["algorithm"] = "sha256-path-size-content-v1";
  inventory["files"] = romfs.size();
  inventory["sha256"] = inventory_sha256(romfs);
  profile["romfs_inventory"] = std::move(inventory);
  json::Writer digests = json::Writer::object();
  // main.npdm is not in this list because its digest is already in npdm_sha256; the size list
  // below does include it.
  for (const char* name : {"main", "rtld", "sdk", "subsdk0"}) {
    digests[name] = content_sha256(modules, name);
  }
  profile["modules"] = std::move(digests);
  json::Writer sizes = json::Writer::object();
  for (const char* name : {"main", "rtld", "sdk", "subsdk0", "main.npdm"}) {
    // These are uncompressed sizes: main has a 96-byte header and 192 KiB of body, so 196704. The
    // lookup is not tested for null, so each name listed must exist in exefs.
    sizes[name] = file_named(modules, name)->content.bytes.size();
  }
  profile["module_sizes"] = std::move(sizes);
  json::Writer functions = json::Writer::array();
  // These entries are fixed values, not derived from the module bytes, so they do not follow when
  // the modules change.
  for (const auto& [module, address, size, label] :
       {std::tuple{"main", 0x1000, 0x40, "check_title"},
        std::tuple{"main", 0x2400, 0x80, "check_version"},
        std::tuple{"sdk", 0x800, 0x20, "check_sdk"}}) {
    functions.push_back(
        json::Writer{{"module", module}, {"address", address}, {"size", size}, {"label", label}});
  }
  profile["validation_functions"] = std::move(functions);
  return profile.dump(2) + "\n";
}

// Returns the paths in the order of sample_game_files. The first failure ends the run, and files
// finished before it stay in the folder.
Result<std::vector<std::filesystem::path>> write_sample_game(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return fail(
        fmt::format("cannot create {}: {}", path_text(folder), io_error_text(error)));
  }
  std::vector<std::filesystem::path> written;
  for (const SampleGameFile& sample : sample_game_files()) {
    const std::filesystem::path path = folder / sample.name;
    // write_nup plans and writes one file at a time, so just one layout is held at once.
    if (auto status = write_nup(sample.spec, path); !status) {
      return fail(std::move(status.error()));
    }
    written.push_back(path);
  }
  return written;
}

}  // namespace lrk::nupgen
