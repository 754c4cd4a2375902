// The NUP writer: generated contents are reproducible at any offset, and the streamed file is
// byte for byte the in-memory one.
#include "lrk/nupgen/nupgen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "lrk/testing/temp_dir.hpp"

namespace lrk::nupgen {
namespace {

// Each call builds a new generator from the seed, so matching results can't come from state left
// by an earlier call.
std::vector<std::uint8_t> generate(std::uint64_t seed, std::uint64_t offset, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  semi_random(seed)(offset, out);
  return out;
}

TEST(SemiRandom, GivesTheSameBytesAtAnyOffset) {
  const std::vector<std::uint8_t> whole = generate(5, 0, 20000);
  const std::vector<std::uint8_t> piece = generate(5, 5000, 7000);
  // The piece covers bytes 5000 to 11999 of the whole; std::equal checks no end for its second
  // range, so the whole must hold at least 12000 bytes.
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + 5000));
  EXPECT_EQ(generate(5, 0, 20000), whole);
  EXPECT_NE(generate(6, 0, 20000), whole);
  // Compressible, but not trivially so.
  const std::string frame = zstd_frame(std::string(whole.begin(), whole.end()));
  // For 20000 input bytes the frame must be larger than 2500 and smaller than 10000 bytes.
  EXPECT_LT(frame.size(), whole.size() / 2);
  EXPECT_GT(frame.size(), whole.size() / 8);
}

TEST(WriteNup, StreamsTheSameBytesAsInMemory) {
  PackageSpec package;
  package.title_id = 0x0100000000010000;
  package.romfs =
      FolderSpec{"romfs",
                 {{"plain", Content::of("plain bytes"), Compression::Stored, 3},
                  {"gen", Content::generated(300000, semi_random(1)), Compression::Stored, 3},
                  {"genz", Content::generated(300000, semi_random(2)), Compression::Zstd, 3}},
                 {}};
  package.meta = meta_entry(7, std::string(32, '\x11'));
  Layout layout = plan(NupSpec{{package}, 160, 64});
  layout.patches.push_back({layout.files[1].data_offset + 10, "patched"});
  // The length now runs three bytes past the plan, so both outputs have to cover a tail that no
  // planned content accounts for.
  layout.file_length += 3;

  const lrk::testing::TempDir temp;
  const std::filesystem::path& folder = temp.path();
  const auto path = folder / "t.nup";
  const auto written = write_nup(layout, path);
  ASSERT_TRUE(written.has_value()) << written.error();
  std::ifstream in(path, std::ios::binary);
  const std::string on_disk{std::istreambuf_iterator<char>(in), {}};
  const std::string in_memory = to_bytes(layout);
  EXPECT_EQ(on_disk.size(), layout.file_length);
  // Comparing inside EXPECT_TRUE keeps a mismatch from dumping both large binary strings into the
  // log.
  EXPECT_TRUE(on_disk == in_memory);
  // Equality alone would also hold if both outputs lacked the patch, so its 7 bytes are looked up
  // directly.
  EXPECT_EQ(in_memory.substr(layout.files[1].data_offset + 10, 7), "patched");
  EXPECT_EQ(layout.blobs[0].offset % 64, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "t.nup.part"));

  // The parent folder is never created, so the error must come back in the result.
  const auto failed = write_nup(layout, folder / "missing" / "t.nup");
  EXPECT_FALSE(failed.has_value());
}

}  // namespace
}  // namespace lrk::nupgen
