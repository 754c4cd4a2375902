// Lays out and writes NUP files: records, names, listings, meta blocks and contents.
#include "lrk/nupgen/nupgen.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace lrk::nupgen {

namespace {

// Turns a package description into a NUP file in two stages. plan walks the spec through Planner,
// which fills a Layout with records, names and blobs, and Layout::pack then fixes counts, sizes
// and offsets. emit writes that Layout through a Sink, either a string or a file, and puts the
// superblock in late because it carries the digest of the TOC. A generated content is never held
// whole: it is run once while planning, to learn its stored size and digest, and again while
// writing, so both runs must yield the same bytes.
constexpr std::uint64_t superblock_size = 128;
// Generated contents and digest reads move in pieces of 1 MiB, which bounds the memory used
// whatever the content's size.
constexpr std::size_t stream_chunk = 1u << 20;
// Large generated contents are compressed on a few threads; the count is fixed so that the
// measuring pass and the writing pass produce the same frame.
constexpr std::uint64_t multithread_min = 16u << 20;
constexpr int compress_workers = 4;

class Bytes {
 public:
  // Writes the value low byte first on any host: a 16-bit 0x0102 becomes 02 01. The width comes
  // from T, so changing the type of a record field changes the file format and shifts whatever
  // follows it.
  template <class T>
  void put(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      m_out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
    }
  }
  void put(std::span<const std::uint8_t> bytes) {
    m_out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void zeros(std::size_t n) { m_out.append(n, '\0'); }
  // Gives out the buffer itself, so callers can append raw text to it or move it out at the end.
  std::string& str() { return m_out; }

 private:
  std::string m_out;
};

// Rounds up to a multiple: 200 with alignment 16 gives 215 / 16 = 13, so 208, and 208 stays 208.
// Alignments 0 and 1 return the value unchanged, which also keeps 0 out of the division. The
// alignment need not be a power of two.
std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

struct CctxFree {
  void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};
using Cctx = std::unique_ptr<ZSTD_CCtx, CctxFree>;

// The library reports failures inside its size results, so those must pass through here before
// they are used as sizes.
void check_zstd(std::size_t code) {
  if (ZSTD_isError(code)) throw std::runtime_error(ZSTD_getErrorName(code));
}

Cctx make_cctx(int level, std::uint64_t size) {
  Cctx cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  check_zstd(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level));
  // As the zstd command writes by default: content size and checksum in the frame.
  check_zstd(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1));
  // The choice rests on the uncompressed size, which is known before the first byte and is equal
  // in both passes.
  if (size >= multithread_min) {
    // Ignored (and the same on both passes) when the library has no threads.
    (void)ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, compress_workers);
  }
  // Must come before any input. It lets the frame header state the content size, and the library
  // then reports an error if the input ends at another total.
  check_zstd(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), size));
  return cctx;
}

// Produces a generated content chunk by chunk, compressed when asked, handing every stored
// piece to `emit`; returns the digest of the content itself.
Sha256Digest stream_generated(const Content& content, Compression compression, int level,
                              const std::function<void(std::string_view)>& emit) {
  Sha256 digest;
  std::vector<std::uint8_t> in(stream_chunk);
  std::vector<char> out(ZSTD_CStreamOutSize());
  Cctx cctx;
  if (compression == Compression::Zstd) cctx = make_cctx(level, content.size);
  std::uint64_t done = 0;
  bool finished = false;
  // The body runs at least once, so an empty content still reaches ZSTD_e_end and yields a
  // complete, empty frame.
  while (!finished) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), content.size - done));
    const std::span<std::uint8_t> piece(in.data(), n);
    if (n > 0) content.generate(done, piece);
    done += n;
    // The digest covers the uncompressed bytes, so it is the same whether the content is stored
    // plain or as zstd.
    digest.update(piece);
    // For 3 MiB the loop makes three pieces, and this turns true on the third, when done reaches
    // the full size.
    const bool last = done == content.size;
    if (compression == Compression::Stored) {
      emit({reinterpret_cast<const char*>(piece.data()), piece.size()});
      finished = last;
      continue;
    }
    ZSTD_inBuffer input{piece.data(), piece.size(), 0};
    const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      const std::size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      check_zstd(left);
      if (output.pos > 0) emit({out.data(), output.pos});
      // The last piece needs calls until the library has nothing left to flush. Earlier pieces
      // need only be consumed: output still held in the context comes out with later calls.
      if (last ? left == 0 : input.pos == input.size) break;
    }
    finished = last;
  }
  return digest.finish();
}

