// Test fixtures for the NUP reader.
#include "nup_fixture.hpp"

#include <fstream>

#include "lrk/base/text.hpp"

namespace lrk::nup::testing_support {

// Describes small packages in memory and turns them into files that a reader test can open. The
// file and text builders feed one_package, whose description can be planned into a layout; NupTest
// then writes that layout, or plain bytes, into its temporary folder and opens the result.
// Failures to write a layout or to open it are recorded as test failures, not thrown.
nupgen::FileSpec stored(std::string name, std::string_view bytes) {
  return {std::move(name), nupgen::Content::of(bytes), nupgen::Compression::Stored, 3};
}

nupgen::FileSpec zstd(std::string name, std::string_view bytes) {
  return {std::move(name), nupgen::Content::of(bytes), nupgen::Compression::Zstd, 3};
}

// The running number keeps the repeats from being identical and ends the loop even for an empty
// seed. Seed "ab" with size 7 grows to "ab0ab1ab2" and is cut to "ab0ab1a".
std::string repeat_text(std::string_view seed, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; out.size() < size; ++i) {
    out += seed;
    out += std::to_string(i);
  }
  out.resize(size);
  return out;
}

std::string build_id_bytes() {
  std::string id(32, '\0');
  // Counts from 0xA0 to 0xBF, so no two of the 32 bytes are equal and a read at a shifted offset
  // shows.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<char>(0xA0 + i);
  return id;
}

std::string build_id_hex() {
  const std::string id = build_id_bytes();
  return to_hex({reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
}

nupgen::NupSpec one_package() {
  std::string main(96, '\0');
  main.replace(0, 4, "NSO0");
  main += "code";
  nupgen::PackageSpec package;
  package.title_id = 0x0100000000010000;
  package.exefs =
      nupgen::FolderSpec{"exefs", {stored("main", main), stored("main.npdm", "META")}, {}};
  package.romfs = nupgen::FolderSpec{
      "romfs",
      {stored("a.txt", "alpha")},
      {nupgen::FolderSpec{"sub", {zstd("b.bin", repeat_text("bravo", 3000))}, {}}}};
  package.meta = nupgen::meta_entry(7, build_id_bytes());
  return nupgen::NupSpec{{package}, 128, 16};
}

std::filesystem::path NupTest::write(const nupgen::Layout& layout, std::string_view name) {
  const auto path = m_dir.path() / name;
  const auto written = nupgen::write_nup(layout, path);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error());
  return path;
}

std::filesystem::path NupTest::write_raw(std::string_view bytes, std::string_view name) {
  const auto path = m_dir.path() / name;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

NupFile NupTest::open_ok(const nupgen::Layout& layout) {
  auto opened = open(layout);
  if (!opened) {
    ADD_FAILURE() << "open_nup failed: " << nup_error_text(opened.error());
    // ADD_FAILURE does not end the test, so the caller still needs a value: an empty file.
    return NupFile{};
  }
  return std::move(*opened);
}

}  // namespace lrk::nup::testing_support
