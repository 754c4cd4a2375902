// The real window under Xvfb: starts the probe program (the window layer with the launcher's
// built pages) on a virtual display and reads what it checked. The probe's report, its log and
// the screenshot window.png stay in the test output folder for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "lrk/os/environment.hpp"
#include "lrk/os/process.hpp"

namespace {

namespace fs = std::filesystem;

fs::path output_folder() {
  const char* chosen = std::getenv("LRK_WINDOW_TEST_OUTPUT");
  return chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : fs::path(LRK_WINDOW_TEST_OUTPUT);
}

// Width and height from a PNG file's header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (header[0] != 0x89 || header[1] != 'P' || header[12] != 'I' || header[15] != 'R') {
    return std::nullopt;
  }
  const auto be32 = [&](int at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  return std::pair{be32(16), be32(20)};
}

TEST(WindowUnderXvfb, ServesThePagesAndCarriesTheBridge) {
  const auto xvfb_run = lrk::os::find_program("xvfb-run", lrk::os::process_env());
  ASSERT_TRUE(xvfb_run) << "xvfb-run is not installed (Debian package xvfb; scripts/setup)";
  const fs::path out = output_folder();
  fs::remove_all(out);
  fs::create_directories(out);
  auto log = lrk::os::OutputFile::create(out / "probe.log");
  ASSERT_TRUE(log) << log.error().message();

  lrk::os::SpawnOptions options;
  options.program = *xvfb_run;
  options.args = {"--auto-servernum", "--server-args=-screen 0 1920x1080x24 -nolisten tcp",
                  LRK_WINDOW_PROBE, out.string()};
  options.env_set = {
      // Xvfb has no GPU: the web view draws in software.
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      // The toolkit keeps allocations for the life of the process, which the leak checker of a
      // sanitizer build would report as leaks of the probe.
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"GTK_USE_PORTAL", "0"},
      // No session bus here: the file chooser keeps its settings in memory.
      {"GSETTINGS_BACKEND", "memory"},
      {"NO_AT_BRIDGE", "1"},
  };
  options.out = lrk::os::Stdio::file(*log);
  options.err = lrk::os::Stdio::file(*log);
  options.tie = lrk::os::ProcessTie::KillWithUs;
  auto probe = lrk::os::Process::spawn(options);
  ASSERT_TRUE(probe) << probe.error().message();
  auto code = probe->wait_for(std::chrono::minutes(4));
  ASSERT_TRUE(code);
  if (!code->has_value()) {
    probe->kill_tree();
    FAIL() << "the probe did not finish within four minutes; see " << (out / "probe.log");
  }

  std::ifstream report_file(out / "report.json");
  ASSERT_TRUE(report_file) << "no report; exit code " << **code << "; see " << (out / "probe.log");
  const auto report = nlohmann::json::parse(report_file, nullptr, false);
  ASSERT_TRUE(report.is_array()) << "unreadable report";
  EXPECT_GE(report.size(), 30u);
  for (const auto& check : report) {
    EXPECT_TRUE(check.value("ok", false))
        << check.value("name", "?") << ": " << check.value("detail", "");
  }
  EXPECT_EQ(**code, 0) << "see " << (out / "probe.log");

  const auto size = png_size(out / "window.png");
  ASSERT_TRUE(size) << "no screenshot at " << (out / "window.png");
  EXPECT_EQ(size->first, 1366u);
  EXPECT_EQ(size->second, 860u);
}

}  // namespace
