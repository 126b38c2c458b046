#include "vxrtc_client/platform/system_info.h"

#include <sys/utsname.h>

namespace vxrtc_client {

ProcessorIdentity ReadProcessorIdentity() { return ProcessorIdentity{}; }

std::optional<std::string> ReadMachineHardwareName() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.machine);
}

}  // namespace vxrtc_client
