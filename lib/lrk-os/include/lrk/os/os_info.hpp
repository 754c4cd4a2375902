// What the system tells about itself: its name and version, its processors and its memory. Each
// call reads afresh; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lrk::os {

// The operating system's name for display. POSIX: PRETTY_NAME of /etc/os-release (else of
// /usr/lib/os-release), "Linux" when neither names one. Windows: "Windows " followed by
// windows_version_text of the registry's CurrentBuildNumber and CurrentMajorVersionNumber.
std::string os_display_name();

// "<major> (<build>)". The major number is 11 when the build text is an unsigned 32-bit decimal
// number (digits only, one optional leading "+") of at least 22000, since Windows 11 still calls
// itself 10 in the registry; otherwise `major`, 0 when it could not be read.
std::string windows_version_text(std::string_view build_text, std::optional<std::uint32_t> major);

// PRETTY_NAME of an os-release file's text, unquoted as a shell would; none when it names none
// or names an empty text.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The brand names of the logical processors, in the system's order; empty when the system names
// none. POSIX: the "model name" lines of /proc/cpuinfo.
std::vector<std::string> processor_brands();

// The "model name" values of /proc/cpuinfo text, in order, each as written after ": ".
std::vector<std::string> cpuinfo_model_names(std::string_view text);

// The number of logical processors online; 0 when the system does not tell.
unsigned logical_processor_count();

// The total physical memory usable by the system, in bytes; 0 when the system does not tell.
std::uint64_t total_physical_memory();

struct CpuidRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// CPUID of the given leaf and sub-leaf; none on a processor without CPUID or when the leaf lies
// above the processor's highest leaf of that range.
std::optional<CpuidRegisters> cpuid(std::uint32_t leaf, std::uint32_t subleaf);

// XCR0 through XGETBV. Only call it after CPUID leaf 1 has reported OSXSAVE (ECX bit 27): on a
// processor or system without it the instruction faults. 0 on processors without XGETBV.
std::uint64_t read_xcr0();

}  // namespace lrk::os