// Where the writer puts bytes: a string in memory or a file.
class Sink {
 public:
  virtual ~Sink() = default;
  // Offsets may come in any order and may lie past the current end.
  virtual void write_at(std::uint64_t offset, std::string_view bytes) = 0;
  // Returns the number of bytes read, which is less than asked for near the end and 0 at or past
  // it.
  virtual std::size_t read_at(std::uint64_t offset, std::span<char> out) = 0;
};

class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : m_out(out) {}
  void write_at(std::uint64_t offset, std::string_view bytes) override {
    const std::size_t at = static_cast<std::size_t>(offset);
    // Growing fills the gap with zeros, and an earlier write further on is never cut off.
    if (m_out.size() < at + bytes.size()) m_out.resize(at + bytes.size());
    std::memcpy(m_out.data() + at, bytes.data(), bytes.size());
  }
  std::size_t read_at(std::uint64_t offset, std::span<char> out) override {
    if (offset >= m_out.size()) return 0;
    const std::size_t n = std::min(out.size(), m_out.size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), m_out.data() + offset, n);
    return n;
  }

 private:
  std::string& m_out;
};

class FileSink final : public Sink {
 public:
  // Read access is needed because the TOC digest is computed from the file itself. The trunc flag
  // creates a missing file, which in and out together would not do.
  explicit FileSink(const std::filesystem::path& path)
      : m_path(path),
        m_stream(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc) {
    if (!m_stream) fail_io();
  }
  void write_at(std::uint64_t offset, std::string_view bytes) override {
    m_stream.seekp(static_cast<std::streamoff>(offset));
    m_stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!m_stream) fail_io();
  }
  std::size_t read_at(std::uint64_t offset, std::span<char> out) override {
    // A stream needs a flush or a seek between writing and reading; this also brings pending bytes
    // to the file before they are read back.
    m_stream.flush();
    m_stream.seekg(static_cast<std::streamoff>(offset));
    m_stream.read(out.data(), static_cast<std::streamsize>(out.size()));
    const auto got = static_cast<std::size_t>(m_stream.gcount());
    // A read that meets the end sets the failure flags, and without this the next write_at would
    // throw.
    m_stream.clear();
    return got;
  }
  // Buffered bytes may reach the disk only now, so a full disk can first show here. The destructor
  // would close the stream without reporting it.
  void close() {
    m_stream.close();
    if (!m_stream) fail_io();
  }

 private:
  [[noreturn]] void fail_io() const { throw std::runtime_error("cannot write " + m_path.string()); }
  std::filesystem::path m_path;
  std::fstream m_stream;
};

// The order of these calls is the on-disk order of the fields.
std::string superblock_bytes(const Superblock& sb) {
  Bytes b;
  b.put(std::span<const std::uint8_t>(sb.magic));
  b.put(sb.version);
  b.put(sb.header_size);
  b.put(sb.unread_6);
  b.put(sb.header_size_again);
  b.put(sb.toc_size);
  b.put(std::span<const std::uint8_t>(sb.toc_sha256));
  b.put(sb.blob_offset);
  b.put(sb.total_size);
  b.put(sb.package_count);
  b.put(sb.feature_flags);
  // Pads to exactly 128 bytes. The fields must not add up to more, because the subtraction is
  // unsigned and would wrap.
  b.zeros(superblock_size - b.str().size());
  return std::move(b.str());
}

Sha256Digest digest_region(Sink& sink, std::uint64_t offset, std::uint64_t length) {
  Sha256 digest;
  std::vector<char> buffer(stream_chunk);
  while (length > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
    const std::size_t got = sink.read_at(offset, {buffer.data(), want});
    // Ends quietly at the end of the data, so a region declared longer than the file is digested
    // as far as it exists.
    if (got == 0) break;
    digest.update(std::string_view(buffer.data(), got));
    offset += got;
    length -= got;
  }
  return digest.finish();
}

void apply_patches(const Layout& layout, Sink& sink, bool superblock_only) {
  for (const Patch& patch : layout.patches) {
    // The test looks at where a patch starts: one that begins at offset 120 and runs past 128 is
    // still written whole.
    if (superblock_only && patch.offset >= superblock_size) continue;
    sink.write_at(patch.offset, patch.bytes);
  }
}

