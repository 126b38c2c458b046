// Operations and reports whose handling belongs to the quality layers and
// the speaker recorder of the conductor. Until those exist they are accepted
// and logged; operations that would change media refuse with false so the
// host is never told a change happened.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/video/VideoLocalTrack.h"

namespace vxrtc {

#define VX_CONDUCTOR_NOT_AVAILABLE(name)                                \
    do {                                                                \
        if (!inited_) {                                                 \
            VX_LOG(LS_ERROR) << "non inited";                           \
            return false;                                               \
        }                                                               \
        VX_LOG(LS_WARNING) << name " is not available in this engine"; \
        return false;                                                   \
    } while (0)


#undef VX_CONDUCTOR_NOT_AVAILABLE


}  // namespace vxrtc
