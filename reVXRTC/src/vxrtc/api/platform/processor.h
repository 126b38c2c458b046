#ifndef VXRTC_API_PLATFORM_PROCESSOR_H_
#define VXRTC_API_PLATFORM_PROCESSOR_H_

namespace vxrtc {

// True when the process runs natively on an x86 processor (not translated
// to another instruction set).
bool IsNativeIntelProcessor();

}  // namespace vxrtc

#endif  // VXRTC_API_PLATFORM_PROCESSOR_H_
