#ifndef VXRTC_CLIENT_PLATFORM_SYSTEM_INFO_H_
#define VXRTC_CLIENT_PLATFORM_SYSTEM_INFO_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vxrtc_client {

// The two system values the processor query reads: the host's processor
// type and whether the process runs translated.
struct ProcessorIdentity {
  int32_t cpu_type = 0;    // 7 x86, 12 ARM, each with optional flag bits
  int32_t translated = 0;  // 1 when translated, 0 when unknown
};

// The host's values. This is not a Mac: the type is unknown (0), so the
// query answers false without a log line.
ProcessorIdentity ReadProcessorIdentity();

// The machine hardware name from uname ("x86_64"), or nothing when uname
// fails.
std::optional<std::string> ReadMachineHardwareName();

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_SYSTEM_INFO_H_
