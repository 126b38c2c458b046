#include <sys/utsname.h>

#include <cstring>

#include "vxrtc/api/platform/processor.h"

namespace vxrtc {

// The kernel names the machine the process runs on; Linux has no
// translation layer that would report another instruction set here.
bool IsNativeIntelProcessor() {
    struct utsname name;
    if (uname(&name) != 0) {
        return false;
    }
    return std::strcmp(name.machine, "x86_64") == 0 || std::strcmp(name.machine, "i686") == 0 ||
           std::strcmp(name.machine, "i386") == 0;
}

}  // namespace vxrtc
