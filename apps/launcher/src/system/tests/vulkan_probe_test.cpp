// The Vulkan step against a scripted loader entry point.
#include <gtest/gtest.h>

#include <cstring>

#include "lrk/system/system_info.hpp"

namespace lrk::system {
namespace {

// A scripted Vulkan loader. Only one test at a time uses it.
struct FakeVulkan {
  // When false, the lookup returns null for the version query, as a Vulkan 1.0 loader does.
  bool has_enumerate_version = true;
  vk::Result enumerate_version_result = vk::success;
  std::uint32_t version = 4206872;
  vk::Result create_result = vk::success;
  // When false, the lookup withholds vkGetPhysicalDeviceProperties, which makes the probe skip
  // enumeration.
  bool has_properties = true;
  vk::Result count_result = vk::success;
  vk::Result fill_result = vk::success;
  // Devices listed; for `grow_times` rounds one more appears between the count and the fill.
  std::vector<std::string> devices = {"First", "Second"};
  int grow_times = 0;
  // Answers incomplete on each fill without adding devices, so only the probe's round limit ends
  // the loop.
  bool always_incomplete = false;

  // What the probe did.
  int fill_calls = 0;
  // A count, not a flag, so that destroying the instance twice would show.
  int destroyed = 0;
  // Its application_info pointer refers to a local of probe_vulkan and dangles once the probe
  // returns. That is why the application record is copied separately below.
  vk::InstanceCreateInfo seen_info{};
  vk::ApplicationInfo seen_application{};
};

// Vulkan entry points are plain functions without a user pointer, so they reach the current script
// through this global. The fixture sets it; outside a fixture it is null and the functions below
// must not be called.
FakeVulkan* fake = nullptr;
// An arbitrary non-null value that is compared but not dereferenced.
vk::InstanceT* const fake_instance = reinterpret_cast<vk::InstanceT*>(0x1000);

// The index is hidden in the handle so that device_properties can recover it by subtracting the
// same base.
vk::PhysicalDevice device_handle(std::size_t index) {
  return reinterpret_cast<vk::PhysicalDevice>(0x2000 + index);
}

// The version is written even when the result is a failure, so a probe that trusted the output
// without checking the result would be caught.
vk::Result enumerate_version(std::uint32_t* version) {
  *version = fake->version;
  return fake->enumerate_version_result;
}

vk::Result create_instance(const vk::InstanceCreateInfo* info, const void*, vk::Instance* out) {
  // Recorded before the scripted failure, so a refused creation still leaves its request behind.
  fake->seen_info = *info;
  if (info->application_info != nullptr) fake->seen_application = *info->application_info;
  if (fake->create_result != vk::success) return fake->create_result;
  *out = fake_instance;
  return vk::success;
}

void destroy_instance(vk::Instance instance, const void*) {
  EXPECT_EQ(instance, fake_instance);
  ++fake->destroyed;
}

// A null array asks for the count and anything else is a fill, matching the probe's two calls.
vk::Result enumerate_devices(vk::Instance, std::uint32_t* count, vk::PhysicalDevice* devices) {
  if (devices == nullptr) {
    *count = static_cast<std::uint32_t>(fake->devices.size());
    return fake->count_result;
  }
  ++fake->fill_calls;
  // With grow_times at 1 the probe counts two devices, the fill adds "Late 2" and answers
  // incomplete, and the next round counts and fills three.
  if (fake->always_incomplete || fake->grow_times > 0) {
    // A device appeared since the count: the array is too short.
    if (fake->grow_times > 0) {
      --fake->grow_times;
      fake->devices.push_back("Late " + std::to_string(fake->devices.size()));
    }
    // The short array is filled all the same, as a real driver does, so the probe has plausible
    // handles that it must discard.
    for (std::uint32_t i = 0; i < *count; ++i) devices[i] = device_handle(i);
    return vk::incomplete;
  }
  // Comes after the incomplete branch, so fill_result matters only once the script has stopped
  // answering incomplete.
  if (fake->fill_result != vk::success) return fake->fill_result;
  std::uint32_t n =
      std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(fake->devices.size()));
  for (std::uint32_t i = 0; i < n; ++i) devices[i] = device_handle(i);
  *count = n;
  return vk::success;
}

void device_properties(vk::PhysicalDevice device, vk::PhysicalDeviceProperties* out) {
  // A handle that device_handle did not make gives an index out of range, and at() throws below.
  auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(device) - 0x2000);
  std::memset(out, 0, sizeof(*out));
  // Copying one byte less than the array leaves the last zero from the memset in place, so even an
  // overlong name stays terminated.
  std::strncpy(out->device_name, fake->devices.at(index).c_str(), sizeof(out->device_name) - 1);
  // The first device is an NVIDIA discrete one; the rest have a vendor outside the known three and
  // a type other than discrete.
  out->vendor_id = index == 0 ? 0x10DE : 0x13B5;
  out->device_type = index == 0 ? 2 : 1;
}

void memory_properties(vk::PhysicalDevice, vk::PhysicalDeviceMemoryProperties* out) {
  std::memset(out, 0, sizeof(*out));
  out->memory_heap_count = 2;
  // 1 << 33 bytes is the 8.0 GiB the tests expect. The 16 GiB heap below is not device-local and
  // must not be chosen.
  out->memory_heaps[0] = {1ULL << 33, vk::memory_heap_device_local_bit};
  out->memory_heaps[1] = {1ULL << 34, 0};
}

