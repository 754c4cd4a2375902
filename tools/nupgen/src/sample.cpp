// The demo package set: module headers carry build ids, some contents are Zstandard frames.
#include "sample.hpp"

#include <string>
#include <vector>

namespace lrk::nupgen {

namespace {

// Builds two packages in memory, a base game and an update, for the caller to write. Contents come
// from fixed texts and from semi_random with fixed seeds, so each call gives the same specs. The
// seed of a release runs through its modules and its meta block, and both must use the same one
// for the build ids to agree. The large romfs files are given as generators, while the others are
// held as bytes.
std::string generated_bytes(std::uint64_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  semi_random(seed)(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  return bytes;
}

// An executable module: the 96-byte header (magic, build id at 64..95) and a body.
std::string module(std::uint8_t build_id_seed, std::size_t body_size) {
  std::string bytes(96, '\0');
  bytes.replace(0, 4, "NSO0");
  for (std::size_t i = 0; i < 32; ++i) {
    // Must stay the same formula as in build_id_meta. Seed 1 gives 32, 39, 46 and so on, each
    // reduced to one byte.
    bytes[64 + i] = static_cast<char>(build_id_seed * 31 + i * 7 + 1);
  }
  return bytes + generated_bytes(build_id_seed, body_size);
}

// Uses the seeds from seed to seed + 4, so releases need starting seeds at least five apart to
// share no content; the sets here start at 1 and 11.
FolderSpec exefs(std::uint8_t seed) {
  FolderSpec folder;
  folder.files.push_back({"main", Content::of(module(seed, 48 << 10)), Compression::Stored});
  folder.files.push_back({"rtld", Content::of(module(seed + 1, 4 << 10)), Compression::Stored});
  folder.files.push_back({"sdk", Content::of(module(seed + 2, 96 << 10)), Compression::Zstd});
  folder.files.push_back({"subsdk0", Content::of(module(seed + 3, 8 << 10)), Compression::Zstd});
  // The four letters and 1020 bytes make 1024.
  std::string npdm = "META" + generated_bytes(seed + 4, 1020);
  folder.files.push_back({"main.npdm", Content::of(npdm), Compression::Stored});
  return folder;
}

std::string build_id_meta(std::uint8_t seed) {
  std::string id(32, '\0');
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<char>(seed * 31 + i * 7 + 1);
  // Tag 7 carries the build id of main, the module built from the unshifted seed.
  return meta_entry(7, id);
}

}  // namespace

NupSpec sample_base() {
  FolderSpec text{"text",
                  {{"en.txt", Content::of("Larkspur sample text\n"), {}},
                   {"it.txt", Content::of("Testo di esempio di Larkspur\n"), {}}},
                  {}};
  FolderSpec data{
      "data", {{"config.json", Content::of("{\"difficulty\":\"normal\"}\n"), {}}}, {text}};
  FolderSpec movie{"movie",
                   {{"intro.bin", Content::generated(3u << 20, semi_random(7)), Compression::Zstd}},
                   {}};
  FolderSpec sound{"sound",
                   {{"bgm.bin", Content::generated(512u << 10, semi_random(8)), Compression::Zstd},
                    {"empty.bin", Content::of(""), Compression::Stored}},
                   {}};
  PackageSpec base;
  base.title_id = sample_title_id;
  base.kind = 0;
  base.version = 0;
  base.exefs = exefs(1);
  base.romfs = FolderSpec{"romfs", {}, {data, movie, sound}};
  // The same seed as for exefs above, so the id in the meta block equals the one in main's header.
  base.meta = build_id_meta(1);
  return NupSpec{{base}, 128, 16};
}

NupSpec sample_update() {
  FolderSpec data{"data", {{"config.json", Content::of("{\"difficulty\":\"hard\"}\n"), {}}}, {}};
  PackageSpec update;
  // Sets one bit of the base title id, giving 0x0100F2A4C6E80800.
  update.title_id = sample_title_id | 0x800;
  update.kind = 1;
  update.version = sample_update_version;
  update.exefs = exefs(11);
  // Holds just the changed file; the base's other romfs files are not repeated.
  update.romfs = FolderSpec{"romfs", {}, {data}};
  update.meta = build_id_meta(11);
  return NupSpec{{update}, 128, 16};
}

}  // namespace lrk::nupgen
