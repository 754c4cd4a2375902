// Folder walks, lookups, content reads (stored and Zstandard), build ids and identity.
#include "lrk/nup/contents.hpp"

#include <fmt/format.h>
// The frame-header probe (ZSTD_getFrameHeader) sits in the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "content_pipe.hpp"
#include "file_read.hpp"
#include "le.hpp"
#include "lrk/base/text.hpp"

namespace lrk::nup {

namespace {

constexpr std::uint64_t max_walk_depth = 64;
// Large blocks keep system calls rare; decoded chunks stay small enough that the hashing
// thread still finds them in a cache shared with the decoding one.
constexpr std::size_t stored_chunk_bytes = 1u << 20;
constexpr std::size_t decoded_chunk_bytes = 256u << 10;
constexpr std::size_t zstd_input_bytes = 1u << 20;
constexpr std::size_t small_read_bytes = 64u << 10;
// Below this a second thread costs more than it saves.
constexpr std::uint64_t threaded_min_bytes = 4u << 20;
constexpr std::size_t build_id_header_bytes = 96;

std::unexpected<NupError> damaged(std::string text) {
  return std::unexpected(NupError::damaged(std::move(text)));
}

struct ZstdStreamFree {
  void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

// Where the content reader stopped.
struct Pumped {
  std::uint64_t produced = 0;
  bool frame_ended = true;  // Zstandard: the decoder reported the end of its frame
};

// Feeds the next input bytes of a compressed content; never reads past its stored bytes.
class ZstdInput {
 public:
  ZstdInput(const os::ReadFile& file, const NupEntry& entry, std::size_t block)
      : m_file(file),
        m_next(entry.offset),
        m_left(entry.stored_size),
        m_capacity(static_cast<std::size_t>(std::min<std::uint64_t>(entry.stored_size, block))),
        m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(m_capacity)) {
    m_in = {m_buffer.get(), 0, 0};
  }

  // Refills the input once it is used up; false at the end of the stored bytes.
  NupResult<bool> refill() {
    if (m_in.pos < m_in.size) return true;
    if (m_left == 0) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, m_capacity));
    const auto got = m_file.read_at(m_next, {m_buffer.get(), want});
    if (!got) return std::unexpected(detail::io_failure(got.error()));
    // A file cut short after it was opened simply ends the input here.
    m_left = *got < want ? 0 : m_left - want;
    m_next += *got;
    m_in = {m_buffer.get(), *got, 0};
    return *got > 0;
  }

  bool exhausted() const { return m_in.pos == m_in.size && m_left == 0; }
  ZSTD_inBuffer& buffer() { return m_in; }

 private:
  const os::ReadFile& m_file;
  std::uint64_t m_next;
  std::uint64_t m_left;
  std::size_t m_capacity;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  ZSTD_inBuffer m_in{};
};

