// Writes NUP files for tests, samples and benchmarks: a small description in, a layout with every
// field exposed out, so that a test can break exactly one thing before the file is written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"
#include "lrk/base/sha256.hpp"

namespace lrk::nupgen {

// Fills `out` with the content bytes that start at `offset`. Writers call it with consecutive
// ranges from offset 0; it must give the same bytes every time.
using Generator = std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)>;

// A file's content: bytes held in memory, or `size` bytes from a generator (never held whole).
struct Content {
  std::uint64_t size = 0;
  std::string bytes;
  Generator generate;

  static Content of(std::string_view bytes);
  static Content generated(std::uint64_t size, Generator generate);
};

// Deterministic bytes with the mix of literals and repeats of real game data (about 2:1 with
// Zstandard level 3). Random access: any offset can be asked for.
Generator semi_random(std::uint64_t seed);

enum class Compression : std::uint8_t { Stored = 0, Zstd = 1 };

struct FileSpec {
  std::string name;
  Content content;
  Compression compression = Compression::Stored;
  int zstd_level = 3;
};

// A folder; its listing holds its files first, then its subfolders, each in the order given.
struct FolderSpec {
  std::string name;
  std::vector<FileSpec> files;
  std::vector<FolderSpec> folders;
};

// One package. Its root folder (no name) lists the folders "exefs" and "romfs" when present.
struct PackageSpec {
  std::uint64_t title_id = 0;
  std::uint8_t kind = 0;
  std::uint32_t version = 0;
  std::uint8_t self_contained = 0;
  std::optional<FolderSpec> exefs;
  std::optional<FolderSpec> romfs;
  std::optional<std::string> meta;  // the meta block's bytes (see meta_entry)
};

// One meta entry: 2-byte tag, 2 unread bytes, 4-byte length, value. `declared_length` replaces
// the length field (to make an entry claim more bytes than it has).
std::string meta_entry(std::uint16_t tag, std::string_view value,
                       std::optional<std::uint32_t> declared_length = {});

struct NupSpec {
  std::vector<PackageSpec> packages;
  std::uint16_t header_size = 128;
  std::uint64_t alignment = 16;  // of every blob (meta blocks and contents)
};

// The records as they are written; plan() fills them, pack() recomputes the derived ones.
struct Superblock {
  std::array<std::uint8_t, 3> magic{'N', 'U', 'P'};
  std::uint8_t version = 1;
  std::uint16_t header_size = 128;
  std::uint16_t unread_6 = 0;
  std::uint64_t header_size_again = 128;
  std::uint64_t toc_size = 0;
  Sha256Digest toc_sha256{};
  std::uint64_t blob_offset = 0;
  std::uint64_t total_size = 0;
  std::uint32_t package_count = 0;
  std::uint32_t feature_flags = 0;
};

struct TocHeader {
  std::uint32_t magic = 0x01434F54;
  std::uint32_t package_count = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t file_count = 0;
  std::uint64_t names_offset = 0;
  std::uint64_t names_size = 0;
};

inline constexpr std::uint32_t no_folder = 0xFFFFFFFF;

struct PackageRecord {
  std::uint64_t title_id = 0;
  std::uint32_t root_folder = 0;
  std::uint32_t exefs_folder = no_folder;
  std::uint32_t romfs_folder = no_folder;
  std::uint32_t version = 0;
  std::uint8_t kind = 0;
  std::uint8_t self_contained = 0;
  std::uint64_t meta_offset = 0;
  std::uint32_t meta_size = 0;
};

struct FolderRecord {
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct FileRecord {
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::uint64_t size = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t stored_size = 0;
  Sha256Digest sha256{};
  std::uint8_t compression = 0;
};

// Bytes in the blob area: a package's meta block or a file's stored content.
struct Blob {
  enum class Owner { Package, File };
  Owner owner = Owner::File;
  std::uint32_t index = 0;   // of the package or file record pack() points at this blob
  std::uint64_t offset = 0;  // set by pack()
  std::uint64_t size = 0;    // stored bytes
  std::string bytes;         // the stored bytes, unless generated
  // Generated contents are produced (and compressed) again while writing.
  Content content;
  Compression compression = Compression::Stored;
  int zstd_level = 3;
};

struct Patch {
  std::uint64_t offset = 0;
  std::string bytes;
};

enum class TocDigest {
  AfterPatches,   // SHA-256 of the toc_size bytes at header_size as finally written
  BeforePatches,  // of the TOC as laid out, so that a patch inside it breaks the digest
  AsSet,          // superblock.toc_sha256 as it stands
};

struct Layout {
  Superblock superblock;
  TocHeader toc_header;
  std::vector<PackageRecord> packages;
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
  std::vector<std::uint32_t> listing;
  std::string names;
  std::uint64_t toc_padding = 0;  // zero bytes appended to the TOC after the names area
  std::uint64_t alignment = 16;
  std::vector<Blob> blobs;
  std::uint64_t file_length = 0;  // the written file's length (patches may extend it)
  std::vector<Patch> patches;
  TocDigest toc_digest = TocDigest::AfterPatches;

  // Recomputes counts, the names area's place, the TOC size, the blob area, blob offsets (and
  // the record fields that point at blobs), the total size and file_length. Overrides of those
  // fields belong after the last pack().
  void pack();

  // The listing node number of a file (folder count + file index).
  std::uint32_t file_node(std::uint32_t file_index) const;
  // Appends a name to the names area; returns its offset. Call pack() afterwards.
  std::uint32_t add_name(std::string_view name);
  // Gives a folder a new listing, appended to the listing area. Call pack() afterwards.
  void set_listing(std::uint32_t folder, std::span<const std::uint32_t> nodes);
  // The bytes of the TOC as laid out (without the digest, which lives in the superblock).
  std::string toc_bytes() const;
};

// Lays out a description: assigns folder and file indices in order (each package: root, then the
// ExeFS tree, then the RomFS tree, depth first), computes sizes, digests and compressed bytes,
// then pack()s. Generated contents are read once here to measure them.
Layout plan(const NupSpec& spec);

// The whole file in memory (for small fixtures).
std::string to_bytes(const Layout& layout);

// Writes the file to "<path>.part" and renames it over `path`; contents are streamed, so a
// generated content of any size needs only a constant amount of memory.
[[nodiscard]] Status write_nup(const Layout& layout, const std::filesystem::path& path);
[[nodiscard]] Status write_nup(const NupSpec& spec, const std::filesystem::path& path);

// Compresses bytes into one Zstandard frame (content size and checksum recorded).
std::string zstd_frame(std::string_view bytes, int level = 3);

}  // namespace lrk::nupgen
