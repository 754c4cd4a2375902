// The manifests built into both Windows programs, read back from the programs themselves.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

// The program's manifest resource as text; empty when it has none.
std::string manifest_of(const std::filesystem::path& program) {
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {};
  std::string text;
  // Resource type 24 is RT_MANIFEST.
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (HGLOBAL loaded = ::LoadResource(module, found)) {
      text.assign(static_cast<const char*>(::LockResource(loaded)),
                  ::SizeofResource(module, found));
    }
  }
  ::FreeLibrary(module);
  return text;
}

TEST(ProgramManifests, BothProgramsTakeLongPathsAndRunWithoutElevation) {
  for (const char* program : {LRK_CLI_PROGRAM, LRK_LAUNCHER_PROGRAM}) {
    SCOPED_TRACE(program);
    const std::string manifest = manifest_of(std::filesystem::path(program));
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
  }
}

}  // namespace