// Decodes one Zstandard frame from the stored bytes into the pipe until the frame ends or
// `limit` bytes were produced.
NupResult<Pumped> pump_zstd(const os::ReadFile& file, const NupEntry& entry, std::uint64_t limit,
                            detail::ChunkPipe& pipe) {
  // A few decoded bytes (a module header) need only the first block, not a megabyte of input.
  ZstdInput input(file, entry, limit < small_read_bytes ? small_read_bytes : zstd_input_bytes);
  if (auto more = input.refill(); !more) return std::unexpected(std::move(more.error()));
  // The decoder starts once it has a frame header; failing that is the one Zstd error.
  ZSTD_frameHeader header{};
  const std::size_t need = ZSTD_getFrameHeader(&header, input.buffer().src, input.buffer().size);
  if (ZSTD_isError(need)) return std::unexpected(NupError::zstd(ZSTD_getErrorName(need)));
  if (need > 0) {
    // Fewer stored bytes than a frame header takes.
    return std::unexpected(NupError::zstd(ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
  }
  std::unique_ptr<ZSTD_DStream, ZstdStreamFree> stream(ZSTD_createDStream());
  if (!stream) throw std::bad_alloc();

  Pumped pumped;
  pumped.frame_ended = false;
  std::span<std::uint8_t> chunk = pipe.acquire();
  if (chunk.empty()) return pumped;
  ZSTD_outBuffer out{chunk.data(), std::min<std::uint64_t>(chunk.size(), limit), 0};
  for (;;) {
    auto more = input.refill();
    if (!more) return std::unexpected(std::move(more.error()));
    const std::size_t in_before = input.buffer().pos;
    const std::size_t out_before = out.pos;
    const std::size_t hint = ZSTD_decompressStream(stream.get(), &out, &input.buffer());
    if (ZSTD_isError(hint)) return std::unexpected(NupError::io(ZSTD_getErrorName(hint)));
    if (hint == 0) {
      pipe.submit(out.pos);
      pumped.produced += out.pos;
      pumped.frame_ended = true;
      return pumped;
    }
    if (out.pos == out.size) {
      pipe.submit(out.pos);
      pumped.produced += out.pos;
      if (pumped.produced == limit) return pumped;
      chunk = pipe.acquire();
      if (chunk.empty()) return pumped;
      out = {chunk.data(), std::min<std::uint64_t>(chunk.size(), limit - pumped.produced), 0};
      continue;
    }
    if (input.buffer().pos == in_before && out.pos == out_before && input.exhausted()) {
      // The stored bytes end inside the frame.
      return std::unexpected(NupError::io(detail::unexpected_end_text));
    }
  }
}

// Reads the next stored bytes, at most `limit` of them, into the pipe.
NupResult<Pumped> pump_stored(const os::ReadFile& file, const NupEntry& entry, std::uint64_t limit,
                              detail::ChunkPipe& pipe) {
  Pumped pumped;
  std::uint64_t left = std::min(entry.stored_size, limit);
  std::uint64_t at = entry.offset;
  while (left > 0) {
    const std::span<std::uint8_t> chunk = pipe.acquire();
    if (chunk.empty()) break;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left));
    const auto got = file.read_at(at, chunk.first(want));
    if (!got) return std::unexpected(detail::io_failure(got.error()));
    pipe.submit(*got);
    pumped.produced += *got;
    at += *got;
    left -= *got;
    if (*got < want) break;  // the file ends early
  }
  return pumped;
}

// The one content reader behind every face: positions at the entry's bytes under the file's lock,
// reads or decodes at most `limit` bytes and hands them to `consume`. The lock is released
// before the consumer's failure, if any, is rethrown.
NupResult<Pumped> pump_content(const NupFile& file, const NupEntry& entry, std::uint64_t limit,
                               const detail::ChunkPipe::Consumer& consume) {
  if (entry.compression > 1) return std::unexpected(NupError::unsupported());
  const std::uint64_t expected =
      std::min(limit, entry.compression == 0 ? entry.stored_size : entry.size);
  // Decoding and hashing each take about as long, so a large compressed content is hashed on a
  // second thread. A stored one is hashed on the reading thread, chunk by chunk under the lock:
  // handing its chunks to another core costs more than the file read it would overlap with.
  const bool threaded = entry.compression == 1 && expected >= threaded_min_bytes;
  const std::size_t chunk_size = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      expected, 4096, threaded ? decoded_chunk_bytes : stored_chunk_bytes));
  detail::ChunkPipe pipe(consume, chunk_size, threaded);
  NupResult<Pumped> pumped;
  {
    auto handle = file.file->lock();
    if (expected >= threaded_min_bytes) {
      handle->advise_sequential(entry.offset,
                                entry.compression == 0 ? expected : entry.stored_size);
    }
    pumped = entry.compression == 1 ? pump_zstd(*handle, entry, limit, pipe)
                                    : pump_stored(*handle, entry, limit, pipe);
  }
  if (!pumped) return pumped;  // the pipe stops the consumer as it goes
  pipe.finish();
  return pumped;
}

std::uint64_t size_limit(std::uint64_t size) {
  // One byte more than promised is enough to tell that a stream is too long.
  return size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
}

NupResult<void> check_content(const NupEntry& entry, std::uint64_t produced,
                              const Sha256Digest& digest) {
  if (produced != entry.size) {
    return damaged(fmt::format("{}: size mismatch after decompression", entry.name));
  }
  if (digest != entry.sha256) return damaged(fmt::format("{}: SHA-256 mismatch", entry.name));
  return {};
}

}  // namespace

