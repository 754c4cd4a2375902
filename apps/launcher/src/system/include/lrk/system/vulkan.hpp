// Our declarations of the few Vulkan 1.0 types and entry points that the system probe uses,
// with the layouts of the Vulkan headers on 64-bit targets. The loader is loaded at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrk::vk {

using Result = std::int32_t;
inline constexpr Result success = 0;
inline constexpr Result incomplete = 5;

struct InstanceT;
using Instance = InstanceT*;
struct PhysicalDeviceT;
using PhysicalDevice = PhysicalDeviceT*;

inline constexpr std::uint32_t make_api_version(std::uint32_t major, std::uint32_t minor,
                                                std::uint32_t patch) {
  return (major << 22) | (minor << 12) | patch;
}
inline constexpr std::uint32_t api_version_1_0 = make_api_version(1, 0, 0);
inline constexpr std::uint32_t api_version_1_1 = make_api_version(1, 1, 0);

inline constexpr std::int32_t structure_type_application_info = 0;
inline constexpr std::int32_t structure_type_instance_create_info = 1;
inline constexpr std::int32_t physical_device_type_discrete_gpu = 2;
inline constexpr std::uint32_t memory_heap_device_local_bit = 0x1;
inline constexpr std::size_t max_physical_device_name_size = 256;
inline constexpr std::size_t max_memory_types = 32;
inline constexpr std::size_t max_memory_heaps = 16;

struct ApplicationInfo {
  std::int32_t s_type = structure_type_application_info;
  const void* next = nullptr;
  const char* application_name = nullptr;
  std::uint32_t application_version = 0;
  const char* engine_name = nullptr;
  std::uint32_t engine_version = 0;
  std::uint32_t api_version = 0;
};
static_assert(sizeof(ApplicationInfo) == 48);

struct InstanceCreateInfo {
  std::int32_t s_type = structure_type_instance_create_info;
  const void* next = nullptr;
  std::uint32_t flags = 0;
  const ApplicationInfo* application_info = nullptr;
  std::uint32_t enabled_layer_count = 0;
  const char* const* enabled_layer_names = nullptr;
  std::uint32_t enabled_extension_count = 0;
  const char* const* enabled_extension_names = nullptr;
};
static_assert(sizeof(InstanceCreateInfo) == 64);

// The fields the probe reads, then the device limits and sparse properties as opaque bytes of
// their real size, so that the driver can fill the whole record.
struct PhysicalDeviceProperties {
  std::uint32_t api_version;
  std::uint32_t driver_version;
  std::uint32_t vendor_id;
  std::uint32_t device_id;
  std::int32_t device_type;
  char device_name[max_physical_device_name_size];
  std::uint8_t pipeline_cache_uuid[16];
  alignas(8) std::uint8_t limits[504];
  std::uint8_t sparse_properties[20];
};
static_assert(offsetof(PhysicalDeviceProperties, device_name) == 20);
static_assert(offsetof(PhysicalDeviceProperties, limits) == 296);
static_assert(sizeof(PhysicalDeviceProperties) == 824);

struct MemoryType {
  std::uint32_t property_flags;
  std::uint32_t heap_index;
};

struct MemoryHeap {
  std::uint64_t size;
  std::uint32_t flags;
};

struct PhysicalDeviceMemoryProperties {
  std::uint32_t memory_type_count;
  MemoryType memory_types[max_memory_types];
  std::uint32_t memory_heap_count;
  MemoryHeap memory_heaps[max_memory_heaps];
};
static_assert(offsetof(PhysicalDeviceMemoryProperties, memory_heaps) == 264);
static_assert(sizeof(PhysicalDeviceMemoryProperties) == 520);

// VKAPI_CALL is the platform's C calling convention on every 64-bit target.
extern "C" {
using VoidFunction = void (*)();
using GetInstanceProcAddrFn = VoidFunction (*)(Instance instance, const char* name);
using EnumerateInstanceVersionFn = Result (*)(std::uint32_t* api_version);
// The allocator is always null here, so its record type is left undeclared.
using CreateInstanceFn = Result (*)(const InstanceCreateInfo* info, const void* allocator,
                                    Instance* instance);
using DestroyInstanceFn = void (*)(Instance instance, const void* allocator);
using EnumeratePhysicalDevicesFn = Result (*)(Instance instance, std::uint32_t* count,
                                              PhysicalDevice* devices);
using GetPhysicalDevicePropertiesFn = void (*)(PhysicalDevice device,
                                               PhysicalDeviceProperties* properties);
using GetPhysicalDeviceMemoryPropertiesFn = void (*)(PhysicalDevice device,
                                                     PhysicalDeviceMemoryProperties* properties);
}

}  // namespace lrk::vk
