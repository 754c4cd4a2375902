// Opening NUP files: every superblock, TOC and package check, meta blocks, listings and records.
#include "lrk/nup/container.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "lrk/base/text.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/os/file.hpp"
#include "nup_fixture.hpp"

namespace lrk::nup {
namespace {

using namespace testing_support;
using nupgen::Layout;

// Offsets and sizes close to this value make an unchecked addition wrap round to a small number
// that would look valid.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

NupError damaged(std::string text) { return NupError::damaged(std::move(text)); }

// Pads the TOC so that H + T is a multiple of 16; the blob area then starts right behind it.
void align_toc_end(Layout& layout) {
  // With an end of 1000 the remainder is 8 and 8 bytes are added. With an end of 1008 the
  // remainder is 0, and the outer modulo turns the 16 into 0, so an aligned TOC does not grow.
  const std::uint64_t end = layout.superblock.header_size + layout.superblock.toc_size;
  layout.toc_padding += (16 - end % 16) % 16;
  // The new padding reaches the superblock's sizes and offsets through pack(), so callers must
  // read or change those afterwards.
  layout.pack();
}

struct OpenCase {
  std::string_view name;
  // Breaks the layout and returns the error expected (none: the file opens).
  std::function<std::optional<NupError>(Layout&)> edit;
};

// Several cases carry two faults at once. The error they expect is that of the earlier check,
// which pins the order of the checks as well as their presence.
const OpenCase open_cases[] = {
    {"valid file opens", [](Layout&) { return std::nullopt; }},
    {"other magic is not a NUP",
     [](Layout& l) {
       l.superblock.magic = {'N', 'U', 'Q'};
       return NupError::not_nup();
     }},
    {"version 2 is unsupported",
     [](Layout& l) {
       l.superblock.version = 2;
       return NupError::unsupported();
     }},
    {"version is checked before the header size",
     [](Layout& l) {
       l.superblock.version = 2;
       // This alone would give "bad superblock"; getting unsupported instead shows that the
       // version is judged first.
       l.superblock.header_size_again = 1;
       return NupError::unsupported();
     }},
    {"second header size differs",
     [](Layout& l) {
       l.superblock.header_size_again = 129;
       return damaged("bad superblock");
     }},
    {"header size below 128",
     [](Layout& l) {
       // Both copies of the size are changed alike, so that the lower limit is what fails and not
       // the comparison of the two.
       l.superblock.header_size = 100;
       l.superblock.header_size_again = 100;
       return damaged("bad superblock");
     }},
    {"feature flags before the total size",
     [](Layout& l) {
       l.superblock.feature_flags = 1;
       // The recorded size no longer matches the file, yet the unknown flag must be reported
       // first.
       l.superblock.total_size += 5;
       return NupError::unsupported();
     }},
    {"file one byte longer than recorded",
     [](Layout& l) {
       // The superblock keeps its old total size, so the message must show two numbers that differ
       // by one.
       l.file_length += 1;
       return damaged(fmt::format("size mismatch: header says {} bytes, file has {}",
                                  l.superblock.total_size, l.file_length));
     }},
    {"TOC size above 256 MiB",
     [](Layout& l) {
       // One byte over the limit of 268435456. TocOfExactly256MiBIsAccepted covers the limit
       // itself.
       l.superblock.toc_size = 268435457;
       return damaged("bad TOC or blob bounds");
     }},
    {"header size plus TOC size overflows",
     [](Layout& l) {
       // Added to a header size of 128 this wraps to 63, which would pass for a TOC ending near
       // the start of the file.
       l.superblock.toc_size = u64_max - 64;
       return damaged("bad TOC or blob bounds");
     }},
    {"blob offset above the file length",
     [](Layout& l) {
       // Rounds to the next multiple of 16 strictly above the file length: 100 and 96 both give
       // 112. The offset stays aligned, so alignment cannot be the reason for the refusal.
       l.superblock.blob_offset = (l.file_length + 16) / 16 * 16;
       return damaged("bad TOC or blob bounds");
     }},
    {"blob offset below the TOC end",
     [](Layout& l) {
       // Zero is a multiple of 16 and lies within the file, which leaves the TOC end as the bound
       // that refuses it.
       l.superblock.blob_offset = 0;
       return damaged("bad TOC or blob bounds");
     }},
    {"blob offset right at the TOC end",
     [](Layout& l) {
       align_toc_end(l);
       // Guards the case itself: without this equality the boundary would not be tested, and the
       // file would open all the same.
       EXPECT_EQ(l.superblock.blob_offset, l.superblock.header_size + l.superblock.toc_size);
       return std::nullopt;
     }},
    {"blob offset not a multiple of 16",
     [](Layout& l) {
       align_toc_end(l);
       // Starting from an aligned TOC end, 8 more bytes keep the offset behind the TOC but break
       // the alignment.
       l.superblock.blob_offset += 8;
       return damaged("bad TOC or blob bounds");
     }},
    {"no packages, before the TOC is read",
     [](Layout& l) {
       l.superblock.package_count = 0;
       l.toc_digest = nupgen::TocDigest::AsSet;  // the TOC digest is wrong as well
       return damaged("no packages");
     }},
    {"TOC digest mismatch",
     [](Layout& l) {
       l.toc_digest = nupgen::TocDigest::BeforePatches;
       // Changes a byte 40 bytes into the TOC after the digest was taken, so the stored digest
       // describes the unpatched bytes.
       l.patches.push_back({l.superblock.header_size + std::uint64_t{40}, "x"});
       return damaged("TOC SHA-256 mismatch");
     }},
    {"short TOC with a matching digest",
     [](Layout& l) {
       // The TOC header takes 48 bytes, so 40 cannot hold it. The digest fits these 40 bytes,
       // which lets the reader get as far as the header check.
       l.superblock.toc_size = 40;
       return damaged("bad TOC header");
     }},
    {"short TOC with a wrong digest",
     [](Layout& l) {
       l.superblock.toc_size = 40;
       // Same short TOC as in the case before, but the digest is no longer brought into line,
       // which shows that hashing comes before any look at the header.
       l.toc_digest = nupgen::TocDigest::AsSet;
       return damaged("TOC SHA-256 mismatch");
     }},
    {"TOC magic",
     [](Layout& l) {
       l.toc_header.magic = 0x02434F54;
       return damaged("bad TOC header");
     }},
    {"TOC package count differs",
     [](Layout& l) {
       // The superblock still says 1; the two counts have to agree.
       l.toc_header.package_count = 2;
       return damaged("package count mismatch");
     }},
    {"table sizes overflow",
     [](Layout& l) {
       // At 24 bytes a folder record, 2^62 records take 6 * 2^64 bytes, which wraps to exactly 0.
       // An unchecked product would make the table look empty.
       l.toc_header.folder_count = 1ull << 62;
       return damaged("TOC counts overflow");
     }},
    {"file table past the TOC",
     [](Layout& l) {
       // At 80 bytes a file record this asks for 80000 bytes, far more than the small TOC holds,
       // but without any overflow.
       l.toc_header.file_count = 1000;
       return damaged("TOC tables out of bounds");
     }},
    {"names area past the TOC",
     [](Layout& l) {
       l.toc_header.names_size += 1;
       return damaged("TOC tables out of bounds");
     }},
    {"names offset plus size overflows",
     [](Layout& l) {
       // The sum wraps to one less than the size of the names area, so a plain comparison of the
       // end with the TOC size would accept it.
       l.toc_header.names_offset = u64_max;
       return damaged("TOC tables out of bounds");
     }},
    {"package without root",
     [](Layout& l) {
       l.packages[0].root_folder = nupgen::no_folder;
       l.packages[0].self_contained = 2;  // the root is checked first
       return damaged("package without root");
     }},
    {"root folder index equal to the folder count",
     [](Layout& l) {
       // Valid indices run from 0 to the count minus one, so the count itself is the first bad
       // index.
       l.packages[0].root_folder = static_cast<std::uint32_t>(l.folders.size());
       return damaged("package refers to a folder that does not exist");
     }},
    {"self-contained flag 2 with a valid root",
     [](Layout& l) {
       l.packages[0].self_contained = 2;
       return NupError::unsupported();
     }},
    {"meta block end overflows",
     [](Layout& l) {
       // The offset is 2^64 - 4, so a block of 4 bytes or more ends past 2^64 and its computed end
       // wraps to a small number.
       l.packages[0].meta_offset = u64_max - 3;
       return damaged("meta block out of bounds");
     }},
    {"meta block above 16 MiB",
     [](Layout& l) {
       l.packages[0].meta_offset = 16;
       // One byte above 16777216. The offset is small, so no overflow is involved.
       l.packages[0].meta_size = 16777217;
       return damaged("meta block out of bounds");
     }},
    {"meta block past the end of the file, before the folder indices",
     [](Layout& l) {
       // The block starts inside the file but runs over its end. The bad ExeFS index set as well
       // must not be the error reported.
       l.packages[0].meta_offset = l.file_length - 4;
       l.packages[0].exefs_folder = 99;
       return damaged("meta block out of bounds");
     }},
    {"ExeFS index equal to the folder count, no RomFS",
     [](Layout& l) {
       l.packages[0].exefs_folder = static_cast<std::uint32_t>(l.folders.size());
       // With no RomFS folder, the ExeFS index is the one optional index left that can be refused.
       l.packages[0].romfs_folder = nupgen::no_folder;
       return damaged("package refers to a folder that does not exist");
     }},
    {"RomFS index out of range, before the kind",
     [](Layout& l) {
       l.packages[0].romfs_folder = 77;
       // Kind 5 alone would be unsupported, as the last case shows; here the folder index has to
       // win.
       l.packages[0].kind = 5;
       return damaged("package refers to a folder that does not exist");
     }},
    {"kind 4 opens",
     [](Layout& l) {
       // The highest kind accepted; together with the next case it fixes the upper boundary.
       l.packages[0].kind = 4;
       return std::nullopt;
     }},
    {"kind 5 is unsupported",
     [](Layout& l) {
       l.packages[0].kind = 5;
       return NupError::unsupported();
     }},
};

class OpenNup : public NupTest {};

TEST_F(OpenNup, ChecksInOrder) {
  for (const OpenCase& c : open_cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh plan, so no edit carries over to the next one.
    Layout layout = nupgen::plan(one_package());
    // Must run before the bytes are made, since the edit changes the layout they are written from.
    const std::optional<NupError> expected = c.edit(layout);
    // The same bytes handed over in memory meet the same checks.
    const std::string bytes = nupgen::to_bytes(layout);
    const auto from_file = open(layout);
    // The name passed here is just a label; the content comes from the vector and no file is read.
    const auto in_memory = open_nup(
        os::ReadFile::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), "m.nup");
    for (const auto* opened : {&from_file, &in_memory}) {
      if (expected) {
        ASSERT_FALSE(opened->has_value());
        EXPECT_EQ(opened->error(), *expected) << nup_error_text(opened->error());
      } else {
        ASSERT_TRUE(opened->has_value()) << nup_error_text(opened->error());
        EXPECT_EQ((*opened)->packages.size(), 1u);
        // The fixed 128 is right because no case that opens changes the header size. The hash
        // covers the whole TOC, padding included.
        EXPECT_EQ((*opened)->toc_sha256,
                  sha256(std::string_view(bytes).substr(128, layout.superblock.toc_size)));
      }
    }
  }
}

TEST_F(OpenNup, ReadsTheRecordsOfEveryPackage) {
  nupgen::NupSpec spec = one_package();
  nupgen::PackageSpec update;
  // The base title id with bit 0x800 set, the same relation verification uses to recognise an
  // update.
  update.title_id = 0x0100000000010800;
  update.kind = 1;
  update.version = 196608;
  update.self_contained = 1;
  // No ExeFS folder is given, which is why the second package must report nullopt for it instead
  // of an index.
  update.romfs = nupgen::FolderSpec{"romfs", {stored("c", "c")}, {}};
  spec.packages.push_back(update);
  const Layout layout = nupgen::plan(spec);
  const NupFile file = open_ok(layout);

  ASSERT_EQ(file.packages.size(), 2u);
  const NupPackage& base = file.packages[0];
  EXPECT_EQ(base.index, 0u);
  EXPECT_EQ(base.title_id, 0x0100000000010000u);
  EXPECT_EQ(base.root_folder, 0u);
  EXPECT_EQ(base.exefs_folder, 1u);
  EXPECT_EQ(base.romfs_folder, 2u);
  EXPECT_EQ(base.meta.build_id, build_id_hex());
  const NupPackage& second = file.packages[1];
  EXPECT_EQ(second.index, 1u);
  EXPECT_EQ(second.kind, 1);
  EXPECT_EQ(second.version, 196608u);
  EXPECT_EQ(second.self_contained, 1);
  EXPECT_EQ(second.exefs_folder, std::nullopt);
  // Folder numbers run on across packages: the first one takes 0 to 3, the second has its root at
  // 4 and its RomFS at 5.
  EXPECT_EQ(second.romfs_folder, 5u);
  EXPECT_EQ(second.meta, PackageMeta{});

  EXPECT_EQ(file.folder_count, layout.folders.size());
  EXPECT_EQ(file.file_count, layout.files.size());
  // The listing follows a 48-byte header, two package records of 64 bytes, the folder records of
  // 24 and the file records of 80. With 6 folders and 5 files that is 48 + 128 + 144 + 400 = 720.
  EXPECT_EQ(file.listing_offset, 48 + 64 * 2 + 24 * file.folder_count + 80 * file.file_count);
  EXPECT_EQ(file.names_offset, layout.toc_header.names_offset);
  EXPECT_EQ(file.file_len, layout.file_length);
  const std::string bytes = nupgen::to_bytes(layout);
  EXPECT_EQ(file.header_sha256, sha256(std::string_view(bytes).substr(0, 128)));
  EXPECT_EQ(file.toc_sha256,
            sha256(std::string_view(bytes).substr(128, layout.superblock.toc_size)));
}

TEST_F(OpenNup, LargerHeaderSizeMovesTheTocAndIsNotHashed) {
  nupgen::NupSpec spec = one_package();
  spec.header_size = 200;
  Layout layout = nupgen::plan(spec);
  // Fills the gap between byte 128 and the TOC at 200, which is 72 bytes.
  layout.patches.push_back({128, std::string(72, '\x5A')});  // neither read nor hashed
  const NupFile file = open_ok(layout);
  const std::string bytes = nupgen::to_bytes(layout);
  EXPECT_EQ(file.header_sha256, sha256(std::string_view(bytes).substr(0, 128)));
  // A correct root listing proves that the TOC was taken from offset 200, since the header hash
  // alone would not show it.
  const auto listing = list_folder(file, 0);
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->size(), 2u);
}

