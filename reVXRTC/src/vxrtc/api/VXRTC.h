#ifndef VXRTC_API_VXRTC_H_
#define VXRTC_API_VXRTC_H_

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductor.h"

namespace vxrtc {
class RecordingPlayer;
}

// The library's only entry points, looked up by name at run time.
extern "C" {
__attribute__((visibility("default"))) bool SetLogSink(vx_utility::LogSink* sink);
__attribute__((visibility("default"))) bool CreateInstance(vxrtc::PeerConnectionConductor** conductor);
__attribute__((visibility("default"))) bool ReleaseInstance(vxrtc::PeerConnectionConductor* conductor);
__attribute__((visibility("default"))) bool CreateRecordingPlayer(vxrtc::RecordingPlayer** player);
__attribute__((visibility("default"))) bool ReleaseRecordingPlayer(vxrtc::RecordingPlayer* player);
}

#endif  // VXRTC_API_VXRTC_H_
