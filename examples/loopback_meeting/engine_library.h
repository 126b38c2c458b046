// libVXRTC loaded at run time and reached only through its exports.
#ifndef EXAMPLES_LOOPBACK_MEETING_ENGINE_LIBRARY_H_
#define EXAMPLES_LOOPBACK_MEETING_ENGINE_LIBRARY_H_

#include <string>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductor.h"

namespace vxrtc {
class RecordingPlayer;
}

namespace loopback_meeting {

class EngineLibrary {
 public:
  // The library stays loaded for the rest of the process, as in a host.
  bool Load(const std::string& path, std::string* error);

  bool SetLogSink(vx_utility::LogSink* sink) { return set_log_sink_(sink); }
  vxrtc::PeerConnectionConductor* CreateConductor();
  bool ReleaseConductor(vxrtc::PeerConnectionConductor* conductor) { return release_instance_(conductor); }

 private:
  bool (*set_log_sink_)(vx_utility::LogSink*) = nullptr;
  bool (*create_instance_)(vxrtc::PeerConnectionConductor**) = nullptr;
  bool (*release_instance_)(vxrtc::PeerConnectionConductor*) = nullptr;
  bool (*create_player_)(vxrtc::RecordingPlayer**) = nullptr;
  bool (*release_player_)(vxrtc::RecordingPlayer*) = nullptr;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_ENGINE_LIBRARY_H_