TEST_F(OpenNup, TocOfExactly256MiBIsAccepted) {
  Layout layout = nupgen::plan(one_package());
  // Replaces the padding instead of adding to it, which is exact as long as the plan had none; the
  // assertion below confirms the result.
  layout.toc_padding = 268435456 - layout.superblock.toc_size;
  layout.pack();
  ASSERT_EQ(layout.superblock.toc_size, 268435456u);
  const NupFile file = open_ok(layout);
  EXPECT_EQ(file.toc.size(), 268435456u);
}

TEST_F(OpenNup, ShortFilesAndOtherMagicAreNotNup) {
  std::string header = nupgen::to_bytes(nupgen::plan(one_package())).substr(0, 128);
  // One byte less than a whole header. The answer is "not a NUP" and not a read failure, although
  // the read comes up short.
  const auto short_file = open_nup(write_raw(header.substr(0, 127), "short.nup"));
  ASSERT_FALSE(short_file.has_value());
  EXPECT_EQ(short_file.error(), NupError::not_nup());

  // The header is complete but nothing follows it, so the file's length is wrong too. The magic is
  // still what gets reported.
  header.replace(0, 3, "ZIP");
  const auto other = open_nup(write_raw(header, "other.nup"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), NupError::not_nup());
}

TEST_F(OpenNup, FileSystemFailuresAreIo) {
  const auto missing = open_nup(m_dir.path() / "missing.nup");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, NupError::Kind::Io);
  EXPECT_EQ(nup_error_text(missing.error()),
            os::system_error_message(os::error_codes::file_not_found) + " (os error 2)");

  // POSIX opens a folder and refuses to read it; Windows refuses to open it.
  const auto folder = open_nup(m_dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, NupError::Kind::Io);
  // The code differs between platforms because the failure comes at a different step, so it is
  // taken from the platform's own table.
  const int code = os::error_codes::folder_read_as_file;
  EXPECT_EQ(nup_error_text(folder.error()),
            fmt::format("{} (os error {})", os::system_error_message(code), code));
}

