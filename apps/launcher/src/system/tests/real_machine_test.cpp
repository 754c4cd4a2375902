// The system probe on this machine, with the real Vulkan loader and whatever driver it finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "lrk/os/dynamic_library.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/system/system_info.hpp"

namespace lrk::system {
namespace {

TEST(SystemProbe, DescribesThisMachine) {
  SystemInfo info = probe_system();
  EXPECT_FALSE(info.os.empty());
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

}  // namespace
}  // namespace lrk::system
