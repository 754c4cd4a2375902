// The pieces of the system report: text rules, figures, AVX2 and JSON.
#include "lrk/system/system_info.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "lrk/os/os_info.hpp"

namespace lrk::system {
namespace {

// The build number alone separates 11 from 10: with major 10, a build of 22000 or more reads as
// 11, and 21999 stays 10. The build text goes into the parentheses as given, even where it does
// not parse.
TEST(SystemText, WindowsVersionText) {
  struct Case {
    std::string_view build;
    std::optional<std::uint32_t> major;
    std::string_view expected;
  };
  // The number parse takes a leading plus, so "+22631" still gives 11. A trailing letter, a minus
  // sign or 4294967296, one past the 32-bit range, gives no usable number, and the major version
  // stands as it is. A missing major prints as 0.
  const Case cases[] = {
      {"22631", 10, "11 (22631)"},
      {"22000", 10, "11 (22000)"},
      {"19045", 10, "10 (19045)"},
      {"21999", 10, "10 (21999)"},
      {"21999", std::nullopt, "0 (21999)"},
      {"+22631", 10, "11 (+22631)"},
      {"", 10, "10 ()"},
      {"22631a", 10, "10 (22631a)"},
      {"-22631", 10, "10 (-22631)"},
      {"4294967296", 10, "10 (4294967296)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    EXPECT_EQ(os::windows_version_text(c.build, c.major), c.expected);
  }
}

// The value loses its quotes and backslash escapes, and when the key appears twice the last line
// wins. An empty value counts as no name at all, just like a missing key.
TEST(SystemText, OsReleasePrettyName) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'", "Single quoted"},
      {"PRETTY_NAME=Plain", "Plain"},
      {R"(PRETTY_NAME="A \"quoted\" \$name\\")", R"(A "quoted" $name\)"},
      {"PRETTY_NAME=first\nPRETTY_NAME=\"second\"\n", "second"},
      {"# PRETTY_NAME=comment\nNAME=x\n", std::nullopt},
      {"PRETTY_NAME=\"\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(os::os_release_pretty_name(c.text), c.expected);
  }
}

TEST(SystemText, CpuinfoModelNames) {
  // Just one space after the colon belongs to the format; the second one and the trailing space
  // stay in the name. Trimming is left to probe_system, which also uses only the first name of the
  // list.
  EXPECT_EQ(os::cpuinfo_model_names("processor\t: 0\nmodel name\t:  Brand CPU @ 3GHz \n"
                                    "flags\t\t: fpu\n\nprocessor\t: 1\nmodel name\t: Second\n"),
            (std::vector<std::string>{" Brand CPU @ 3GHz ", "Second"}));
  // With no "model name" line the list is empty, and probe_system then leaves the cpu field as it
  // was.
  EXPECT_TRUE(os::cpuinfo_model_names("processor\t: 0\nHardware\t: board\n").empty());
}

TEST(SystemFigures, VulkanVersionIgnoresTheVariant) {
  // 4206872 is (1 << 22) + (3 << 12) + 280, hence 1.3.280.
  EXPECT_EQ(vulkan_version_text(4206872), "1.3.280");
  // This is the same version with bit 29 set as well. That bit lies above the seven bits of the
  // major number, so the mask 0x7F drops it; without the mask the major would read 129.
  EXPECT_EQ(vulkan_version_text(541077784), "1.3.280");
  EXPECT_EQ(vulkan_version_text(vk::api_version_1_0), "1.0.0");
  // All bits set shows the width of each field: 7 bits give 127, 10 give 1023 and 12 give 4095.
  EXPECT_EQ(vulkan_version_text(0xFFFFFFFF), "127.1023.4095");
}

TEST(SystemFigures, VendorNames) {
  EXPECT_EQ(gpu_vendor_name(0x10DE), "NVIDIA");
  EXPECT_EQ(gpu_vendor_name(0x1002), "AMD");
  EXPECT_EQ(gpu_vendor_name(0x8086), "Intel");
  EXPECT_EQ(gpu_vendor_name(0x13B5), "Other");
  EXPECT_EQ(gpu_vendor_name(0x10005), "Other");
}

TEST(SystemFigures, DeviceNameUpToItsFirstZero) {
  char name[vk::max_physical_device_name_size];
  // The array is filled without a zero, so there is no end to find. The result must be empty
  // instead of a read past the array.
  std::memset(name, 'x', sizeof(name));
  EXPECT_EQ(gpu_device_name(name), "");
  // The copy writes its own zero and leaves the x bytes behind it, so the next check also proves
  // that nothing after the first zero is read. 0xC3 opens a two-byte sequence that 0x28 cannot
  // continue: the first byte becomes U+FFFD and the second survives as a parenthesis.
  std::strcpy(name, "GPU \xC3\x28 one");
  EXPECT_EQ(gpu_device_name(name), "GPU \xEF\xBF\xBD( one");
  name[255] = '\0';
  name[0] = '\0';
  EXPECT_EQ(gpu_device_name(name), "");
}

TEST(SystemFigures, LargestDeviceLocalHeap) {
  constexpr std::uint64_t gib = 1ULL << 30;
  vk::PhysicalDeviceMemoryProperties memory{};
  memory.memory_heap_count = 3;
  // The 16 GiB heap is the largest but not device-local, so it must lose to the 8 GiB one; the 256
  // MiB heap is device-local but smaller.
  memory.memory_heaps[0] = {8 * gib, vk::memory_heap_device_local_bit};
  memory.memory_heaps[1] = {16 * gib, 0};
  memory.memory_heaps[2] = {256ULL << 20, vk::memory_heap_device_local_bit};
  EXPECT_EQ(gibibytes(largest_device_local_heap(memory)), 8.0);

  // With no device-local heap left the answer is zero, although the 16 GiB heap is still listed.
  memory.memory_heaps[0].flags = 0;
  memory.memory_heaps[2].flags = 0;
  EXPECT_EQ(largest_device_local_heap(memory), 0U);

  // A count beyond the array reads only the array's heaps.
  memory.memory_heap_count = 1000;
  // Index 15 is the last heap of the array, so this also shows that the capped count still reaches
  // the end. The heaps between were zeroed at the start and carry no flag.
  memory.memory_heaps[15] = {2 * gib, vk::memory_heap_device_local_bit};
  EXPECT_EQ(largest_device_local_heap(memory), 2 * gib);
}

TEST(SystemFigures, GibibytesAreNeverRounded) {
  EXPECT_EQ(gibibytes(17179869184ULL), 16.0);
  // This is 16 GiB less 80 MiB. Dividing by a power of two is exact here, which is why these
  // doubles can be compared with plain equality.
  EXPECT_EQ(gibibytes(17095983104ULL), 15.921875);
  EXPECT_EQ(gibibytes(128849018880ULL), 120.0);
  EXPECT_EQ(gibibytes(0), 0.0);
}

// Besides the answer, each case checks which questions were asked. Reading XCR0 executes an
// instruction that faults unless OSXSAVE is set, and leaf 7 may be asked only when leaf 0 reports
// it, so a right answer reached in the wrong order still fails.
TEST(Avx2, NeedsProcessorAndSystemSupportInOrder) {
  constexpr std::uint32_t xsave = 1U << 26;
  constexpr std::uint32_t osxsave = 1U << 27;
  constexpr std::uint32_t avx2 = 1U << 5;
  struct Case {
    const char* name;
    bool has_cpuid;
    std::uint32_t max_leaf;
    std::uint32_t leaf1_ecx;
    std::uint64_t xcr0;
    std::uint32_t leaf7_ebx;
    bool expected;
    bool reads_xcr0;
    bool asks_leaf7;
  };
  // Both bits of 0x6 must be set in XCR0: 0x3 leaves 0x2 and 0x4 leaves 0x4 after the mask, so
  // both fail before leaf 7. With highest leaf 6 the XCR0 check has already passed, so XCR0 is
  // read but leaf 7 is not asked.
  const Case cases[] = {
      {"everything present", true, 7, xsave | osxsave, 0x7, avx2, true, true, true},
      {"no AVX2 bit", true, 13, xsave | osxsave, 0x7, 0, false, true, true},
      {"system keeps AVX state off", true, 13, xsave | osxsave, 0x3, avx2, false, true, false},
      {"system keeps SSE state off", true, 13, xsave | osxsave, 0x4, avx2, false, true, false},
      {"no OSXSAVE: XCR0 is never read", true, 13, xsave, 0x7, avx2, false, false, false},
      {"no XSAVE", true, 13, osxsave, 0x7, avx2, false, false, false},
      {"highest leaf 6", true, 6, xsave | osxsave, 0x7, avx2, false, true, false},
      {"no CPUID", false, 0, 0, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool read_xcr0 = false;
    bool asked_leaf7 = false;
    // Registers are listed as eax, ebx, ecx, edx: leaf 0 gives the highest leaf in eax, leaf 1 its
    // features in ecx, leaf 7 its features in ebx. The lambdas hold references to the two flags
    // and the case, so the reader must not outlive this round.
    CpuidReader reader{[&](std::uint32_t leaf, std::uint32_t) -> std::optional<os::CpuidRegisters> {
                         if (!c.has_cpuid) return std::nullopt;
                         if (leaf == 0) return os::CpuidRegisters{c.max_leaf, 0, 0, 0};
                         if (leaf == 1) return os::CpuidRegisters{0, 0, c.leaf1_ecx, 0};
                         if (leaf == 7) {
                           asked_leaf7 = true;
                           return os::CpuidRegisters{0, c.leaf7_ebx, 0, 0};
                         }
                         return std::nullopt;
                       },
                       [&] {
                         read_xcr0 = true;
                         return c.xcr0;
                       }};
    EXPECT_EQ(detect_avx2(reader), c.expected);
    EXPECT_EQ(read_xcr0, c.reads_xcr0);
    EXPECT_EQ(asked_leaf7, c.asks_leaf7);
  }
}

TEST(SystemJson, WritesSevenKeysInOrder) {
  SystemInfo info;
  info.os = "Debian GNU/Linux 12 (bookworm)";
  // The quote in the name must come out escaped in the JSON.
  info.cpu = "Brand \"X\"";
  info.threads = 32;
  info.avx2 = true;
  info.ram_gb = 15.921875;
  info.gpus = {Gpu{0, "llvmpipe", "Other", 0.0, false}, Gpu{1, "Card", "NVIDIA", 8.0, true}};
  info.vulkan = "1.3.239";
  EXPECT_EQ(write_system_info(info),
            R"j({"os":"Debian GNU/Linux 12 (bookworm)","cpu":"Brand \"X\"","threads":32,)j"
            R"j("avx2":true,"ram_gb":15.921875,"gpus":[)j"
            R"j({"index":0,"name":"llvmpipe","vendor":"Other","vram_gb":0.0,"discrete":false},)j"
            R"j({"index":1,"name":"Card","vendor":"NVIDIA","vram_gb":8.0,"discrete":true}],)j"
            R"j("vulkan":"1.3.239"})j");
  // Without devices or a version both keys remain, as an empty array and as null, so a reader can
  // count on seven keys.
  info.gpus.clear();
  info.vulkan.reset();
  EXPECT_EQ(write_system_info(info),
            R"j({"os":"Debian GNU/Linux 12 (bookworm)","cpu":"Brand \"X\"","threads":32,)j"
            R"j("avx2":true,"ram_gb":15.921875,"gpus":[],"vulkan":null})j");
}

}  // namespace
}  // namespace lrk::system
