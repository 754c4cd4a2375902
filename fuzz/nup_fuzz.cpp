// The NUP reader: open a package held in memory, walk every package's folders, list every
// folder, read every file record and its content (stored and Zstandard), the build ids and the
// identity.
//
// The superblock carries the SHA-256 of the table of contents, so almost every change a fuzzer
// makes to the table would stop at "TOC SHA-256 mismatch". For inputs whose unread superblock
// byte 7 is even the target writes the right digest in before opening, so that changed tables
// reach the readers behind the check; odd ones keep the digest as given.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lrk/base/sha256.hpp"
#include "lrk/fuzzing/input.hpp"
#include "lrk/nup/nup.hpp"

namespace {

using namespace lrk;
using namespace lrk::nup;

// Only contents up to this size are decoded whole. A small Zstandard frame can declare and
// produce hundreds of MiB; that costs time and memory, not safety, and is bounded elsewhere.
// Stored contents are bounded by the input itself and are always read.
constexpr std::uint64_t max_decoded = 1 << 20;
// Folder and file records are visited up to this many by index (walks visit what they list).
constexpr std::uint64_t max_records = 512;

std::uint64_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

void repair_toc_digest(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 128 || bytes[7] % 2 != 0) return;
  const std::uint64_t header = le(bytes, 4, 2);
  const std::uint64_t toc = le(bytes, 16, 8);
  if (header > bytes.size() || toc > bytes.size() - header) return;
  const Sha256Digest digest =
      sha256(std::span<const std::uint8_t>(bytes.data() + header, static_cast<std::size_t>(toc)));
  std::memcpy(bytes.data() + 24, digest.data(), digest.size());
}

void read_contents(const NupFile& file, const NupEntry& entry) {
  (void)read_entry_prefix(file, entry, 96);
  if (entry.compression != 0 && entry.size > max_decoded) return;
  (void)verify_entry_content(file, entry);
  if (auto content = read_entry_content(file, entry)) {
    fuzzing::require(content->size() == entry.size, "a content read whole has its size");
  }
}

void walk(const NupFile& file, std::optional<std::uint32_t> folder) {
  if (!folder) return;
  (void)find_in_folder(file, *folder, "main");
  auto entries = walk_folder(file, *folder);
  if (!entries) return;
  std::size_t read = 0;
  for (const WalkEntry& found : *entries) {
    if (++read > max_records) break;
    read_contents(file, found.entry);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  repair_toc_digest(bytes);
  auto file = open_nup(os::ReadFile::from_bytes(std::move(bytes)), "input.nup");
  if (!file) {
    (void)nup_error_text(file.error());
    return 0;
  }
  (void)nup_identity(*file);
  for (const NupPackage& package : file->packages) {
    (void)package_build_id(*file, package);
    walk(*file, package.root_folder);
    walk(*file, package.exefs_folder);
    walk(*file, package.romfs_folder);
  }
  for (std::uint64_t folder = 0; folder < std::min(file->folder_count, max_records); ++folder) {
    (void)list_folder(*file, folder);
  }
  for (std::uint64_t index = 0; index < std::min(file->file_count, max_records); ++index) {
    if (auto entry = read_entry(*file, index)) read_contents(*file, *entry);
  }
  return 0;
}