NupResult<std::vector<WalkEntry>> walk_folder(const NupFile& file, std::uint64_t folder) {
  struct Pending {
    std::string prefix;
    std::uint64_t folder;
    std::uint64_t depth;
  };
  if (folder >= file.folder_count) return damaged("folder refers to a missing node");
  std::vector<std::uint8_t> visited((file.folder_count + 7) / 8);
  const auto mark = [&visited](std::uint64_t f) {
    visited[f / 8] = static_cast<std::uint8_t>(visited[f / 8] | (1u << (f % 8)));
  };
  const auto is_marked = [&visited](std::uint64_t f) { return (visited[f / 8] >> (f % 8)) & 1u; };
  mark(folder);
  std::vector<Pending> stack;
  stack.push_back({std::string(), folder, 0});
  std::vector<WalkEntry> result;
  // Names may overlap and be reused down deep chains, so a crafted tree could otherwise build
  // paths of gigabytes, or millions of long ones: each path and the sum of all are capped.
  std::uint64_t path_bytes = 0;
  const auto admit = [&path_bytes](std::size_t length, std::size_t extra) -> NupResult<void> {
    if (length > max_walk_path_bytes) return damaged("folder path too long");
    path_bytes += length + extra;
    if (path_bytes > max_walk_path_total_bytes) return damaged("folder paths too large");
    return {};
  };

  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    if (current.depth > max_walk_depth) return damaged("folder tree too deep");
    auto listing = list_folder(file, current.folder);
    if (!listing) return std::unexpected(std::move(listing.error()));
    for (const ListingNode& node : *listing) {
      if (node.kind == ListingNode::Kind::File) {
        if (result.size() >= file.file_count) return damaged("too many files listed");
        auto entry = read_entry(file, node.index);
        if (!entry) return std::unexpected(std::move(entry.error()));
        const std::size_t length = current.prefix.size() + entry->name.size();
        if (auto ok = admit(length, entry->name.size()); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
        std::string path = current.prefix + entry->name;
        result.push_back({std::move(path), std::move(*entry)});
        continue;
      }
      if (is_marked(node.index)) return damaged("folder listed twice");
      mark(node.index);
      const std::span<const std::uint8_t> toc(file.toc);
      const std::uint64_t record = file.folders_offset + 24 * std::uint64_t{node.index};
      auto name = read_name(file, detail::u32(toc, record), detail::u32(toc, record + 4));
      if (!name) return std::unexpected(std::move(name.error()));
      const std::size_t length = current.prefix.size() + name->size() + 1;
      if (auto ok = admit(length, 0); !ok) return std::unexpected(std::move(ok.error()));
      std::string prefix;
      prefix.reserve(length);
      prefix.append(current.prefix).append(*name).push_back('/');
      stack.push_back({std::move(prefix), node.index, current.depth + 1});
    }
  }
  return result;
}

NupResult<std::optional<NupEntry>> find_in_folder(const NupFile& file, std::uint64_t folder,
                                                  std::string_view name) {
  auto listing = list_folder(file, folder);
  if (!listing) return std::unexpected(std::move(listing.error()));
  for (const ListingNode& node : *listing) {
    if (node.kind != ListingNode::Kind::File) continue;
    auto entry = read_entry(file, node.index);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (entry->name == name) return std::optional<NupEntry>(std::move(*entry));
  }
  return std::optional<NupEntry>();
}

