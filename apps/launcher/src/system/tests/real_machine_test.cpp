// The system probe on this machine, with the real Vulkan loader and whatever driver it finds, and
// lrk-probe run as a program of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "lrk/base/json.hpp"
#include "lrk/os/dynamic_library.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/system/locale.hpp"
#include "lrk/system/system_info.hpp"
#include "lrk/testing/captured_process.hpp"

namespace lrk::system {
namespace {

namespace fs = std::filesystem;

const bool on_windows = names::exe_suffix == ".exe";

TEST(SystemProbe, DescribesThisMachine) {
  SystemInfo info = probe_system();
  EXPECT_FALSE(info.os.empty());
  // The registry's build number; Wine's Windows 7 has no major version number, which reads as 0.
  if (on_windows) {
    EXPECT_TRUE(info.os.starts_with("Windows ") && info.os.ends_with(")")) << info.os;
  }
  EXPECT_GE(info.threads, 1U);
  EXPECT_GT(info.ram_gb, 0.0);
  EXPECT_EQ(info.avx2, cpu_has_avx2());
  for (std::size_t i = 0; i < info.gpus.size(); ++i) EXPECT_EQ(info.gpus[i].index, i);
}

TEST(VulkanLoader, EnumeratesARealDevice) {
  if (!os::DynamicLibrary::open(std::string(names::vulkan_library))) {
    GTEST_SKIP() << "no Vulkan loader installed";
  }
  VulkanReport report = probe_vulkan();
  ASSERT_TRUE(report.version.has_value());
  if (on_windows && report.gpus.empty()) {
    // Wine's vulkan-1.dll passes Mesa's devices through only once its display driver is up; until
    // then the version query and the instance both fail, and the probe reports 1.0.0 and no
    // device. Either way it is one of the two answers checked here.
    EXPECT_EQ(*report.version, "1.0.0");
    return;
  }
  EXPECT_EQ(report.version->substr(0, 2), "1.");
  // Mesa's software device is there wherever the test packages are installed.
  auto software = std::find_if(report.gpus.begin(), report.gpus.end(), [](const Gpu& gpu) {
    return gpu.name.find("llvmpipe") != std::string::npos;
  });
  ASSERT_NE(software, report.gpus.end()) << "Mesa's software Vulkan device was not listed";
  EXPECT_EQ(software->vendor, "Other");
  EXPECT_FALSE(software->discrete);
  EXPECT_GT(software->vram_gb, 0.0);
}

// lrk-probe prints the system report, the locale entry and one disk line per folder. On Linux
// the user's language comes from the locale variables, which each run sets. Windows keeps the
// user's interface languages as a user setting that a new process cannot be given, and Wine fixes
// them from the locale variables of the first process of a session only (a Windows child's own
// variables change nothing there): on Windows every run must print what this process reads.
TEST(ProbeProgram, PrintsTheReportTheLocaleAndEachFolder) {
  lrk::testing::TempDir dir;
  json::Writer own = json::Writer::object();
  write_system_locale(own, system_locale());
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string locale;
  };
  const Case cases[] = {
      {{{"LC_ALL", "it_IT.UTF-8"}}, R"({"system_locale":{"language":"it","country":"IT"}})"},
      {{{"LC_ALL", "pt_BR.UTF-8"}}, R"({"system_locale":{"language":"pt","country":"BR"}})"},
      {{{"LC_ALL", "C"}, {"LANG", "C"}}, R"({"system_locale":{"language":"en","country":"US"}})"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    os::SpawnOptions options;
    options.program = LRK_PROBE;
    options.args = {dir.path().string(), (dir / "not" / "yet").string(), ""};
    options.env_remove = {"LC_ALL", "LC_MESSAGES", "LANG"};
    options.env_set = c.env;
    auto started = lrk::testing::start_captured(options, dir.path(), run++);
    const auto outcome = lrk::testing::finish_captured(started);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const auto lines = lrk::testing::lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 5U) << outcome.out;

    const auto report = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(report.size(), 7U) << lines[0];
    EXPECT_EQ(lines[1], on_windows ? own.dump() : c.locale);
    const auto here = nlohmann::json::parse(lines[2]);
    const auto below = nlohmann::json::parse(lines[3]);
    EXPECT_EQ(here["path"], dir.path().string());
    // A folder that does not exist yet is measured on the disk of its nearest existing ancestor.
    EXPECT_EQ(below["total_gb"], here["total_gb"]);
    EXPECT_EQ(lines[4], R"({"path":"","free_gb":0.0,"total_gb":0.0})");
  }
}

}  // namespace
}  // namespace lrk::system
