// Programs run as processes by tests: no input, and their output and errors in files of the
// test's folder that the test reads once the program has ended.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lrk/os/file.hpp"
#include "lrk/os/process.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// A started program whose standard output and errors go to the files `out` and `err`.
struct CapturedChild {
  lrk::os::Process child;
  std::filesystem::path out;
  std::filesystem::path err;
};

// Starts `options` with no input and with its output and errors in `folder`, in files numbered
// `n` so that the runs of one test keep apart.
inline CapturedChild start_captured(lrk::os::SpawnOptions options, const std::filesystem::path& folder,
                                    int n) {
  const std::filesystem::path out_path = folder / ("stdout-" + std::to_string(n));
  const std::filesystem::path err_path = folder / ("stderr-" + std::to_string(n));
  auto out = lrk::os::OutputFile::create(out_path);
  auto err = lrk::os::OutputFile::create(err_path);
  if (!out || !err) throw std::runtime_error("cannot create the output files");
  options.in = lrk::os::Stdio::null();
  options.out = lrk::os::Stdio::file(*out);
  options.err = lrk::os::Stdio::file(*err);
  auto child = lrk::os::Process::spawn(options);
  if (!child) {
    throw std::runtime_error("cannot start " + options.program.filename().string() + ": " +
                             child.error().message());
  }
  return {std::move(*child), out_path, err_path};
}

// Waits for the program to end and reads what it wrote.
inline Outcome finish_captured(CapturedChild& started) {
  const auto code = started.child.wait();
  EXPECT_TRUE(code);
  return {code.value_or(-1), read_bytes(started.out), read_bytes(started.err)};
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace lrk::testing