// Unknown names, and instance-level names asked for without an instance, give null. A probe that
// looked them up before creating the instance would therefore find no devices.
vk::VoidFunction get_proc(vk::Instance instance, const char* name) {
  std::string_view n(name);
  // The probe casts the pointer back to the type it expects, so each function above must keep
  // exactly the signature of its Vulkan counterpart.
  auto as_void = [](auto function) { return reinterpret_cast<vk::VoidFunction>(function); };
  if (instance == nullptr) {
    if (n == "vkEnumerateInstanceVersion" && fake->has_enumerate_version) {
      return as_void(&enumerate_version);
    }
    if (n == "vkCreateInstance") return as_void(&create_instance);
    return nullptr;  // instance-level names need an instance
  }
  if (n == "vkDestroyInstance") return as_void(&destroy_instance);
  if (n == "vkEnumeratePhysicalDevices") return as_void(&enumerate_devices);
  if (n == "vkGetPhysicalDeviceProperties" && fake->has_properties) {
    return as_void(&device_properties);
  }
  if (n == "vkGetPhysicalDeviceMemoryProperties") return as_void(&memory_properties);
  return nullptr;
}

class VulkanProbe : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture and so a fresh script. Storing the address before the member is
  // constructed is fine, since nothing reads through it yet.
  VulkanProbe() { fake = &vulkan; }
  ~VulkanProbe() override { fake = nullptr; }

  std::vector<std::string> names(const VulkanReport& report) const {
    std::vector<std::string> out;
    for (const Gpu& gpu : report.gpus) out.push_back(gpu.name);
    return out;
  }

  FakeVulkan vulkan;
};

TEST_F(VulkanProbe, ListsEveryDeviceOfAWorkingLoader) {
  VulkanReport report = probe_vulkan(&get_proc);
  EXPECT_EQ(report.version, "1.3.280");
  ASSERT_EQ(report.gpus.size(), 2U);
  EXPECT_EQ(report.gpus[0], (Gpu{0, "First", "NVIDIA", 8.0, true}));
  EXPECT_EQ(report.gpus[1], (Gpu{1, "Second", "Other", 8.0, false}));
  EXPECT_EQ(vulkan.destroyed, 1);
  // Version 1.1 asked for, nothing else enabled.
  EXPECT_EQ(vulkan.seen_application.api_version, vk::api_version_1_1);
  EXPECT_EQ(vulkan.seen_application.application_name, nullptr);
  EXPECT_EQ(vulkan.seen_info.flags, 0U);
  EXPECT_EQ(vulkan.seen_info.next, nullptr);
  EXPECT_EQ(vulkan.seen_info.enabled_layer_count, 0U);
  EXPECT_EQ(vulkan.seen_info.enabled_extension_count, 0U);
}

TEST_F(VulkanProbe, WithoutALoaderThereIsNoVersion) {
  // No entry point at all leaves the version unset, unlike a loader that merely lacks the version
  // query and counts as 1.0.0.
  VulkanReport report = probe_vulkan(nullptr);
  EXPECT_FALSE(report.version.has_value());
  EXPECT_TRUE(report.gpus.empty());
}

TEST_F(VulkanProbe, AMissingOrFailingVersionQueryMeans100) {
  vulkan.has_enumerate_version = false;
  EXPECT_EQ(probe_vulkan(&get_proc).version, "1.0.0");
  vulkan.has_enumerate_version = true;
  // The fake still writes 1.3.280 here; the probe must drop it because the call failed, and go on
  // to list the devices.
  vulkan.enumerate_version_result = -1;
  VulkanReport report = probe_vulkan(&get_proc);
  EXPECT_EQ(report.version, "1.0.0");
  EXPECT_EQ(report.gpus.size(), 2U);
}

TEST_F(VulkanProbe, AFailedInstanceKeepsTheVersion) {
  vulkan.create_result = -9;
  VulkanReport report = probe_vulkan(&get_proc);
  EXPECT_EQ(report.version, "1.3.280");
  EXPECT_TRUE(report.gpus.empty());
  // No instance was created, so there is nothing to destroy.
  EXPECT_EQ(vulkan.destroyed, 0);
}

TEST_F(VulkanProbe, AsksAgainWhenADeviceAppearsMeanwhile) {
  vulkan.grow_times = 1;
  VulkanReport report = probe_vulkan(&get_proc);
  EXPECT_EQ(names(report), (std::vector<std::string>{"First", "Second", "Late 2"}));
  EXPECT_EQ(report.gpus[2].index, 2U);
  // One fill answered incomplete and one succeeded.
  EXPECT_EQ(vulkan.fill_calls, 2);
}

TEST_F(VulkanProbe, EnumerationFailuresGiveNoDevicesButDestroyTheInstance) {
  struct Case {
    const char* name;
    vk::Result count_result;
    vk::Result fill_result;
    bool always_incomplete;
    bool has_properties;
  };
  // An incomplete answer to the count query is treated as a failure; only an incomplete fill is
  // retried. The driver that is never complete is given up after max_enumeration_rounds.
  const Case cases[] = {
      {"count query fails", -3, vk::success, false, true},
      {"count query answers incomplete", vk::incomplete, vk::success, false, true},
      {"fill fails", vk::success, -3, false, true},
      {"a driver that is never complete", vk::success, vk::success, true, true},
      {"a core entry point withheld", vk::success, vk::success, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the counters and settings start over here. Assigning in
    // place keeps the address that the global points to.
    vulkan = FakeVulkan{};
    vulkan.count_result = c.count_result;
    vulkan.fill_result = c.fill_result;
    vulkan.always_incomplete = c.always_incomplete;
    vulkan.has_properties = c.has_properties;
    VulkanReport report = probe_vulkan(&get_proc);
    EXPECT_EQ(report.version, "1.3.280");
    EXPECT_TRUE(report.gpus.empty());
    // Whatever goes wrong after creation, the instance is released exactly once.
    EXPECT_EQ(vulkan.destroyed, 1);
  }
}

}  // namespace
}  // namespace lrk::system
