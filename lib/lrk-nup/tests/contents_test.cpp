// Walks, lookups, content and prefix reads, build ids and identity of opened NUP files.
#include "lrk/nup/contents.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "lrk/base/text.hpp"
#include "nup_fixture.hpp"

namespace lrk::nup {
namespace {

using namespace testing_support;
using nupgen::Compression;
using nupgen::FolderSpec;
using nupgen::Layout;

// As a data offset this lies past the end of the file, so an entry built with it can only give its
// expected result if the code under test answers before reading at that offset.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

NupError damaged(std::string text) { return NupError::damaged(std::move(text)); }

// Keeps the walk order, so comparing the result with a literal list checks the order of the
// entries as well as their paths.
std::vector<std::string> paths_of(const std::vector<WalkEntry>& walked) {
  std::vector<std::string> paths;
  for (const WalkEntry& item : walked) paths.push_back(item.path);
  return paths;
}

// With no ExeFS in the package, the file records start with the first romfs file. The tests that
// call read_entry with a fixed index depend on that.
nupgen::NupSpec romfs_only(FolderSpec romfs) {
  nupgen::PackageSpec package;
  package.romfs = std::move(romfs);
  return nupgen::NupSpec{{package}, 128, 16};
}

// Both at() and value() throw when the package or its romfs folder is absent, so a wrongly built
// layout ends the test instead of walking from a made-up index.
std::uint32_t romfs_of(const NupFile& file) { return file.packages.at(0).romfs_folder.value(); }

// An empty subclass of the shared fixture gives these tests a suite name of their own; the other
// suites below do the same.
class WalkFolder : public NupTest {};

// The files of a folder come before anything in its subfolders, and then the subfolder listed last
// is taken first. Here x and y lead, B follows with b1, and only then comes A with a1 and its own
// subfolder A1. Paths are relative to the start folder, so none begins with "romfs/".
TEST_F(WalkFolder, FilesInListingOrderThenSubfoldersLastFirst) {
  const FolderSpec romfs{
      "romfs",
      {stored("x", "1"), stored("y", "2")},
      {FolderSpec{"A", {stored("a1", "3")}, {FolderSpec{"A1", {stored("a11", "4")}, {}}}},
       FolderSpec{"B", {stored("b1", "5")}, {}}}};
  const NupFile file = open_ok(nupgen::plan(romfs_only(romfs)));
  const auto walked = walk_folder(file, romfs_of(file));
  ASSERT_TRUE(walked.has_value()) << nup_error_text(walked.error());
  EXPECT_EQ(paths_of(*walked), (std::vector<std::string>{"x", "y", "B/b1", "A/a1", "A/A1/a11"}));
  // The path carries the folders, while the entry keeps the bare name from its record: "B/b1"
  // against "b1".
  EXPECT_EQ(walked->at(2).entry.name, "b1");
  EXPECT_EQ(walked->at(2).entry.sha256, sha256(std::string_view("5")));
}

// Sixty-four nested folders below the start are walked and sixty-five are refused. The refusal is
// an error for the whole walk, not a shortened list.
TEST_F(WalkFolder, DepthLimitIs64BelowTheStart) {
  for (const int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    // This is already one folder, which is why the loop starts at 1. For a depth of 64 it adds 63
    // wrappers, and the file ends up under 64 folders named "d".
    FolderSpec chain{"d", {stored("deep", "x")}, {}};
    for (int i = 1; i < depth; ++i) chain = FolderSpec{"d", {}, {chain}};
    const NupFile file = open_ok(nupgen::plan(romfs_only(FolderSpec{"romfs", {}, {chain}})));
    const auto walked = walk_folder(file, romfs_of(file));
    if (depth == 64) {
      ASSERT_TRUE(walked.has_value()) << nup_error_text(walked.error());
      std::string expected;
      for (int i = 0; i < depth; ++i) expected += "d/";
      EXPECT_EQ(paths_of(*walked), std::vector<std::string>{expected + "deep"});
    } else {
      EXPECT_EQ(walked, std::unexpected(damaged("folder tree too deep")));
    }
  }
}

// Each case damages a fresh plan of the same package. The file still has to open, so the fault
// comes to light only when the walk reaches it. Cases that replace a listing call pack()
// afterwards; those that change one field of a record do not.
TEST_F(WalkFolder, RefusesDamagedTrees) {
  // Folders: 0 root, 1 exefs, 2 romfs, 3 romfs/sub. Files: 0 main, 1 main.npdm, 2 a.txt, 3 b.bin.
  struct Case {
    std::string_view name;
    // Runs on the planned layout before the file is written and opened.
    std::function<void(Layout&)> edit;
    // Index of the folder the walk begins at: 0 takes in both exefs and romfs, 2 only romfs. A
    // fault outside the start folder's subtree would not be met.
    std::uint64_t start;
    NupResult<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {"the whole package from its root", [](Layout&) {}, 0,
       std::vector<std::string>{"romfs/a.txt", "romfs/sub/b.bin", "exefs/main", "exefs/main.npdm"}},
      {"a file listed in two folders appears twice",
       [](Layout& l) {
         // Folder 2 goes on listing a.txt itself, so the walk meets three file nodes. Files may
         // repeat, unlike folders, as long as the total stays within the number of file records,
         // which is four here.
         const std::uint32_t nodes[] = {l.file_node(3), l.file_node(2)};
         l.set_listing(3, nodes);
         l.pack();
       },
       2, std::vector<std::string>{"a.txt", "sub/b.bin", "sub/a.txt"}},
      {"start index not below the folder count", [](Layout&) {}, 4,
       std::unexpected(damaged("folder refers to a missing node"))},
      {"a listing naming the start folder",
       [](Layout& l) {
         // File nodes go through file_node(), while a folder node is its plain index. The 2
         // therefore makes sub contain romfs, a loop that would never end if the walk did not
         // count its start folder as already seen.
         const std::uint32_t nodes[] = {l.file_node(3), 2};
         l.set_listing(3, nodes);
         l.pack();
       },
       2, std::unexpected(damaged("folder listed twice"))},
      {"a folder listed in two folders",
       [](Layout& l) {
         // There is no loop here: folder 3 merely has two parents, exefs and romfs. Walking from 0
         // reaches both listings, and the second mention is refused.
         const std::uint32_t nodes[] = {l.file_node(0), 3};
         l.set_listing(1, nodes);
         l.pack();
       },
       0, std::unexpected(damaged("folder listed twice"))},
      {"more file nodes than files",
       [](Layout& l) {
         // Three file nodes in exefs plus a.txt and b.bin under romfs make five, one more than the
         // four file records. This bound keeps repeated listings from growing the result without
         // limit.
         const std::uint32_t nodes[] = {l.file_node(0), l.file_node(1), l.file_node(2)};
         l.set_listing(1, nodes);
         l.pack();
       },
       0, std::unexpected(damaged("too many files listed"))},
      {"a listing error in a subfolder", [](Layout& l) { l.folders[3].count = 100000; }, 2,
       std::unexpected(damaged("folder listing out of bounds"))},
      {"a record error", [](Layout& l) { l.files[3].compression = 2; }, 2,
       std::unexpected(NupError::unsupported())},
      {"a folder name out of bounds",
       [](Layout& l) { l.folders[3].name_length = static_cast<std::uint32_t>(l.names.size()); }, 2,
       std::unexpected(damaged("a name is out of bounds"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = nupgen::plan(one_package());
    c.edit(layout);
    const NupFile file = open_ok(layout);
    const auto walked = walk_folder(file, c.start);
    // Expected successes hold only paths, so the entries are reduced to paths first; failures are
    // compared by their error.
    if (c.expected) {
      ASSERT_TRUE(walked.has_value()) << nup_error_text(walked.error());
      EXPECT_EQ(paths_of(*walked), *c.expected);
    } else {
      EXPECT_EQ(walked.error(), c.expected.error());
    }
  }
}

// The file itself opens with a folder name of 40000 bytes; it is the walk that refuses to build a
// path from it. The test shows that a limit exists below that length, not where it lies.
TEST_F(WalkFolder, CapsTheLengthOfOnePath) {
  const FolderSpec romfs{
      "romfs", {}, {FolderSpec{std::string(40000, 'n'), {stored("f", "x")}, {}}}};
  const NupFile file = open_ok(nupgen::plan(romfs_only(romfs)));
  EXPECT_EQ(walk_folder(file, romfs_of(file)), std::unexpected(damaged("folder path too long")));
}

TEST_F(WalkFolder, CapsWhatAllPathsTakeTogether) {
  // Thousands of files sharing one long name: the TOC stays small, the paths would not.
  const std::size_t name_size = 30000;
  // Every walked entry holds the long name twice, as its path and as its entry name, hence the
  // factor 2. The division rounds down, so one more file is enough to pass the limit and the
  // second is a margin. Counting the paths alone would reach only about half of the limit and the
  // test would fail.
  const std::size_t count = max_walk_path_total_bytes / (2 * name_size) + 2;
  FolderSpec romfs{"romfs", {}, {}};
  for (std::size_t i = 0; i < count; ++i) romfs.files.push_back(stored("f", ""));
  Layout layout = nupgen::plan(romfs_only(romfs));
  // The name is stored once and every record is pointed at it, replacing the planned "f". That is
  // how a small table of contents comes to describe a huge amount of path text.
  const std::uint32_t shared = layout.add_name(std::string(name_size, 'n'));
  for (nupgen::FileRecord& record : layout.files) {
    record.name_offset = shared;
    record.name_length = static_cast<std::uint32_t>(name_size);
  }
  // Needed after the edits to the name table and the records, so that the written file contains
  // them.
  layout.pack();
  const NupFile file = open_ok(layout);
  EXPECT_EQ(walk_folder(file, romfs_of(file)), std::unexpected(damaged("folder paths too large")));
}

class FindInFolder : public NupTest {};

// The result has two layers: the outer one carries an error, the inner optional says whether the
// name was found. A wrong case, a file one level down and the name of a folder all count as not
// found, while a folder index that does not exist is an error.
TEST_F(FindInFolder, MatchesNamesExactlyInOneFolder) {
  const NupFile file = open_ok(nupgen::plan(one_package()));
  const auto found = find_in_folder(file, 2, "a.txt");
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->size, 5u);
  // A default-constructed result is a success holding an empty optional, which is what "no such
  // file" looks like.
  const NupResult<std::optional<NupEntry>> none;
  EXPECT_EQ(find_in_folder(file, 2, "A.TXT"), none);
  EXPECT_EQ(find_in_folder(file, 2, "b.bin"), none);  // in a subfolder
  EXPECT_EQ(find_in_folder(file, 2, "sub"), none);    // a folder
  EXPECT_EQ(find_in_folder(file, 9, "a.txt"),
            std::unexpected(damaged("folder refers to a missing node")));
}

// The lookup reads records in listing order and stops at the first bad one. The error of "main" is
// reported even though the wanted "main.npdm" is intact.
TEST_F(FindInFolder, ErrorsOfEarlierRecordsPassThrough) {
  Layout layout = nupgen::plan(one_package());
  layout.files[0].compression = 2;  // "main", listed before "main.npdm"
  const NupFile file = open_ok(layout);
  EXPECT_EQ(find_in_folder(file, 1, "main.npdm"), std::unexpected(NupError::unsupported()));
}

// Files: 0 z.bin (Zstandard), 1 s.bin, 2 e.bin (empty), 3 m50, 4 big.bin, 5 bigz.bin (Zstandard).
constexpr std::uint64_t big_size = 6u << 20;  // large enough for large reads (two threads)

// The bytes depend only on the seed, so a later call with the same seed rebuilds the expected
// content without keeping a copy.
std::vector<std::uint8_t> generated(std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(big_size);
  nupgen::semi_random(seed)(0, bytes);
  return bytes;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Laid out once (compressing the large content takes a while); cases edit copies.
const Layout& contents_layout() {
  // The order of this list fixes the record indices used in the tests below. Inserting a file
  // anywhere but at the end would shift them.
  static const Layout layout = nupgen::plan(romfs_only(FolderSpec{
      "romfs",
      {zstd("z.bin", repeat_text("zulu", 10000)), stored("s.bin", repeat_text("sierra", 10000)),
       stored("e.bin", ""), stored("m50", std::string(50, 'm')),
       stored("big.bin", text_of(generated(1))), zstd("bigz.bin", text_of(generated(2)))},
      {}}));
  return layout;
}

class ContentRead : public NupTest {};

// Each case is read twice, once into a single buffer and once through a sink, and both must agree
// on the bytes or on the error.
TEST_F(ContentRead, ReadsAndChecksWholeContents) {
  struct Case {
    std::string_view name;
    std::function<void(Layout&)> edit;
    // Index of the file record, as numbered in the comment above big_size.
    std::uint64_t index;
    NupResult<std::vector<std::uint8_t>> expected;
  };
  const Case cases[] = {
      {"stored", [](Layout&) {}, 1, bytes_of(repeat_text("sierra", 10000))},
      {"Zstandard", [](Layout&) {}, 0, bytes_of(repeat_text("zulu", 10000))},
      {"empty", [](Layout&) {}, 2, std::vector<std::uint8_t>{}},
      {"bytes after the frame are not read", [](Layout& l) { l.files[0].stored_size += 64; }, 0,
       bytes_of(repeat_text("zulu", 10000))},
      {"large stored", [](Layout&) {}, 4, generated(1)},
      {"large Zstandard, two threads", [](Layout&) {}, 5, generated(2)},
      {"empty content against another digest",
       [](Layout& l) { l.files[2].sha256 = sha256(std::string_view("x")); }, 2,
       std::unexpected(damaged("e.bin: SHA-256 mismatch"))},
      {"one changed stored byte",
       [](Layout& l) {
         // The sizes still match after this patch, so nothing but the digest can reveal it.
         l.patches.push_back({l.files[1].data_offset + 777, "#"});
       },
       1, std::unexpected(damaged("s.bin: SHA-256 mismatch"))},
      {"one changed byte of a large stored content",
       [](Layout& l) {
         // The changed byte lies 5 MiB into a content of 6 MiB, so hashing only the first part of
         // a large read would miss it.
         l.patches.push_back({l.files[4].data_offset + (5u << 20), "#"});
       },
       4, std::unexpected(damaged("big.bin: SHA-256 mismatch"))},
      {"a frame one byte longer than the size", [](Layout& l) { l.files[0].size -= 1; }, 0,
       std::unexpected(damaged("z.bin: size mismatch after decompression"))},
      {"a frame one byte longer than the size, two threads",
       [](Layout& l) { l.files[5].size -= 1; }, 5,
       std::unexpected(damaged("bigz.bin: size mismatch after decompression"))},
      {"a frame shorter than the size", [](Layout& l) { l.files[0].size += 1; }, 0,
       std::unexpected(damaged("z.bin: size mismatch after decompression"))},
      {"stored bytes that are not a frame", [](Layout& l) { l.files[1].compression = 1; }, 1,
       std::unexpected(NupError::zstd("Unknown frame descriptor"))},
      {"fewer stored bytes than a frame header", [](Layout& l) { l.files[0].stored_size = 3; }, 0,
       std::unexpected(NupError::zstd("Src size is incorrect"))},
      {"a compressed content without stored bytes", [](Layout& l) { l.files[0].stored_size = 0; },
       0, std::unexpected(NupError::zstd("Src size is incorrect"))},
      {"a frame cut short", [](Layout& l) { l.files[0].stored_size -= 10; }, 0,
       std::unexpected(NupError::io("unexpected end of file"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the shared layout must stay unedited for the later cases and tests.
    Layout layout = contents_layout();
    c.edit(layout);
    const NupFile file = open_ok(layout);
    const auto entry = read_entry(file, c.index);
    // Reading the record has to succeed in the damaged cases too; the faults belong to the content
    // read that follows.
    ASSERT_TRUE(entry.has_value()) << nup_error_text(entry.error());
    const auto content = read_entry_content(file, *entry);
    EXPECT_EQ(content, c.expected) << (content ? "" : nup_error_text(content.error()));
    // The streaming face reads and checks the same way.
    std::vector<std::uint8_t> streamed;
    const auto checked = stream_entry_content(file, *entry, [&](std::span<const std::uint8_t> b) {
      streamed.insert(streamed.end(), b.begin(), b.end());
    });
    // After an error the collected bytes are not compared. A sink may already have been given data
    // when the read fails, so callers must not trust what they received until the call returns
    // success.
    if (c.expected) {
      EXPECT_TRUE(checked.has_value()) << nup_error_text(checked.error());
      EXPECT_EQ(streamed, *c.expected);
    } else {
      EXPECT_EQ(checked, std::unexpected(c.expected.error()));
    }
  }
}

// Only the error kind and the presence of a text are checked, since the wording comes from the
// decoder and depends on where it stumbles.
TEST_F(ContentRead, CorruptFrameIsAnIoErrorWithTheDecoderText) {
  Layout layout = contents_layout();
  // The damage starts 100000 bytes in, so the frame header is still readable and the failure
  // happens during decoding. The compressed content must stay longer than that for the patch to
  // hit it.
  layout.patches.push_back({layout.files[5].data_offset + 100000, std::string(64, '\xA5')});
  const NupFile file = open_ok(layout);
  const auto entry = read_entry(file, 5);
  ASSERT_TRUE(entry.has_value());
  const auto result = verify_entry_content(file, *entry);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, NupError::Kind::Io);
  EXPECT_FALSE(result.error().text.empty());
}

// The entry is built by hand: it claims 100 stored bytes starting 10 bytes before the end of the
// file, so only 10 can be read. A whole read reports this as a size mismatch, even for
// uncompressed data, whereas a prefix read of such an entry reports an unexpected end of file.
TEST_F(ContentRead, ContentsCutShortBySizeMismatch) {
  const Layout& layout = contents_layout();
  const NupFile file = open_ok(layout);
  // As if the file had been cut after it was opened.
  const NupEntry cut{"cut.bin", 100, file.file_len - 10, 100, {}, 0};
  EXPECT_EQ(read_entry_content(file, cut),
            std::unexpected(damaged("cut.bin: size mismatch after decompression")));
}

// The size is one byte over the limit and the offset is unreadable. Getting the size error shows
// that this check comes before any read.
TEST_F(ContentRead, RefusesOver512MiBBeforeTouchingTheFile) {
  const NupFile file = open_ok(contents_layout());
  const NupEntry huge{"huge.bin", max_whole_content + 1, u64_max, 1, {}, 0};
  EXPECT_EQ(read_entry_content(file, huge),
            std::unexpected(damaged("huge.bin is too large to read whole")));
}

// The counterpart of the test above: a size equal to the limit is still accepted. Zeros compress
// to very little, so the file stays small although the buffer read from it takes 512 MiB.
TEST_F(ContentRead, Reads512MiBWhole) {
  const nupgen::FileSpec zeros{
      "zeros.bin",
      nupgen::Content::generated(max_whole_content,
                                 [](std::uint64_t, std::span<std::uint8_t> out) {
                                   // The offset argument is ignored because the content is the
                                   // same at every position.
                                   std::fill(out.begin(), out.end(), std::uint8_t{0});
                                 }),
      Compression::Zstd, 3};
  const NupFile file = open_ok(nupgen::plan(romfs_only(FolderSpec{"romfs", {zeros}, {}})));
  const auto entry = read_entry(file, 0);
  ASSERT_TRUE(entry.has_value());
  const auto content = read_entry_content(file, *entry);
  ASSERT_TRUE(content.has_value()) << nup_error_text(content.error());
  EXPECT_EQ(content->size(), max_whole_content);
}

// An exception from the sink reaches the caller unchanged. The check afterwards goes through the
// same open file, so an abandoned read must leave nothing behind that disturbs the next one, in
// the two-thread case as well.
TEST_F(ContentRead, SinkFailureEndsTheReadButLeavesTheFileUsable) {
  const NupFile file = open_ok(contents_layout());
  for (const std::uint64_t index : {0u, 4u, 5u}) {  // small, large stored, large Zstandard
    SCOPED_TRACE(index);
    const auto entry = read_entry(file, index);
    ASSERT_TRUE(entry.has_value());
    EXPECT_THROW(
        (void)stream_entry_content(
            file, *entry, [](std::span<const std::uint8_t>) { throw std::runtime_error("full"); }),
        std::runtime_error);
    EXPECT_TRUE(verify_entry_content(file, *entry).has_value());
  }
}

// Six threads share one open file and each reads its own content, so small, empty and large reads
// overlap.
TEST_F(ContentRead, ConcurrentReadsThroughOneFile) {
  const NupFile file = open_ok(contents_layout());
  std::vector<std::thread> readers;
  // One slot for each of the six files. Each thread writes only its own slot and the vector is
  // never resized, so no lock is needed; the slots are read after all threads have joined.
  std::vector<int> failures(6, 0);
  for (std::uint32_t t = 0; t < failures.size(); ++t) {
    // The index t is captured by value because the loop goes on changing it while the threads run.
    readers.emplace_back([&file, &failures, t] {
      for (int round = 0; round < 3; ++round) {
        const auto entry = read_entry(file, t);
        if (!entry || !verify_entry_content(file, *entry)) ++failures[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
}

class PrefixRead : public NupTest {};

// A prefix cannot be checked against the digest of the whole content, so a wrong digest goes
// unnoticed here. Damage shows up only when it stops the requested bytes from being read or
// decoded.
TEST_F(PrefixRead, ReadsTheFirstBytesUnchecked) {
  struct Case {
    std::string_view name;
    // A function rather than a finished entry, because some cases need the length of the opened
    // file.
    std::function<NupEntry(const NupFile&)> entry;
    std::uint64_t n;
    NupResult<std::vector<std::uint8_t>> expected;
  };
  const auto record = [](std::uint64_t index) {
    return [index](const NupFile& file) { return read_entry(file, index).value(); };
  };
  // Edits the entry in memory after it was read. The file on disk stays as it is, which lets all
  // cases share one open file.
  const auto changed = [](std::uint64_t index, std::function<void(NupEntry&)> edit) {
    return [index, edit](const NupFile& file) {
      NupEntry entry = read_entry(file, index).value();
      edit(entry);
      return entry;
    };
  };
  // The count asked for is capped by the size of the entry: 96 bytes of a 50-byte file give 50.
  // When that leaves nothing, no read takes place, so the bad offset of the empty entry does no
  // harm. If the entry promises more than the data yields, the result is an error and not a
  // shorter prefix.
  const Case cases[] = {
      {"96 of a 50-byte file", record(3), 96, bytes_of(std::string(50, 'm'))},
      {"some decoded bytes", record(0), 6, bytes_of("zulu0z")},
      {"some stored bytes, digest not checked", changed(1, [](NupEntry& e) { e.sha256 = {}; }), 6,
       bytes_of("sierra")},
      {"nothing asked", record(1), 0, std::vector<std::uint8_t>{}},
      {"an empty file is not touched",
       [](const NupFile&) { return NupEntry{"x", 0, u64_max, 7, {}, 1}; }, 96,
       std::vector<std::uint8_t>{}},
      {"a frame that ends early", changed(0, [](NupEntry& e) { e.size = 50000; }), 45000,
       std::unexpected(NupError::io("unexpected end of file"))},
      {"stored bytes that end early",
       [](const NupFile& file) { return NupEntry{"x", 100, file.file_len - 10, 100, {}, 0}; }, 96,
       std::unexpected(NupError::io("unexpected end of file"))},
      {"stored bytes that are not a frame", changed(1, [](NupEntry& e) { e.compression = 1; }), 96,
       std::unexpected(NupError::zstd("Unknown frame descriptor"))},
  };
  const NupFile file = open_ok(contents_layout());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_entry_prefix(file, c.entry(file), c.n), c.expected);
  }
}

class BuildId : public NupTest {};

// Builds a header with the magic at the front and, from 64 to 95, bytes equal to their own
// position. The build id taken from it is therefore 40 41 42 and so on up to 5f in hex, and a
// misplaced read shows at once.
std::string module_header(std::string_view magic, std::size_t size = 96) {
  std::string bytes(size, '\0');
  bytes.replace(0, magic.size(), magic);
  // The upper bound follows the size, so a 95-byte header gets its last value at position 94 and
  // nothing is written past its end.
  for (std::size_t i = 64; i < std::min<std::size_t>(size, 96); ++i) {
    bytes[i] = static_cast<char>(i);
  }
  return bytes;
}

// A main file with a known magic and at least 96 bytes supplies the id, even when a meta block is
// present. Otherwise the meta block does, and with neither the result is a success holding no id.
TEST_F(BuildId, FromTheMainHeaderElseTheMetaBlock) {
  const std::string digits64 = "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f";
  // Twenty bytes, positions 64 to 83, written as two digits each.
  const std::string digits40 = digits64.substr(0, 40);
  // Clears positions 84 to 95, which turns a 32-byte id into a 20-byte one padded with zeros. The
  // input must have at least 96 bytes.
  const auto short_form = [](std::string bytes) {
    std::fill(bytes.begin() + 84, bytes.begin() + 96, '\0');
    return bytes;
  };
  struct Case {
    std::string_view name;
    std::optional<nupgen::FolderSpec> exefs;
    bool meta;
    NupResult<std::optional<std::string>> expected;
  };
  // Another file is listed ahead of main, so the id is found only if main is looked up by name and
  // not taken as the first file.
  const auto exefs_with = [](nupgen::FileSpec main) {
    return FolderSpec{"exefs", {stored("rtld", "r"), std::move(main)}, {}};
  };
  std::string byte90 = short_form(module_header("NRO0"));
  // One nonzero byte among the last twelve is enough to keep the long form. The expected text is
  // the 40 digits, six zero bytes for 84 to 89, then 01 and five more zero bytes, 64 digits in
  // all.
  byte90[90] = 1;
  const Case cases[] = {
      {"NSO0 header", exefs_with(stored("main", module_header("NSO0", 200))), true, digits64},
      {"NRO0 header with 84 to 95 zero",
       exefs_with(stored("main", short_form(module_header("NRO0")))), true, digits40},
      {"NRO0 header with byte 90 set", exefs_with(stored("main", byte90)), true,
       "404142434445464748494a4b4c4d4e4f50515253000000000000010000000000"},
      {"compressed main", exefs_with(zstd("main", module_header("NSO0", 5000))), false, digits64},
      {"other magic", exefs_with(stored("main", module_header("MOD0"))), true, build_id_hex()},
      {"main of 95 bytes", exefs_with(stored("main", module_header("NSO0", 95))), true,
       build_id_hex()},
      {"no main (names are case-sensitive)", exefs_with(stored("Main", module_header("NSO0"))),
       true, build_id_hex()},
      {"no ExeFS, meta block", std::nullopt, true, build_id_hex()},
      {"neither", std::nullopt, false, std::optional<std::string>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nupgen::PackageSpec package;
    package.exefs = c.exefs;
    if (c.meta) package.meta = nupgen::meta_entry(7, build_id_bytes());
    const NupFile file = open_ok(nupgen::plan(nupgen::NupSpec{{package}, 128, 16}));
    EXPECT_EQ(package_build_id(file, file.packages.at(0)), c.expected);
  }
}

// A meta block is available, yet the failed read of main is reported instead of falling back to
// it. Only a main file that is absent, too short or of another magic leads to the meta block.
TEST_F(BuildId, ErrorsOfTheLookupAndTheReadPassThrough) {
  nupgen::PackageSpec package;
  package.exefs = FolderSpec{"exefs", {stored("main", module_header("NSO0"))}, {}};
  package.meta = nupgen::meta_entry(7, build_id_bytes());
  Layout layout = nupgen::plan(nupgen::NupSpec{{package}, 128, 16});
  layout.files[0].compression = 1;  // the stored header is not a frame
  const NupFile file = open_ok(layout);
  EXPECT_EQ(package_build_id(file, file.packages.at(0)),
            std::unexpected(NupError::zstd("Unknown frame descriptor")));
}

class Identity : public NupTest {};

TEST_F(Identity, CoversSuperblockTocAndLengthOnly) {
  const Layout layout = nupgen::plan(one_package());
  // Declared outside the block so that it outlives the file opened there and can be compared with
  // the later ones.
  NupIdentity identity;
  {
    // Closed before the file is written again: Windows does not replace a file that is open.
    const NupFile first = open_ok(layout);
    identity = nup_identity(first);
    EXPECT_EQ(identity.header, to_hex(first.header_sha256));
    EXPECT_EQ(identity.toc, to_hex(first.toc_sha256));
    EXPECT_EQ(identity.size, layout.file_length);
  }
  // The same layout written and opened again gives the same identity, so it does not depend on the
  // particular opened file.
  EXPECT_EQ(nup_identity(open_ok(layout)), identity);

  Layout changed_blob = layout;
  // Changes the first content byte of a.txt without updating its digest. The identity stays equal,
  // so a matching identity says nothing about whether the contents are intact.
  changed_blob.patches.push_back({layout.files[2].data_offset, "A"});
  EXPECT_EQ(nup_identity(open_ok(changed_blob)), identity);

  Layout changed_toc = layout;
  // The version is a field changed in place, so the length stays the same while both digests move.
  changed_toc.packages[0].version = 1;
  const NupIdentity other = nup_identity(open_ok(changed_toc));
  EXPECT_NE(other.toc, identity.toc);
  EXPECT_NE(other.header, identity.header);  // the superblock holds the TOC digest
  EXPECT_EQ(other.size, identity.size);
}

}  // namespace
}  // namespace lrk::nup