// Writes everything; returns the final file length, which the caller enforces.
std::uint64_t emit(const Layout& layout, Sink& sink) {
  std::uint64_t length = layout.file_length;
  for (const Patch& patch : layout.patches) {
    // Patches may lengthen the file: with a file length of 1000, 8 bytes at offset 998 give 1006.
    length = std::max(length, patch.offset + patch.bytes.size());
  }
  // The last byte first, so that every gap reads as zeros.
  if (length > 0) sink.write_at(length - 1, std::string_view("\0", 1));
  const std::uint64_t header_size = layout.superblock.header_size;
  // The superblock is left for later, since its digest depends on the TOC as it stands in the
  // sink.
  sink.write_at(header_size, layout.toc_bytes());
  for (const Blob& blob : layout.blobs) {
    if (!blob.content.generate) {
      sink.write_at(blob.offset, blob.bytes);
      continue;
    }
    std::uint64_t at = blob.offset;
    stream_generated(blob.content, blob.compression, blob.zstd_level, [&](std::string_view piece) {
      sink.write_at(at, piece);
      at += piece.size();
    });
    // The offsets of later blobs rest on the size measured while planning. A longer result would
    // run into the next blob and a shorter one would leave its record wrong.
    if (at - blob.offset != blob.size) {
      throw std::runtime_error("a generated content came out differently the second time");
    }
  }
  Superblock superblock = layout.superblock;
  const std::uint64_t toc_size = superblock.toc_size;
  // Digesting before the patches means that a patch which changes the TOC leaves it at odds with
  // the stored digest; the AfterPatches branch below makes the two agree. A value matching neither
  // test keeps the digest set in the layout.
  if (layout.toc_digest == TocDigest::BeforePatches) {
    superblock.toc_sha256 = digest_region(sink, header_size, toc_size);
  }
  apply_patches(layout, sink, false);
  if (layout.toc_digest == TocDigest::AfterPatches) {
    superblock.toc_sha256 = digest_region(sink, header_size, toc_size);
  }
  const std::string sb = superblock_bytes(superblock);
  // Clipped to the final length, so a file shorter than 128 bytes receives just the start of the
  // superblock.
  sink.write_at(0, std::string_view(sb).substr(
                       0, static_cast<std::size_t>(std::min<std::uint64_t>(sb.size(), length))));
  // The superblock has just overwritten the patches that fall within it, so those are laid down a
  // second time.
  apply_patches(layout, sink, true);
  return length;
}

}  // namespace

Content Content::of(std::string_view bytes) {
  Content content;
  content.size = bytes.size();
  content.bytes = std::string(bytes);
  return content;
}

// Setting generate is what selects the streaming path in add_file and emit; bytes stays empty for
// such a content.
Content Content::generated(std::uint64_t size, Generator generate) {
  Content content;
  content.size = size;
  content.generate = std::move(generate);
  return content;
}

// Makes repeatable, compressible bytes. Each 4096-byte block depends on the seed and its block
// number alone, so reads at any offset and in any chunk size agree, as the two passes over a
// generated content require.
Generator semi_random(std::uint64_t seed) {
  constexpr std::size_t block = 4096;
  const auto fill_block = [seed](std::uint64_t index, std::uint8_t* p) {
    // splitmix64 seeds a xorshift64* stream per block, so any block can be made on its own.
    std::uint64_t s = seed ^ (index * 0x9E3779B97F4A7C15ull);
    s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
    s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
    s ^= s >> 31;
    // A xorshift state of 0 would stay 0 forever.
    if (s == 0) s = 1;
    // Letter-like frequencies: many repeated symbols, as in text, tables and padding.
    static constexpr char alphabet[] =
        "eeeeeeetttttaaaaoooiiinnnsssshhrrdlcumwfgypbvk  ,.\n0123456789ABC";
    // There are 64 symbols and the terminating zero, so any 6-bit number is a valid index.
    static_assert(sizeof alphabet == 65);
    std::size_t pos = 0;
    while (pos < block) {
      s ^= s >> 12;
      s ^= s << 25;
      s ^= s >> 27;
      const std::uint64_t r = s * 0x2545F4914F6CDD1Dull;
      // About one step in four repeats earlier data, once at least 64 bytes of the block exist;
      // the others add fresh symbols.
      if ((r & 3) == 0 && pos >= 64) {
        // Gives 16 to 63 bytes, cut short at the end of the block.
        const std::size_t length = std::min<std::size_t>(16 + (r >> 2) % 48, block - pos);
        // The distance is between 1 and pos, so the source never starts before this block and no
        // other block is needed.
        const std::size_t distance = 1 + static_cast<std::size_t>((r >> 8) % pos);
        // Copies byte by byte because source and target may overlap: a distance of 1 repeats the
        // last byte for the whole length, which memcpy would not guarantee.
        for (std::size_t i = 0; i < length; ++i) p[pos + i] = p[pos + i - distance];
        pos += length;
      } else {
        const std::size_t length = std::min<std::size_t>(8, block - pos);
        for (std::size_t i = 0; i < length; ++i) {
          // The eight symbols use bits 8 to 55 of r, six bits for each.
          p[pos + i] = static_cast<std::uint8_t>(alphabet[(r >> (8 + 6 * i)) & 63]);
        }
        pos += length;
      }
    }
  };
  return [fill_block](std::uint64_t offset, std::span<std::uint8_t> out) {
    std::array<std::uint8_t, block> scratch{};
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t at = offset + done;
      const std::size_t in_block = static_cast<std::size_t>(at % block);
      const std::size_t n = std::min(block - in_block, out.size() - done);
      // A whole aligned block is made in place; a partial one goes through scratch. For 200 bytes
      // at offset 4000, 96 come from the end of block 0 and 104 from the start of block 1.
      if (in_block == 0 && n == block) {
        fill_block(at / block, out.data() + done);
      } else {
        fill_block(at / block, scratch.data());
        std::memcpy(out.data() + done, scratch.data() + in_block, n);
      }
      done += n;
    }
  };
}

