// Test helpers for file-system cases: a temporary folder removed at the end of the test, and
// small writers for files and folders inside it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lrk::testing {

// Removes a folder and everything in it, each entry once; returns whether nothing is left.
// Not std::filesystem::remove_all: the Windows build's C++ library loops for ever on an entry
// that outlives its removal, as a file does that another process still holds open (Wine's console
// host keeps a started game's log open a moment longer); one left behind is harmless here.
inline bool remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return status.type() == std::filesystem::file_type::not_found;
  if (status.type() == std::filesystem::file_type::directory) {
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
      entries.push_back(it->path());
    }
    for (const auto& entry : entries) (void)remove_tree(entry);
  }
  std::filesystem::remove(path, ec);
  return !ec && !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "lrk-";
    if (info != nullptr) name += std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    name += "-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++);
    m_path = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
    // Canonical, so that paths the code canonicalises compare equal.
    m_path = std::filesystem::canonical(m_path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { (void)remove_tree(m_path); }

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return m_path / rel; }

 private:
  std::filesystem::path m_path;
};

// Writes the bytes to the file, creating its folders.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

inline void make_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wine makes neither symbolic links nor junctions: a case that needs one says so and ends there.
inline constexpr std::string_view no_links_here =
    "this system cannot make symbolic links or junctions (Wine): the link case runs on Linux";

// Makes a symbolic link (to a folder when `folder`); false only when the system cannot make
// links at all. Any other failure throws, as the standard calls do.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                         bool folder = false) {
  std::error_code error;
  if (folder) {
    std::filesystem::create_directory_symlink(target, link, error);
  } else {
    std::filesystem::create_symlink(target, link, error);
  }
  if (!error) return true;
  if (error == std::errc::function_not_supported || error == std::errc::operation_not_supported) {
    return false;
  }
  throw std::filesystem::filesystem_error("cannot make a link", target, link, error);
}

// Makes a folder the current one until the end of the scope, for cases about relative paths
// that must not depend on where the test program was started (on Windows, possibly another
// drive than the temporary folder's).
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
  }

 private:
  std::filesystem::path m_previous = std::filesystem::current_path();
};

}  // namespace lrk::testing
