// The system probe: system facts from the platform seam, AVX2 from the processor, graphics
// devices through the Vulkan loader loaded for the length of one probe.
#include "lrk/system/system_info.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/dynamic_library.hpp"
#include "lrk/paths/names.hpp"

namespace lrk::system {

namespace {

// A driver that keeps answering "incomplete" would otherwise hold the probe forever; after this
// many rounds the probe gives up and reports no devices.
constexpr int max_enumeration_rounds = 16;

template <class Fn>
Fn entry(vk::GetInstanceProcAddrFn get_proc, vk::Instance instance, const char* name) {
  return reinterpret_cast<Fn>(get_proc(instance, name));
}

// The handles the driver lists, the standard two-call way, asking again while a device appears
// between the two calls. Empty on any failure.
std::vector<vk::PhysicalDevice> enumerate_devices(vk::EnumeratePhysicalDevicesFn enumerate,
                                                  vk::Instance instance) {
  for (int round = 0; round < max_enumeration_rounds; ++round) {
    std::uint32_t count = 0;
    if (enumerate(instance, &count, nullptr) != vk::success) return {};
    std::vector<vk::PhysicalDevice> devices(count);
    std::uint32_t filled = count;
    vk::Result result = enumerate(instance, &filled, devices.data());
    if (result == vk::incomplete) continue;
    if (result != vk::success) return {};
    devices.resize(std::min(filled, count));
    return devices;
  }
  return {};
}

}  // namespace

std::string vulkan_version_text(std::uint32_t version) {
  std::uint32_t major = (version >> 22) & 0x7F;
  std::uint32_t minor = (version >> 12) & 0x3FF;
  std::uint32_t patch = version & 0xFFF;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string_view gpu_vendor_name(std::uint32_t vendor_id) {
  switch (vendor_id) {
    case 0x10DE:
      return "NVIDIA";
    case 0x1002:
      return "AMD";
    case 0x8086:
      return "Intel";
    default:
      return "Other";
  }
}

std::string gpu_device_name(const char (&name)[vk::max_physical_device_name_size]) {
  const char* end = std::find(name, name + vk::max_physical_device_name_size, '\0');
  if (end == name + vk::max_physical_device_name_size) return {};
  return lossy_utf8(std::string_view(name, static_cast<std::size_t>(end - name)));
}

std::uint64_t largest_device_local_heap(const vk::PhysicalDeviceMemoryProperties& memory) {
  // A count beyond the array would be a broken driver; only the array's heaps exist.
  std::size_t count = std::min<std::size_t>(memory.memory_heap_count, vk::max_memory_heaps);
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const vk::MemoryHeap& heap = memory.memory_heaps[i];
    if ((heap.flags & vk::memory_heap_device_local_bit) != 0)
      largest = std::max(largest, heap.size);
  }
  return largest;
}

double gibibytes(std::uint64_t bytes) { return std::ldexp(static_cast<double>(bytes), -30); }

VulkanReport probe_vulkan(vk::GetInstanceProcAddrFn get_proc) {
  VulkanReport report;
  if (get_proc == nullptr) return report;

  std::uint32_t version = vk::api_version_1_0;
  if (auto enumerate_version =
          entry<vk::EnumerateInstanceVersionFn>(get_proc, nullptr, "vkEnumerateInstanceVersion")) {
    std::uint32_t reported = 0;
    if (enumerate_version(&reported) == vk::success) version = reported;
  }
  report.version = vulkan_version_text(version);

  auto create_instance = entry<vk::CreateInstanceFn>(get_proc, nullptr, "vkCreateInstance");
  if (create_instance == nullptr) return report;
  vk::ApplicationInfo application;
  application.api_version = vk::api_version_1_1;
  vk::InstanceCreateInfo create_info;
  create_info.application_info = &application;
  vk::Instance instance = nullptr;
  if (create_instance(&create_info, nullptr, &instance) != vk::success) return report;

  auto destroy = entry<vk::DestroyInstanceFn>(get_proc, instance, "vkDestroyInstance");
  auto enumerate =
      entry<vk::EnumeratePhysicalDevicesFn>(get_proc, instance, "vkEnumeratePhysicalDevices");
  auto properties_of =
      entry<vk::GetPhysicalDevicePropertiesFn>(get_proc, instance, "vkGetPhysicalDeviceProperties");
  auto memory_of = entry<vk::GetPhysicalDeviceMemoryPropertiesFn>(
      get_proc, instance, "vkGetPhysicalDeviceMemoryProperties");
  // A loader that withholds a core entry point breaks Vulkan's rules: no devices then.
  if (enumerate != nullptr && properties_of != nullptr && memory_of != nullptr) {
    std::uint32_t index = 0;
    for (vk::PhysicalDevice device : enumerate_devices(enumerate, instance)) {
      vk::PhysicalDeviceProperties properties{};
      properties_of(device, &properties);
      vk::PhysicalDeviceMemoryProperties memory{};
      memory_of(device, &memory);
      Gpu gpu;
      gpu.index = index++;
      gpu.name = gpu_device_name(properties.device_name);
      gpu.vendor = std::string(gpu_vendor_name(properties.vendor_id));
      gpu.vram_gb = gibibytes(largest_device_local_heap(memory));
      gpu.discrete = properties.device_type == vk::physical_device_type_discrete_gpu;
      report.gpus.push_back(std::move(gpu));
    }
  }
  if (destroy != nullptr) destroy(instance, nullptr);
  return report;
}

VulkanReport probe_vulkan() {
  // By bare name, through the system's library search.
  auto loader = os::DynamicLibrary::open(std::string(names::vulkan_library));
  if (!loader) return {};
  auto get_proc = loader->symbol<vk::GetInstanceProcAddrFn>("vkGetInstanceProcAddr");
  if (!get_proc) return {};
  // The loader stays loaded until the instance is destroyed inside this call.
  return probe_vulkan(*get_proc);
}

bool detect_avx2(const CpuidReader& reader) {
  auto basic = reader.cpuid(0, 0);
  auto features = reader.cpuid(1, 0);
  if (!basic || !features) return false;
  constexpr std::uint32_t xsave = 1U << 26;
  constexpr std::uint32_t osxsave = 1U << 27;
  if ((features->ecx & xsave) == 0 || (features->ecx & osxsave) == 0) return false;
  constexpr std::uint64_t sse_and_avx_state = 0x6;
  if ((reader.read_xcr0() & sse_and_avx_state) != sse_and_avx_state) return false;
  if (basic->eax < 7) return false;
  auto extended = reader.cpuid(7, 0);
  return extended && (extended->ebx & (1U << 5)) != 0;
}

bool cpu_has_avx2() {
  static const bool has_avx2 = detect_avx2(CpuidReader{&os::cpuid, &os::read_xcr0});
  return has_avx2;
}

SystemInfo probe_system() {
  SystemInfo info;
  std::vector<std::string> brands = os::processor_brands();
  if (!brands.empty()) info.cpu = lossy_utf8(trim_white_space(brands.front()));
  VulkanReport vulkan = probe_vulkan();
  info.vulkan = std::move(vulkan.version);
  info.gpus = std::move(vulkan.gpus);
  info.os = lossy_utf8(trim_white_space(os::os_display_name()));
  info.threads = std::max(1U, os::logical_processor_count());
  info.avx2 = cpu_has_avx2();
  info.ram_gb = gibibytes(os::total_physical_memory());
  return info;
}

std::string write_system_info(const SystemInfo& info) {
  json::Writer gpus = json::Writer::array();
  for (const Gpu& gpu : info.gpus) {
    json::Writer object = json::Writer::object();
    object["index"] = gpu.index;
    object["name"] = gpu.name;
    object["vendor"] = gpu.vendor;
    object["vram_gb"] = gpu.vram_gb;
    object["discrete"] = gpu.discrete;
    gpus.push_back(std::move(object));
  }
  json::Writer object = json::Writer::object();
  object["os"] = info.os;
  object["cpu"] = info.cpu;
  object["threads"] = info.threads;
  object["avx2"] = info.avx2;
  object["ram_gb"] = info.ram_gb;
  object["gpus"] = std::move(gpus);
  object["vulkan"] = info.vulkan ? json::Writer(*info.vulkan) : json::Writer(nullptr);
  // Every text was made valid UTF-8 where it was read; replacing keeps a stray record from
  // turning into an exception here.
  return object.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

}  // namespace lrk::system
