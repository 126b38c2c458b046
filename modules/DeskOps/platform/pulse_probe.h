// Whether the sound server offers a capture source (a source that is not a
// sink's monitor). Bounded: a missing or silent server gives kNoServer.
#ifndef MODULES_DESKOPS_PLATFORM_PULSE_PROBE_H_
#define MODULES_DESKOPS_PLATFORM_PULSE_PROBE_H_

namespace deskops {

enum class CaptureSources { kNoServer, kNone, kSome };

CaptureSources ProbeCaptureSources();

}  // namespace deskops

#endif  // MODULES_DESKOPS_PLATFORM_PULSE_PROBE_H_