// Builds an 8-byte head (tag, two zero bytes, 32-bit length) and then the value without padding,
// so a 32-byte value takes 40 bytes. A given declared_length goes into the head unchecked and does
// not alter how much of the value is written.
std::string meta_entry(std::uint16_t tag, std::string_view value,
                       std::optional<std::uint32_t> declared_length) {
  Bytes b;
  b.put(tag);
  b.put(std::uint16_t{0});
  b.put(declared_length.value_or(static_cast<std::uint32_t>(value.size())));
  b.str().append(value);
  return std::move(b.str());
}

std::string zstd_frame(std::string_view bytes, int level) {
  Cctx cctx = make_cctx(level, bytes.size());
  // With room for the worst case, one call is enough to finish the frame; the string is then cut
  // to the size really used.
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t n =
      ZSTD_compress2(cctx.get(), out.data(), out.size(), bytes.data(), bytes.size());
  check_zstd(n);
  out.resize(n);
  return out;
}

// Derives the counts, sizes and offsets from the tables as they stand, so it must run after the
// last change to names, listings or blobs. Running it again recomputes them.
void Layout::pack() {
  const std::uint64_t package_count = packages.size();
  toc_header.package_count = static_cast<std::uint32_t>(package_count);
  superblock.package_count = static_cast<std::uint32_t>(package_count);
  toc_header.folder_count = folders.size();
  toc_header.file_count = files.size();
  // These are the record sizes that toc_bytes writes, and the two must change together. One
  // package, 3 folders and 6 files give 48 + 64 + 72 + 480 = 664; with 8 listing nodes of 4 bytes
  // the names start at 696, counted from the start of the TOC.
  const std::uint64_t listing_start =
      48 + 64 * package_count + 24 * folders.size() + 80 * files.size();
  toc_header.names_offset = listing_start + 4 * listing.size();
  toc_header.names_size = names.size();
  superblock.header_size_again = superblock.header_size;
  // The padding is counted here but toc_bytes does not write it; emit leaves it as a gap of zeros,
  // which the TOC digest covers.
  superblock.toc_size = toc_header.names_offset + names.size() + toc_padding;
  superblock.blob_offset = align_up(superblock.header_size + superblock.toc_size, 16);
  std::uint64_t at = superblock.blob_offset;
  for (Blob& blob : blobs) {
    // Each blob starts on the alignment, counted from the start of the file. The first may
    // therefore start after blob_offset, which is aligned to 16 alone.
    at = align_up(at, alignment);
    blob.offset = at;
    if (blob.owner == Blob::Owner::Package) {
      // The owner's record receives the place of the blob. An index outside the table throws here
      // and does not write past it.
      packages.at(blob.index).meta_offset = at;
      packages.at(blob.index).meta_size = static_cast<std::uint32_t>(blob.size);
    } else {
      files.at(blob.index).data_offset = at;
      files.at(blob.index).stored_size = blob.size;
    }
    at += blob.size;
  }
  file_length = at;
  superblock.total_size = at;
}

