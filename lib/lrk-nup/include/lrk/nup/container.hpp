// The NUP container: opening a package file, its records, folder listings and names.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lrk/base/guarded.hpp"
#include "lrk/base/sha256.hpp"
#include "lrk/os/file.hpp"

namespace lrk::nup {

// Every failure of the NUP reader. Callers branch on `kind`; users see `nup_error_text`.
struct NupError {
  enum class Kind {
    Io,           // an I/O or decoding failure; `text` is its own text
    NotNup,       // not a NUP file
    Unsupported,  // a format version, feature, kind or flag this reader does not know
    Damaged,      // `text` says what is damaged
    Zstd,         // a Zstandard decoder could not start; `text` is the decoder's description
  };
  Kind kind = Kind::Damaged;
  std::string text;  // empty for NotNup and Unsupported

  static NupError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static NupError not_nup() { return {Kind::NotNup, {}}; }
  static NupError unsupported() { return {Kind::Unsupported, {}}; }
  static NupError damaged(std::string text) { return {Kind::Damaged, std::move(text)}; }
  static NupError zstd(std::string text) { return {Kind::Zstd, std::move(text)}; }

  friend bool operator==(const NupError&, const NupError&) = default;
};

template <class T>
using NupResult = std::expected<T, NupError>;

// The display text of an error, e.g. "the NUP is damaged or incomplete: no packages".
std::string nup_error_text(const NupError& error);

// What the reader keeps of a package's meta block. Only the build id is read anywhere, so only
// the build id is kept: the other tags are parsed over and dropped, which keeps the memory of an
// open file bounded by its table of contents even when every package points at a 16 MiB block.
struct PackageMeta {
  std::optional<std::string> build_id;  // tag 7 of 32 bytes, 64 lower-case hex digits
  friend bool operator==(const PackageMeta&, const PackageMeta&) = default;
};

struct NupPackage {
  std::uint32_t index = 0;  // position in the package table
  std::uint64_t title_id = 0;
  std::uint32_t root_folder = 0;
  std::optional<std::uint32_t> exefs_folder;
  std::optional<std::uint32_t> romfs_folder;
  std::uint32_t version = 0;
  std::uint8_t kind = 0;  // 0 base, 1 update, 2 and 3 add-on content, 4 no role
  std::uint8_t self_contained = 0;
  PackageMeta meta;
};

// One file record.
struct NupEntry {
  std::string name;  // UTF-8, invalid bytes replaced by U+FFFD
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // absolute file offset of the stored bytes
  std::uint64_t stored_size = 0;
  Sha256Digest sha256{};         // of the (decompressed) content
  std::uint8_t compression = 0;  // 0 stored, 1 Zstandard
  friend bool operator==(const NupEntry&, const NupEntry&) = default;
};

// One node of a folder listing: a subfolder or a file, by index.
struct ListingNode {
  enum class Kind { Folder, File };
  Kind kind = Kind::File;
  std::uint32_t index = 0;
  friend bool operator==(const ListingNode&, const ListingNode&) = default;
};

// One opened NUP file. Read-only after open_nup; the TOC and packages are read without a lock,
// every read from the file goes through `file`'s lock. Move-only; the handle closes with it.
struct NupFile {
  std::filesystem::path path;
  std::vector<std::uint8_t> toc;
  std::unique_ptr<Guarded<os::ReadFile>> file;
  std::uint64_t file_len = 0;
  Sha256Digest header_sha256{};
  Sha256Digest toc_sha256{};
  std::uint64_t folder_count = 0;
  std::uint64_t file_count = 0;
  std::uint64_t folders_offset = 0;
  std::uint64_t files_offset = 0;
  std::uint64_t listing_offset = 0;
  std::uint64_t names_offset = 0;
  std::uint64_t names_size = 0;
  std::vector<NupPackage> packages;
};

// Opens and validates a NUP file and parses every package record. Blocks on file reads (the TOC,
// at most 256 MiB, and one read per meta block). Errors: any kind but Zstd.
[[nodiscard]] NupResult<NupFile> open_nup(const std::filesystem::path& path);

// The same over an already opened source (ReadFile::from_bytes for a package held in memory);
// `path` is only recorded in the result.
[[nodiscard]] NupResult<NupFile> open_nup(os::ReadFile source, const std::filesystem::path& path);

// The listing of a folder in listing order. An index not below `folder_count` is refused as
// Damaged "folder refers to a missing node" rather than read out of bounds.
[[nodiscard]] NupResult<std::vector<ListingNode>> list_folder(const NupFile& file,
                                                              std::uint64_t folder);

// The record of file `index`.
[[nodiscard]] NupResult<NupEntry> read_entry(const NupFile& file, std::uint64_t index);

// A name from the names area, decoded as lossy UTF-8.
[[nodiscard]] NupResult<std::string> read_name(const NupFile& file, std::uint32_t name_offset,
                                               std::uint32_t name_length);

// Parses one meta block; never fails (parsing stops quietly at the first malformed entry).
PackageMeta parse_package_meta(std::span<const std::uint8_t> block);

}  // namespace lrk::nup
