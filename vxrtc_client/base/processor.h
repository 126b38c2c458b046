#ifndef VXRTC_CLIENT_BASE_PROCESSOR_H_
#define VXRTC_CLIENT_BASE_PROCESSOR_H_

#include <optional>
#include <string>

#include "vxrtc_client/platform/system_info.h"

namespace vxrtc_client {

// True only for an Intel processor running native code; false on this
// platform.
bool IsX86Mac();
// The same decision for given system values, logging what it found.
bool IsX86Mac(const ProcessorIdentity& identity);

// The machine hardware name that uname reports, or nothing when it fails.
std::optional<std::string> GetMachineHardwareName();

// Does nothing: its address tells dladdr which file holds this code, and
// so the directory of the sibling libraries the device layer loads.
void dummyfunc();
// The directory of the file holding this code (through dummyfunc); empty
// when dladdr cannot tell.
std::string OwnLibraryDirectory();

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_BASE_PROCESSOR_H_
