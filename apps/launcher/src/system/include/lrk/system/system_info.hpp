// The report on the PC for the System page and the Setup checks: system, processor, memory and
// the graphics devices that Vulkan sees.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/os/os_info.hpp"
#include "lrk/system/vulkan.hpp"

namespace lrk::system {

// One graphics device as Vulkan enumerates it; JSON keys in field order.
struct Gpu {
  std::uint32_t index = 0;
  std::string name;
  std::string vendor;  // "NVIDIA", "AMD", "Intel" or "Other"
  double vram_gb = 0;  // largest device-local heap / 2^30
  bool discrete = false;

  friend bool operator==(const Gpu&, const Gpu&) = default;
};

// JSON keys in field order.
struct SystemInfo {
  std::string os;
  std::string cpu;
  std::uint32_t threads = 1;
  bool avx2 = false;
  double ram_gb = 0;
  std::vector<Gpu> gpus;
  std::optional<std::string> vulkan;  // none without a usable Vulkan loader
};

// What the Vulkan step gives.
struct VulkanReport {
  std::optional<std::string> version;
  std::vector<Gpu> gpus;
};

// Gathers the report. Never fails: what cannot be read becomes "", [], null, 0 or 1. Loads the
// Vulkan loader and creates an instance for the length of the call; blocks for as long as the
// driver takes, so it belongs on a worker thread. Touches no shared state.
SystemInfo probe_system();

// The Vulkan step through the platform's loader library; empty when it cannot be loaded or lacks
// vkGetInstanceProcAddr.
VulkanReport probe_vulkan();

// The Vulkan step through the given vkGetInstanceProcAddr (null: no loader).
VulkanReport probe_vulkan(vk::GetInstanceProcAddrFn get_instance_proc_addr);

// SystemInfo as a compact JSON object with its seven keys in order.
std::string write_system_info(const SystemInfo& info);

// "major.minor.patch" of a Vulkan version number; the variant bits are not shown.
std::string vulkan_version_text(std::uint32_t version);

// The vendor name for a PCI vendor id.
std::string_view gpu_vendor_name(std::uint32_t vendor_id);

// The device name: the bytes before the first zero, with ill-formed UTF-8 replaced by U+FFFD;
// "" when the array holds no zero.
std::string gpu_device_name(const char (&name)[vk::max_physical_device_name_size]);

// The largest device-local heap in bytes among the first memory_heap_count heaps (at most 16).
std::uint64_t largest_device_local_heap(const vk::PhysicalDeviceMemoryProperties& memory);

// A byte count in gibibytes, never rounded.
double gibibytes(std::uint64_t bytes);

// Where the AVX2 check reads the processor.
struct CpuidReader {
  std::function<std::optional<os::CpuidRegisters>(std::uint32_t leaf, std::uint32_t subleaf)> cpuid;
  std::function<std::uint64_t()> read_xcr0;
};

// AVX2 usable: CPUID.1 reports XSAVE and OSXSAVE, then XCR0 has the SSE and AVX state enabled
// (XCR0 is read only after OSXSAVE, since reading it faults without), then the highest basic leaf
// is at least 7 and CPUID.7.0 reports AVX2.
bool detect_avx2(const CpuidReader& reader);

// detect_avx2 on this processor, worked out once per process.
bool cpu_has_avx2();

}  // namespace lrk::system