// Nodes number the folders first and the files after them: with 3 folders, file 2 is node 5.
// Adding a folder later changes the node of every file.
std::uint32_t Layout::file_node(std::uint32_t file_index) const {
  return static_cast<std::uint32_t>(folders.size()) + file_index;
}

// Names are joined without separators or sharing, so a record needs both the offset returned here
// and the length.
std::uint32_t Layout::add_name(std::string_view name) {
  const auto offset = static_cast<std::uint32_t>(names.size());
  names.append(name);
  return offset;
}

// Appends the nodes as one run and points the folder at it. A second call for the same folder adds
// a new run and leaves the old nodes in the table.
void Layout::set_listing(std::uint32_t folder, std::span<const std::uint32_t> nodes) {
  folders.at(folder).first = static_cast<std::uint32_t>(listing.size());
  folders.at(folder).count = static_cast<std::uint32_t>(nodes.size());
  listing.insert(listing.end(), nodes.begin(), nodes.end());
}

// Writes header, packages, folders, files, listing and names in the order that the offsets in pack
// assume. The zeros bring each record to its fixed size.
std::string Layout::toc_bytes() const {
  Bytes b;
  b.put(toc_header.magic);
  b.put(toc_header.package_count);
  b.put(toc_header.folder_count);
  b.put(toc_header.file_count);
  b.put(toc_header.names_offset);
  b.put(toc_header.names_size);
  b.zeros(8);
  for (const PackageRecord& p : packages) {
    b.put(p.title_id);
    b.put(p.root_folder);
    b.put(p.exefs_folder);
    b.put(p.romfs_folder);
    b.put(p.version);
    b.put(p.kind);
    b.put(p.self_contained);
    b.zeros(6);
    b.put(p.meta_offset);
    b.put(p.meta_size);
    b.zeros(20);
  }
  for (const FolderRecord& f : folders) {
    b.put(f.name_offset);
    b.put(f.name_length);
    b.put(f.first);
    b.put(f.count);
    b.zeros(8);
  }
  for (const FileRecord& f : files) {
    b.put(f.name_offset);
    b.put(f.name_length);
    b.put(f.size);
    b.put(f.data_offset);
    b.put(f.stored_size);
    b.put(std::span<const std::uint8_t>(f.sha256));
    b.put(f.compression);
    b.zeros(15);
  }
  for (const std::uint32_t node : listing) b.put(node);
  b.str().append(names);
  return std::move(b.str());
}

namespace {

// Fills a Layout folder by folder. Children are kept aside as (is file, index) pairs, because a
// file's node number depends on the final number of folders.
class Planner {
 public:
  explicit Planner(Layout& layout) : m_layout(layout) {}

  // Takes its own index first and then goes depth first, so a parent's index is lower than those
  // of its subfolders. Files come before subfolders in the listing.
  std::uint32_t add_folder(const FolderSpec& spec, std::string_view fallback_name) {
    const auto index = static_cast<std::uint32_t>(m_layout.folders.size());
    const std::string_view name = spec.name.empty() ? fallback_name : spec.name;
    m_layout.folders.push_back(
        {m_layout.add_name(name), static_cast<std::uint32_t>(name.size()), 0, 0});
    // Keeps m_children in step with the folder table, one entry for each folder under the same
    // index.
    m_children.emplace_back();
    for (const FileSpec& file : spec.files) {
      const std::uint32_t file_index = add_file(file);
      m_children[index].push_back({true, file_index});
    }
    for (const FolderSpec& sub : spec.folders) {
      // The recursive call can reallocate m_children, so it must finish before the parent's entry
      // is looked up.
      const std::uint32_t sub_index = add_folder(sub, "");
      m_children[index].push_back({false, sub_index});
    }
    return index;
  }

  std::uint32_t add_root() {
    const auto index = static_cast<std::uint32_t>(m_layout.folders.size());
    m_layout.folders.push_back({m_layout.add_name(""), 0, 0, 0});
    m_children.emplace_back();
    return index;
  }

  void set_root_children(std::uint32_t root, std::span<const std::uint32_t> subfolders) {
    for (const std::uint32_t sub : subfolders) m_children[root].push_back({false, sub});
  }

  // Must run once, after the last folder has been added, or the file nodes would be too low.
  void finish_listings() {
    const auto folder_count = static_cast<std::uint32_t>(m_layout.folders.size());
    for (std::uint32_t f = 0; f < folder_count; ++f) {
      std::vector<std::uint32_t> nodes;
      for (const auto& [is_file, index] : m_children[f]) {
        nodes.push_back(is_file ? folder_count + index : index);
      }
      m_layout.set_listing(f, nodes);
    }
  }

