// CPUID and XGETBV through the compiler's intrinsics; the same on every system of one processor
// family. Processors of other families report no CPUID.
#include "lrk/os/os_info.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace lrk::os {

std::optional<CpuidRegisters> cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
#if defined(__x86_64__) || defined(__i386__)
  CpuidRegisters regs;
  // __get_cpuid_count checks the leaf against the highest leaf of its range first.
  if (__get_cpuid_count(leaf, subleaf, &regs.eax, &regs.ebx, &regs.ecx, &regs.edx) == 0) {
    return std::nullopt;
  }
  return regs;
#else
  (void)leaf;
  (void)subleaf;
  return std::nullopt;
#endif
}

std::uint64_t read_xcr0() {
#if defined(__x86_64__) || defined(__i386__)
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // Spelled as its opcode bytes so that no -mxsave target flag is needed for the intrinsic.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
#else
  return 0;
#endif
}

}  // namespace lrk::os
