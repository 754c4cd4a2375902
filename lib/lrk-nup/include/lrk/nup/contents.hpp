// Reading an opened NUP: folder walks, file lookups, content reads, build ids and identity.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/nup/container.hpp"

namespace lrk::nup {

// One file found by a walk: its path relative to the start folder ("a/b/name") and its record.
struct WalkEntry {
  std::string path;
  NupEntry entry;
  friend bool operator==(const WalkEntry&, const WalkEntry&) = default;
};

// The identity of a package file: equal superblock, TOC and length mean the same packages.
struct NupIdentity {
  std::string header;  // 64 lower-case hex digits of header_sha256
  std::string toc;     // the same of toc_sha256
  std::uint64_t size = 0;
  friend bool operator==(const NupIdentity&, const NupIdentity&) = default;
};

// Limits on what one walk builds, so that a crafted folder tree (long names reused down deep
// chains, many files) cannot make it allocate without bound: one path (folder prefixes
// included) is Damaged "folder path too long" past the first limit; all paths and file names of
// one walk together are Damaged "folder paths too large" past the second. Real trees stay far
// below both.
inline constexpr std::size_t max_walk_path_bytes = 32768;
inline constexpr std::uint64_t max_walk_path_total_bytes = 256ull << 20;

// The largest content read_entry_content returns whole.
inline constexpr std::uint64_t max_whole_content = 512ull << 20;

// Every file below `folder` (depth at most 64), the files of a folder in listing order, then its
// subfolders, last-listed first. Uses only the TOC.
[[nodiscard]] NupResult<std::vector<WalkEntry>> walk_folder(const NupFile& file,
                                                            std::uint64_t folder);

// The first file directly in `folder` whose name equals `name` byte for byte; none when absent.
// Every record before the match is decoded and its error passes through.
[[nodiscard]] NupResult<std::optional<NupEntry>> find_in_folder(const NupFile& file,
                                                                std::uint64_t folder,
                                                                std::string_view name);

// The whole content of an entry (at most 512 MiB), its size and SHA-256 checked. Memory grows with
// the bytes that actually arrive, never ahead of them on the record's word. Holds the file's lock
// for the read (and decompression); errors: Damaged, Zstd (decoder cannot start), Io.
[[nodiscard]] NupResult<std::vector<std::uint8_t>> read_entry_content(const NupFile& file,
                                                                      const NupEntry& entry);

// Receives consecutive pieces of a content, in order, one call at a time, possibly on a thread of
// the reader's own. The pieces are not yet checked: only the result of the read says whether the
// size and digest held.
using ContentSink = std::function<void(std::span<const std::uint8_t>)>;

// The streaming face of read_entry_content: the same reads and checks in the same order, without
// the 512 MiB limit, handing the content to `sink` instead of keeping it. Memory does not depend
// on the entry's size. An exception thrown by `sink` ends the read and is rethrown here.
[[nodiscard]] NupResult<void> stream_entry_content(const NupFile& file, const NupEntry& entry,
                                                   const ContentSink& sink);

// Reads an entry and checks its size and digest, keeping nothing.
[[nodiscard]] NupResult<void> verify_entry_content(const NupFile& file, const NupEntry& entry);

// verify_entry_content for an entry whose recorded digest stands for a content known to be
// `expected_size` bytes long: never more than that plus one byte is decoded, whatever size the
// record promises. A content found longer than `expected_size` under a record that promises more
// is Damaged "<name>: SHA-256 mismatch" (it cannot be what its digest stands for); otherwise the
// outcome is verify_entry_content's.
[[nodiscard]] NupResult<void> verify_entry_content_within(const NupFile& file,
                                                          const NupEntry& entry,
                                                          std::uint64_t expected_size);

// The first min(n, size) content bytes, unchecked; nothing is read when that is 0.
[[nodiscard]] NupResult<std::vector<std::uint8_t>> read_entry_prefix(const NupFile& file,
                                                                     const NupEntry& entry,
                                                                     std::uint64_t n);

// The build id of a package: from the header of its ExeFS "main" (64 or 40 hex digits), else
// from its meta block, else none.
[[nodiscard]] NupResult<std::optional<std::string>> package_build_id(const NupFile& file,
                                                                     const NupPackage& package);

// The identity of an opened file; reads nothing.
NupIdentity nup_identity(const NupFile& file);

}  // namespace lrk::nup