TEST_F(OpenNup, MetaOffsetZeroMeansNoMetaBlock) {
  Layout layout = nupgen::plan(one_package());
  layout.packages[0].meta_offset = 0;
  // A size is set on purpose: if the offset were not treated as "none", the first 40 bytes of the
  // file would be parsed as meta entries.
  layout.packages[0].meta_size = 40;
  EXPECT_EQ(open_ok(layout).packages[0].meta.build_id, std::nullopt);
}

// Counts upwards from `first`: bytes_of(3, 1) gives 01 02 03.
std::string bytes_of(std::size_t n, char first) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(first + static_cast<char>(i));
  return out;
}

TEST(ParsePackageMeta, KeepsTheLastWholeBuildId) {
  using nupgen::meta_entry;
  const std::string id = build_id_bytes();
  const std::string other = bytes_of(32, 1);
  struct Case {
    std::string_view name;
    std::string block;
    std::optional<std::string> build_id;
  };
  // The optional third argument of meta_entry is the length the entry claims, so "abc" with 100
  // runs past the block. A claim of 0xFFFFFFFF plus the 8 bytes before the payload would wrap to 7
  // in 32 bits, and the entry would seem to fit. Parsing stops at such an entry without an error
  // and keeps an id found earlier.
  const Case cases[] = {
      {"empty block", "", std::nullopt},
      {"one build id", meta_entry(7, id), build_id_hex()},
      {"tag 7 of 20 bytes is skipped", meta_entry(7, bytes_of(20, 1)), std::nullopt},
      {"the later of two build ids", meta_entry(7, other) + meta_entry(7, id), build_id_hex()},
      {"other tags are skipped",
       meta_entry(1, "raw") + meta_entry(2, "x") + meta_entry(3, "") + meta_entry(4, "text") +
           meta_entry(7, id) + meta_entry(8, "\xFF") + meta_entry(99, "y"),
       build_id_hex()},
      {"an entry running past the block keeps what came before",
       meta_entry(7, id) + meta_entry(4, "abc", 100), build_id_hex()},
      {"parsing stops at an entry running past the block",
       meta_entry(4, "abc", 100) + meta_entry(7, id), std::nullopt},
      {"a length of 2^32-1 stops parsing", meta_entry(7, id, 0xFFFFFFFF), std::nullopt},
      {"fewer than 8 bytes left", meta_entry(7, id) + std::string("\x07\x00\x00\x00", 4),
       build_id_hex()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageMeta meta =
        parse_package_meta({reinterpret_cast<const std::uint8_t*>(c.block.data()), c.block.size()});
    EXPECT_EQ(meta.build_id, c.build_id);
  }
}

class ListFolder : public NupTest {};

// A node below the folder count names a folder; from there on the count is subtracted to give a
// file index. With 4 folders and 4 files, node 3 is folder 3, node 6 is file 2, and 8 is the first
// that refers to nothing.
TEST_F(ListFolder, DecodesNodesAndRefusesBadOnes) {
  using Kind = ListingNode::Kind;
  struct Case {
    std::string_view name;
    std::function<void(Layout&)> edit;
    std::uint64_t folder;
    NupResult<std::vector<ListingNode>> expected;
  };
  // Folders: 0 root, 1 exefs, 2 romfs, 3 romfs/sub. Files: 0 main, 1 main.npdm, 2 a.txt, 3 b.bin.
  const Case cases[] = {
      {"root lists its two folders", [](Layout&) {}, 0,
       std::vector<ListingNode>{{Kind::Folder, 1}, {Kind::Folder, 2}}},
      {"files and folders in any order",
       [](Layout& l) {
         // File 2 appears twice and must come back twice: the listing is returned as stored,
         // neither sorted nor freed of duplicates.
         const std::uint32_t nodes[] = {l.file_node(2), 3, l.file_node(3), l.file_node(2)};
         l.set_listing(2, nodes);
         l.pack();
       },
       2,
       std::vector<ListingNode>{
           {Kind::File, 2}, {Kind::Folder, 3}, {Kind::File, 3}, {Kind::File, 2}}},
      {"count 0 with the first index inside the TOC",
       [](Layout& l) {
         l.folders[3].first = 0;
         l.folders[3].count = 0;
       },
       3, std::vector<ListingNode>{}},
      {"count 0 with the first index past the TOC",
       [](Layout& l) {
         l.folders[3].first = 0x40000000;
         // An empty listing is still bounds-checked by its start, so a count of 0 does not excuse
         // a first index outside the TOC.
         l.folders[3].count = 0;
       },
       3, std::unexpected(damaged("folder listing out of bounds"))},
      {"listing running past the TOC", [](Layout& l) { l.folders[3].count = 100000; }, 3,
       std::unexpected(damaged("folder listing out of bounds"))},
      {"node equal to folders plus files",
       [](Layout& l) {
         // The first node is valid and the second is the first number past the last file. One bad
         // node fails the whole listing; the good part is not returned.
         const std::uint32_t nodes[] = {l.file_node(0), l.file_node(4)};
         l.set_listing(3, nodes);
         l.pack();
       },
       3, std::unexpected(damaged("folder refers to a missing node"))},
      {"folder index not below the folder count", [](Layout&) {}, 4,
       std::unexpected(damaged("folder refers to a missing node"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = nupgen::plan(one_package());
    c.edit(layout);
    // Opening succeeds even for the damaged listings, since folder contents are checked by
    // list_folder and not by open_nup.
    const NupFile file = open_ok(layout);
    EXPECT_EQ(list_folder(file, c.folder), c.expected);
  }
}

class ReadEntry : public NupTest {};

TEST_F(ReadEntry, DecodesRecordsAndChecksThemInOrder) {
  struct Case {
    std::string_view name;
    std::function<void(Layout&)> edit;
    std::uint64_t index;
    // A function and not a value, because data offsets and stored sizes are known only once the
    // layout has been planned and edited.
    std::function<NupResult<NupEntry>(const Layout&)> expected;
  };
  const auto a_txt = [](const Layout& l) -> NupResult<NupEntry> {
    // For a stored file the size and the stored size are equal, here both 5.
    NupEntry e{"a.txt", 5, l.files[2].data_offset, 5, sha256(std::string_view("alpha")), 0};
    return e;
  };
  const auto fail = [](NupError error) {
    // The error is captured by copy because the returned function outlives the parameter.
    return [error](const Layout&) -> NupResult<NupEntry> { return std::unexpected(error); };
  };
  // In the two bounds cases a.txt has 5 stored bytes: starting 4 before the end it runs over by
  // one, and starting at 2^64 - 3 its end wraps to 2.
  const Case cases[] = {
      {"a stored file", [](Layout&) {}, 2, a_txt},
      {"a compressed file", [](Layout&) {}, 3,
       [](const Layout& l) -> NupResult<NupEntry> {
         return NupEntry{"b.bin",
                         3000,
                         l.files[3].data_offset,
                         l.files[3].stored_size,
                         sha256(repeat_text("bravo", 3000)),
                         1};
       }},
      {"index not below the file count", [](Layout&) {}, 4,
       fail(damaged("file index out of bounds"))},
      {"name past the names area, before the compression",
       [](Layout& l) {
         // A name as long as the entire names area fits only at offset 0, so from this file's
         // offset it runs over the end.
         l.files[2].name_length = static_cast<std::uint32_t>(l.names.size());
         l.files[2].compression = 2;
       },
       2, fail(damaged("a name is out of bounds"))},
      {"compression 2, before the bounds",
       [](Layout& l) {
         l.files[2].compression = 2;
         // Out of bounds as well, but the unknown compression must be reported first.
         l.files[2].data_offset = u64_max;
       },
       2, fail(NupError::unsupported())},
      {"stored bytes past the end of the file",
       [](Layout& l) { l.files[2].data_offset = l.file_length - 4; }, 2,
       fail(damaged("a.txt points outside the file"))},
      {"stored bytes end overflows", [](Layout& l) { l.files[2].data_offset = u64_max - 2; }, 2,
       fail(damaged("a.txt points outside the file"))},
      {"stored file with size 10 and stored size 0",
       [](Layout& l) {
         l.files[2].size = 10;
         l.files[2].stored_size = 0;
         l.files[2].data_offset = u64_max;  // not bounds-checked without stored bytes
       },
       2, fail(damaged("a.txt: raw size mismatch"))},
      {"compressed file with stored size 0 is a record",
       [](Layout& l) {
         // The sizes of a compressed file may differ, so the record is returned as it stands. Its
         // offset is passed on unchecked because there are no stored bytes to locate.
         l.files[3].stored_size = 0;
         l.files[3].data_offset = u64_max;
       },
       3,
       [](const Layout&) -> NupResult<NupEntry> {
         return NupEntry{"b.bin", 3000, u64_max, 0, sha256(repeat_text("bravo", 3000)), 1};
       }},
      {"invalid UTF-8 in a name",
       [](Layout& l) {
         l.files[2].name_offset = l.add_name("a\xFF.txt");
         // Counts raw bytes: one for "a", one for the invalid byte and four for ".txt".
         l.files[2].name_length = 6;
         l.pack();
       },
       2,
       [](const Layout& l) -> NupResult<NupEntry> {
         // The invalid byte is replaced by U+FFFD, three bytes in UTF-8, so the decoded name is 8
         // bytes long while the record says 6.
         return NupEntry{"a\xEF\xBF\xBD.txt",
                         5,
                         l.files[2].data_offset,
                         5,
                         sha256(std::string_view("alpha")),
                         0};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = nupgen::plan(one_package());
    c.edit(layout);
    const NupFile file = open_ok(layout);
    // The expectation is built from the edited layout, so it follows offsets that pack() has
    // moved.
    EXPECT_EQ(read_entry(file, c.index), c.expected(layout));
  }
}

// Io text is passed through unchanged, while damage and zstd errors put a fixed prefix before
// their detail.
TEST(NupErrorText, EachKind) {
  EXPECT_EQ(nup_error_text(NupError::io("Permission denied (os error 13)")),
            "Permission denied (os error 13)");
  EXPECT_EQ(nup_error_text(NupError::not_nup()), "not a NUP package (wrong header)");
  EXPECT_EQ(nup_error_text(NupError::unsupported()),
            "this NUP uses a format version or features this reader does not know");
  EXPECT_EQ(nup_error_text(damaged("no packages")),
            "the NUP is damaged or incomplete: no packages");
  EXPECT_EQ(nup_error_text(NupError::zstd("Unknown frame descriptor")),
            "zstd: Unknown frame descriptor");
}

}  // namespace
}  // namespace lrk::nup
