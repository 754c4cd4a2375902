// Test fixtures: small NUP descriptions written with nupgen into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "lrk/nup/nup.hpp"
#include "lrk/nupgen/nupgen.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::nup::testing_support {

using lrk::testing::TempDir;

nupgen::FileSpec stored(std::string name, std::string_view bytes);
nupgen::FileSpec zstd(std::string name, std::string_view bytes);
std::string repeat_text(std::string_view seed, std::size_t size);

// One base package: ExeFS with "main" (an executable header) and "main.npdm", RomFS with a file
// and a subfolder, a meta block with a build id.
nupgen::NupSpec one_package();
// A build id value and its hex text.
std::string build_id_bytes();
std::string build_id_hex();

class NupTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const nupgen::Layout& layout, std::string_view name = "t.nup");
  std::filesystem::path write_raw(std::string_view bytes, std::string_view name = "raw.nup");
  NupResult<NupFile> open(const nupgen::Layout& layout) { return open_nup(write(layout)); }
  // Opens a layout that must open; fails the test otherwise.
  NupFile open_ok(const nupgen::Layout& layout);

  TempDir m_dir;
};

}  // namespace lrk::nup::testing_support