NupResult<std::vector<std::uint8_t>> read_entry_content(const NupFile& file,
                                                        const NupEntry& entry) {
  if (entry.size > max_whole_content) {
    return damaged(fmt::format("{} is too large to read whole", entry.name));
  }
  // Nothing is reserved on the record's word: a few kilobytes of package may claim 512 MiB.
  std::vector<std::uint8_t> content;
  if (entry.size == 0 && entry.stored_size == 0) {
    if (auto ok = check_content(entry, 0, sha256(std::string_view())); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    return content;
  }
  const std::size_t most = static_cast<std::size_t>(entry.size + 1);
  Sha256 digest;
  const auto keep = [&](std::span<const std::uint8_t> bytes) {
    // Grow towards size + 1 at most, so a damaged stream cannot make the buffer larger.
    if (content.capacity() - content.size() < bytes.size()) {
      content.reserve(
          std::min(most, std::max(content.capacity() * 2, content.size() + bytes.size())));
    }
    content.insert(content.end(), bytes.begin(), bytes.end());
    digest.update(bytes);
  };
  auto pumped = pump_content(file, entry, size_limit(entry.size), keep);
  if (!pumped) return std::unexpected(std::move(pumped.error()));
  if (auto ok = check_content(entry, pumped->produced, digest.finish()); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return content;
}

NupResult<void> stream_entry_content(const NupFile& file, const NupEntry& entry,
                                     const ContentSink& sink) {
  if (entry.size == 0 && entry.stored_size == 0) {
    return check_content(entry, 0, sha256(std::string_view()));
  }
  Sha256 digest;
  const auto consume = [&](std::span<const std::uint8_t> bytes) {
    digest.update(bytes);
    if (sink) sink(bytes);
  };
  auto pumped = pump_content(file, entry, size_limit(entry.size), consume);
  if (!pumped) return std::unexpected(std::move(pumped.error()));
  return check_content(entry, pumped->produced, digest.finish());
}

NupResult<void> verify_entry_content(const NupFile& file, const NupEntry& entry) {
  return stream_entry_content(file, entry, ContentSink());
}

NupResult<void> verify_entry_content_within(const NupFile& file, const NupEntry& entry,
                                            std::uint64_t expected_size) {
  if (entry.size <= expected_size) return verify_entry_content(file, entry);
  Sha256 digest;
  const auto consume = [&](std::span<const std::uint8_t> bytes) { digest.update(bytes); };
  auto pumped = pump_content(file, entry, size_limit(expected_size), consume);
  if (!pumped) return std::unexpected(std::move(pumped.error()));
  // Within the expected size the stream ended short of what the record promises.
  if (pumped->produced <= expected_size) return check_content(entry, pumped->produced, {});
  return damaged(fmt::format("{}: SHA-256 mismatch", entry.name));
}

NupResult<std::vector<std::uint8_t>> read_entry_prefix(const NupFile& file, const NupEntry& entry,
                                                       std::uint64_t n) {
  const std::uint64_t count = std::min(n, entry.size);
  std::vector<std::uint8_t> prefix;
  if (count == 0) return prefix;
  // The count comes from the caller; only what actually arrives is held.
  prefix.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, stored_chunk_bytes)));
  const auto keep = [&prefix](std::span<const std::uint8_t> bytes) {
    prefix.insert(prefix.end(), bytes.begin(), bytes.end());
  };
  auto pumped = pump_content(file, entry, count, keep);
  if (!pumped) return std::unexpected(std::move(pumped.error()));
  if (pumped->produced != count) return std::unexpected(NupError::io(detail::unexpected_end_text));
  return prefix;
}

NupResult<std::optional<std::string>> package_build_id(const NupFile& file,
                                                       const NupPackage& package) {
  if (package.exefs_folder) {
    auto main = find_in_folder(file, *package.exefs_folder, "main");
    if (!main) return std::unexpected(std::move(main.error()));
    if (*main) {
      auto header = read_entry_prefix(file, **main, build_id_header_bytes);
      if (!header) return std::unexpected(std::move(header.error()));
      const std::vector<std::uint8_t>& bytes = *header;
      if (bytes.size() == build_id_header_bytes && (std::memcmp(bytes.data(), "NSO0", 4) == 0 ||
                                                    std::memcmp(bytes.data(), "NRO0", 4) == 0)) {
        const std::span<const std::uint8_t> id(bytes.data() + 64, 32);
        const bool short_form =
            std::all_of(id.begin() + 20, id.end(), [](std::uint8_t b) { return b == 0; });
        return std::optional<std::string>(to_hex(short_form ? id.first(20) : id));
      }
    }
  }
  return package.meta.build_id;
}

NupIdentity nup_identity(const NupFile& file) {
  return {to_hex(file.header_sha256), to_hex(file.toc_sha256), file.file_len};
}

}  // namespace lrk::nup