 private:
  std::uint32_t add_file(const FileSpec& spec) {
    const auto index = static_cast<std::uint32_t>(m_layout.files.size());
    FileRecord record;
    record.name_offset = m_layout.add_name(spec.name);
    record.name_length = static_cast<std::uint32_t>(spec.name.size());
    record.size = spec.content.size;
    record.compression = static_cast<std::uint8_t>(spec.compression);
    Blob blob;
    blob.owner = Blob::Owner::File;
    blob.index = index;
    blob.compression = spec.compression;
    blob.zstd_level = spec.zstd_level;
    // The measuring pass: the stored pieces are counted and dropped, and the generator is kept for
    // emit to run again.
    if (spec.content.generate) {
      blob.content = spec.content;
      std::uint64_t stored = 0;
      record.sha256 =
          stream_generated(spec.content, spec.compression, spec.zstd_level,
                           [&stored](std::string_view piece) { stored += piece.size(); });
      blob.size = stored;
    } else {
      // Taken before compression, while blob.size below is the stored size.
      record.sha256 = sha256(spec.content.bytes);
      blob.bytes = spec.compression == Compression::Zstd
                       ? zstd_frame(spec.content.bytes, spec.zstd_level)
                       : spec.content.bytes;
      blob.size = blob.bytes.size();
    }
    m_layout.files.push_back(record);
    // Meta blobs sit among the file blobs, so a blob's position differs from its file's index;
    // blob.index makes the link.
    m_layout.blobs.push_back(std::move(blob));
    return index;
  }

  Layout& m_layout;
  std::vector<std::vector<std::pair<bool, std::uint32_t>>> m_children;
};

}  // namespace

// Blobs follow the order of the packages, each package's files before its meta block, and pack
// lays them out in that order.
Layout plan(const NupSpec& spec) {
  Layout layout;
  layout.alignment = spec.alignment;
  layout.superblock.header_size = spec.header_size;
  Planner planner(layout);
  for (std::size_t i = 0; i < spec.packages.size(); ++i) {
    const PackageSpec& package = spec.packages[i];
    PackageRecord record;
    record.title_id = package.title_id;
    record.version = package.version;
    record.kind = package.kind;
    record.self_contained = package.self_contained;
    // The root's index comes first; its listing is filled in once its subfolders exist.
    std::vector<std::uint32_t> subfolders;
    record.root_folder = planner.add_root();
    if (package.exefs) {
      record.exefs_folder = planner.add_folder(*package.exefs, "exefs");
      subfolders.push_back(record.exefs_folder);
    }
    if (package.romfs) {
      record.romfs_folder = planner.add_folder(*package.romfs, "romfs");
      subfolders.push_back(record.romfs_folder);
    }
    planner.set_root_children(record.root_folder, subfolders);
    if (package.meta) {
      Blob blob;
      blob.owner = Blob::Owner::Package;
      blob.index = static_cast<std::uint32_t>(i);
      blob.bytes = *package.meta;
      blob.size = blob.bytes.size();
      layout.blobs.push_back(std::move(blob));
    }
    layout.packages.push_back(record);
  }
  // The listings must be complete before pack, which counts them to place the names.
  planner.finish_listings();
  layout.pack();
  return layout;
}

std::string to_bytes(const Layout& layout) {
  std::string out;
  StringSink sink(out);
  const std::uint64_t length = emit(layout, sink);
  // Cuts off whatever emit wrote past the final length, as when a layout's file_length has been
  // lowered.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

Status write_nup(const Layout& layout, const std::filesystem::path& path) {
  // Writing goes to a neighbour of the target, so a failure before the rename leaves an existing
  // file at the target as it was.
  std::filesystem::path part = path;
  part += ".part";
  try {
    std::uint64_t length = 0;
    {
      FileSink sink(part);
      length = emit(layout, sink);
      // Closed before the resize and the rename, so that no buffered bytes arrive after them and a
      // late write error still counts.
      sink.close();
    }
    std::filesystem::resize_file(part, length);
    std::filesystem::rename(part, path);
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return fail(error.what());
  }
  return {};
}

Status write_nup(const NupSpec& spec, const std::filesystem::path& path) {
  return write_nup(plan(spec), path);
}

}  // namespace lrk::nupgen
