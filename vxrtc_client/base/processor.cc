#include "vxrtc_client/base/processor.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {

namespace {

constexpr int32_t kCpuTypeX86 = 7;
constexpr int32_t kCpuTypeArm = 12;
// The type's low bits; the high ones flag the 64-bit form.
constexpr int32_t kCpuTypeMask = 0xFFFFFF;
constexpr char kSignature[] = "bool IsX86Mac()";

}  // namespace

bool IsX86Mac() { return IsX86Mac(ReadProcessorIdentity()); }

bool IsX86Mac(const ProcessorIdentity& identity) {
  switch (identity.cpu_type & kCpuTypeMask) {
    case kCpuTypeArm:
      dprintInfo("%s, ARM Processor", kSignature);
      return false;
    case kCpuTypeX86:
      if (identity.translated == 1) {
        dprintInfo("%s, ARM Processor (Running x86 application in Rosetta)",
                   kSignature);
        return false;
      }
      dprintInfo("%s, Intel Processor", kSignature);
      return true;
    default:
      return false;
  }
}

std::optional<std::string> GetMachineHardwareName() {
  return ReadMachineHardwareName();
}

void dummyfunc() {}

std::string OwnLibraryDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&dummyfunc), &info) == 0 || !info.dli_fname) return std::string();
  std::vector<char> copy(info.dli_fname, info.dli_fname + strlen(info.dli_fname) + 1);
  return std::string(dirname(copy.data()));
}

}  // namespace vxrtc_client
