// NUP superblock and table-of-contents checks, package records, listings and file records.
#include "lrk/nup/container.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "file_read.hpp"
#include "le.hpp"
#include "lrk/base/text.hpp"

namespace lrk::nup {

namespace {

using detail::u16;
using detail::u32;
using detail::u64;
using detail::u8;

// Both the least file length open_nup accepts and the least header_size, since every fixed field
// is read from these first 128 bytes.
constexpr std::uint64_t superblock_size = 128;
constexpr std::uint64_t max_toc_size = 268435456;
constexpr std::uint64_t max_meta_size = 16777216;
constexpr std::uint32_t toc_magic = 0x01434F54;  // "TOC" 0x01
// Marks an absent exefs or romfs folder; as a root folder it makes the package damaged.
constexpr std::uint32_t no_folder = 0xFFFFFFFF;
constexpr std::uint64_t toc_header_size = 48;
constexpr std::uint64_t package_record_size = 64;
constexpr std::uint64_t folder_record_size = 24;
constexpr std::uint64_t file_record_size = 80;
constexpr std::uint64_t blob_alignment = 16;
constexpr std::uint8_t max_kind = 4;

std::unexpected<NupError> damaged(std::string text) {
  return std::unexpected(NupError::damaged(std::move(text)));
}
std::unexpected<NupError> unsupported() { return std::unexpected(NupError::unsupported()); }

const char* const missing_folder_text = "package refers to a folder that does not exist";

// 48 + 64P + 24F + 80N, or nothing when it does not fit in 64 bits.
bool tables_end(std::uint64_t packages, std::uint64_t folders, std::uint64_t files,
                std::uint64_t* end, std::uint64_t* folders_at, std::uint64_t* files_at) {
  // With 1 package, 2 folders and 3 files, folders_at is 48 + 64 = 112, files_at is 112 + 48 = 160
  // and end is 160 + 240 = 400. The outputs are filled in as the sum advances, so after a false
  // return some may already be set and none should be used.
  std::uint64_t package_bytes = 0;
  std::uint64_t folder_bytes = 0;
  std::uint64_t file_bytes = 0;
  std::uint64_t at = 0;
  if (__builtin_mul_overflow(packages, package_record_size, &package_bytes)) return false;
  if (__builtin_mul_overflow(folders, folder_record_size, &folder_bytes)) return false;
  if (__builtin_mul_overflow(files, file_record_size, &file_bytes)) return false;
  if (__builtin_add_overflow(toc_header_size, package_bytes, &at)) return false;
  *folders_at = at;
  if (__builtin_add_overflow(at, folder_bytes, &at)) return false;
  *files_at = at;
  if (__builtin_add_overflow(at, file_bytes, &at)) return false;
  *end = at;
  return true;
}

// Unlike the tables, the meta block is read from the file itself, at an absolute offset, so
// file.file must be set before this is called.
NupResult<PackageMeta> read_meta(const NupFile& file, std::uint64_t offset, std::uint32_t size) {
  std::uint64_t end = 0;
  // The sum is formed first, so end is valid by the time it is compared. The size cap also bounds
  // the allocation below to 16 MiB.
  if (__builtin_add_overflow(offset, std::uint64_t{size}, &end) || size > max_meta_size ||
      end > file.file_len) {
    return damaged("meta block out of bounds");
  }
  std::vector<std::uint8_t> block(size);
  {
    // The lock lasts only for the read; parsing works on the private copy.
    auto handle = file.file->lock();
    auto read = detail::read_exact(*handle, offset, block);
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return parse_package_meta(block);
}

// The index is not checked here: open_nup calls this only after proving that the whole package
// table lies inside the TOC. Record 2, for instance, starts at 48 + 64 * 2 = 176.
NupResult<NupPackage> read_package(const NupFile& file, std::uint32_t index) {
  const std::span<const std::uint8_t> toc(file.toc);
  const std::uint64_t at = toc_header_size + package_record_size * index;
  const std::span<const std::uint8_t> record = toc.subspan(at, package_record_size);

  NupPackage package;
  package.index = index;
  package.title_id = u64(record, 0);
  package.root_folder = u32(record, 8);
  const std::uint32_t exefs = u32(record, 12);
  const std::uint32_t romfs = u32(record, 16);
  package.version = u32(record, 20);
  package.kind = u8(record, 24);
  package.self_contained = u8(record, 25);
  const std::uint64_t meta_offset = u64(record, 32);
  const std::uint32_t meta_size = u32(record, 40);

  // The TOC size cap keeps folder_count far below this marker, so the range check would reject it
  // too; testing it first gives a missing root its own message.
  if (package.root_folder == no_folder) return damaged("package without root");
  if (package.root_folder >= file.folder_count) return damaged(missing_folder_text);
  if (package.self_contained > 1) return unsupported();
  // A zero offset or a zero size means there is no meta block, and package.meta keeps its
  // defaults.
  if (meta_offset != 0 && meta_size != 0) {
    auto meta = read_meta(file, meta_offset, meta_size);
    if (!meta) return std::unexpected(std::move(meta.error()));
    package.meta = std::move(*meta);
  }
  for (const std::uint32_t folder : {exefs, romfs}) {
    if (folder != no_folder && folder >= file.folder_count) return damaged(missing_folder_text);
  }
  // Left unset when absent, which makes package_build_id fall back to the id from the meta block.
  if (exefs != no_folder) package.exefs_folder = exefs;
  if (romfs != no_folder) package.romfs_folder = romfs;
  // Tested last, so a record that is both damaged and of an unknown kind is reported as damaged.
  if (package.kind > max_kind) return unsupported();
  return package;
}

}  // namespace

std::string nup_error_text(const NupError& error) {
  switch (error.kind) {
    case NupError::Kind::Io:
      return error.text;
    case NupError::Kind::NotNup:
      return "not a NUP package (wrong header)";
    case NupError::Kind::Unsupported:
      return "this NUP uses a format version or features this reader does not know";
    case NupError::Kind::Damaged:
      return fmt::format("the NUP is damaged or incomplete: {}", error.text);
    case NupError::Kind::Zstd:
      return fmt::format("zstd: {}", error.text);
  }
  // The switch has no default; only a value outside the listed kinds gets here.
  return error.text;
}

// Walks records made of an 8-byte header (tag at 0, payload length at 4) and the payload, with no
// padding between them. It cannot fail: a record that is cut short ends the walk, and what was
// found before it is kept.
PackageMeta parse_package_meta(std::span<const std::uint8_t> block) {
  constexpr std::uint16_t build_id_tag = 7;
  constexpr std::uint32_t build_id_size = 32;
  PackageMeta meta;
  std::uint64_t at = 0;
  // at never passes block.size(), because of the length check below, so the subtraction cannot
  // wrap.
  while (block.size() - at >= 8) {
    const std::uint16_t tag = u16(block, at);
    const std::uint32_t length = u32(block, at + 4);
    // In a 48-byte block a first record may hold up to 40 payload bytes; a length of 41 stops the
    // walk.
    if (length > block.size() - at - 8) break;
    // Tags 1, 3, 4, 5, 6 and 8 are parsed over and not kept: nothing reads them.
    if (tag == build_id_tag && length == build_id_size) {
      meta.build_id = to_hex(block.subspan(at + 8, build_id_size));
    }
    // Widened before adding, so a length near 2^32 cannot wrap and move the walk backwards.
    at += 8 + std::uint64_t{length};
  }
  return meta;
}

NupResult<NupFile> open_nup(const std::filesystem::path& path) {
  auto opened = os::ReadFile::open(path);
  if (!opened) return std::unexpected(detail::io_failure(opened.error()));
  return open_nup(std::move(*opened), path);
}

// Checks run from the superblock outwards: its own fields, the TOC bounds, the TOC hash, the table
// bounds, then each package. Each stage relies on the ones before it, so their order matters.
NupResult<NupFile> open_nup(os::ReadFile source, const std::filesystem::path& path) {
  const auto length = source.size();
  if (!length) return std::unexpected(detail::io_failure(length.error()));
  if (*length < superblock_size) return std::unexpected(NupError::not_nup());

  std::array<std::uint8_t, superblock_size> superblock{};
  if (auto read = detail::read_exact(source, 0, superblock); !read) {
    return std::unexpected(std::move(read.error()));
  }
  const std::span<const std::uint8_t> sb(superblock);
  if (std::memcmp(superblock.data(), "NUP", 3) != 0) return std::unexpected(NupError::not_nup());
  if (superblock[3] != 1) return unsupported();
  // The header size is stored twice, as 16 bits at 4 and 64 bits at 8, and both must agree. It may
  // exceed 128, which is why the TOC is read from header_size.
  const std::uint64_t header_size = u16(sb, 4);
  if (header_size < superblock_size || u64(sb, 8) != header_size) {
    return damaged("bad superblock");
  }
  if (u32(sb, 76) != 0) return unsupported();
  const std::uint64_t total_size = u64(sb, 64);
  // Equality is required, so a truncated file and one with trailing bytes are both refused.
  if (total_size != *length) {
    return damaged(
        fmt::format("size mismatch: header says {} bytes, file has {}", total_size, *length));
  }
  const std::uint64_t toc_size = u64(sb, 16);
  const std::uint64_t blob_offset = u64(sb, 56);
  std::uint64_t toc_end = 0;
  // The blob area must start at or after the TOC's end, on a multiple of 16. With a 128-byte
  // header and a 400-byte TOC the end is 528, so 528 is accepted, while 520 overlaps and 536 is
  // misaligned.
  const bool toc_end_overflows = __builtin_add_overflow(header_size, toc_size, &toc_end);
  if (blob_offset > *length || toc_end_overflows || blob_offset < toc_end ||
      toc_size > max_toc_size || blob_offset % blob_alignment != 0) {
    return damaged("bad TOC or blob bounds");
  }
  const std::uint32_t package_count = u32(sb, 72);
  if (package_count == 0) return damaged("no packages");

  NupFile file;
  file.path = path;
  file.file_len = *length;
  // Covers just the first 128 bytes, even when header_size is larger; nup_identity reports this
  // digest.
  file.header_sha256 = sha256(sb);
  // toc_size is at most 256 MiB and lies inside the file (checked above).
  file.toc.resize(toc_size);
  if (auto read = detail::read_exact(source, header_size, file.toc); !read) {
    return std::unexpected(std::move(read.error()));
  }
  file.toc_sha256 = sha256(file.toc);
  // The expected digest sits at bytes 24 to 55 of the superblock. It is compared before any TOC
  // field is interpreted.
  if (!std::equal(file.toc_sha256.begin(), file.toc_sha256.end(), superblock.begin() + 24)) {
    return damaged("TOC SHA-256 mismatch");
  }
  const std::span<const std::uint8_t> toc(file.toc);
  if (toc.size() < toc_header_size || u32(toc, 0) != toc_magic) return damaged("bad TOC header");
  if (u32(toc, 4) != package_count) return damaged("package count mismatch");
  file.folder_count = u64(toc, 8);
  file.file_count = u64(toc, 16);
  file.names_offset = u64(toc, 24);
  file.names_size = u64(toc, 32);
  std::uint64_t files_end = 0;
  // The offsets it yields count from the start of the TOC, not of the file.
  if (!tables_end(package_count, file.folder_count, file.file_count, &files_end,
                  &file.folders_offset, &file.files_offset)) {
    return damaged("TOC counts overflow");
  }
  // The listing, an array of 32-bit node numbers, starts where the file table ends. Its extent is
  // checked for each folder in list_folder.
  file.listing_offset = files_end;
  std::uint64_t names_end = 0;
  if (files_end > toc.size() ||
      __builtin_add_overflow(file.names_offset, file.names_size, &names_end) ||
      names_end > toc.size()) {
    return damaged("TOC tables out of bounds");
  }

  // The source is moved only now, after the last direct read from it, and before the loop, because
  // read_package may read meta blocks through file.file.
  file.file = std::make_unique<Guarded<os::ReadFile>>(std::move(source));
  // Package records were just shown to fit in the TOC, so this count is bounded by its size.
  file.packages.reserve(package_count);
  for (std::uint32_t i = 0; i < package_count; ++i) {
    auto package = read_package(file, i);
    // One bad package fails the whole open.
    if (!package) return std::unexpected(std::move(package.error()));
    file.packages.push_back(std::move(*package));
  }
  return file;
}

NupResult<std::string> read_name(const NupFile& file, std::uint32_t name_offset,
                                 std::uint32_t name_length) {
  // Widened to 64 bits so that two large 32-bit values cannot wrap past the check. Together with
  // the names bounds checked in open_nup, this keeps the pointer below inside the TOC.
  if (std::uint64_t{name_offset} + name_length > file.names_size) {
    return damaged("a name is out of bounds");
  }
  const auto* start = file.toc.data() + file.names_offset + name_offset;
  const std::string_view raw(reinterpret_cast<const char*>(start), name_length);
  // Names are nearly always ASCII, which decodes to itself; a walk decodes every one of them.
  const bool ascii = std::all_of(raw.begin(), raw.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(raw) : lossy_utf8(raw);
}

NupResult<std::vector<ListingNode>> list_folder(const NupFile& file, std::uint64_t folder) {
  // Callers pass indices below folder_count; one that is not would read outside the folder table.
  if (folder >= file.folder_count) return damaged("folder refers to a missing node");
  const std::span<const std::uint8_t> toc(file.toc);
  const std::uint64_t record = file.folders_offset + folder_record_size * folder;
  // Both values count listing slots of 4 bytes: first = 5 and count = 2 select the slots at bytes
  // 20 and 24 of the listing.
  const std::uint32_t first = u32(toc, record + 8);
  const std::uint32_t count = u32(toc, record + 12);
  // first + count < 2^33, so none of this can overflow.
  if (file.listing_offset + 4 * (std::uint64_t{first} + count) > toc.size()) {
    return damaged("folder listing out of bounds");
  }
  std::vector<ListingNode> nodes;
  // Reserved after the bounds check, so count cannot ask for more nodes than the TOC has room for.
  nodes.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t at = file.listing_offset + 4 * (first + k);
    if (at + 4 > toc.size()) return damaged("folder listing out of bounds");
    const std::uint32_t node = u32(toc, at);
    // Folders and files share one numbering, folders first. With 3 folders and 5 files, node 2 is
    // folder 2, node 3 is file 0, node 7 is file 4 and node 8 is damage.
    if (node < file.folder_count) {
      nodes.push_back({ListingNode::Kind::Folder, node});
    } else if (node - file.folder_count < file.file_count) {
      nodes.push_back(
          {ListingNode::Kind::File, static_cast<std::uint32_t>(node - file.folder_count)});
    } else {
      return damaged("folder refers to a missing node");
    }
  }
  return nodes;
}

// Works from the TOC alone: it checks that the record is consistent, while the content's hash is
// compared only when the content is read in full.
NupResult<NupEntry> read_entry(const NupFile& file, std::uint64_t index) {
  if (index >= file.file_count) return damaged("file index out of bounds");
  const std::span<const std::uint8_t> record = std::span<const std::uint8_t>(file.toc).subspan(
      file.files_offset + file_record_size * index, file_record_size);
  auto name = read_name(file, u32(record, 0), u32(record, 4));
  if (!name) return std::unexpected(std::move(name.error()));
  NupEntry entry;
  entry.name = std::move(*name);
  entry.size = u64(record, 8);
  entry.offset = u64(record, 16);
  entry.stored_size = u64(record, 24);
  std::copy_n(record.begin() + 32, entry.sha256.size(), entry.sha256.begin());
  entry.compression = u8(record, 64);
  // 0 means stored as is and 1 means Zstandard; pump_content chooses its reader by this value.
  if (entry.compression > 1) return unsupported();
  std::uint64_t end = 0;
  // An entry without stored bytes may carry any offset, since nothing is read from it.
  if (entry.stored_size != 0 &&
      (__builtin_add_overflow(entry.offset, entry.stored_size, &end) || end > file.file_len)) {
    return damaged(fmt::format("{} points outside the file", entry.name));
  }
  // For a compressed entry the two sizes may differ; there check_content compares the size with
  // what was actually decoded.
  if (entry.compression == 0 && entry.size != entry.stored_size) {
    return damaged(fmt::format("{}: raw size mismatch", entry.name));
  }
  return entry;
}

}  // namespace lrk::nup
