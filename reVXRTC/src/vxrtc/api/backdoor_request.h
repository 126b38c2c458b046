#ifndef VXRTC_API_BACKDOOR_REQUEST_H_
#define VXRTC_API_BACKDOOR_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vxrtc/api/PeerConnectionConductor.h"

namespace vxrtc {

// The arguments of one numeric control call, copied on the caller's thread
// so the task never reads the caller's memory.
struct BackdoorRequest {
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id = PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP;
    bool flag = false;         // ids 4-8, 12, 16
    int32_t value = 0;         // ids 14 (state), 15
    uint32_t first = 0;        // ids 13 (angle), 19 (request id), 20 (width)
    uint32_t second = 0;       // ids 13 (source id), 20 (height)
    bool has_path = false;     // id 14
    std::string path;          // id 14
    void* handles[2] = {nullptr, nullptr};  // id 17, opaque
    std::vector<uint32_t> user_ids;         // id 19
};

// Full enumerator name of a known id; nullptr for an unknown one.
const char* BackdoorIdName(int32_t id);

enum class BackdoorReadResult { kOk, kUnknownId, kMissingArgument };

// Reads what the id's row names from the three pointers. A null pointer
// where a value is needed is refused rather than dereferenced.
BackdoorReadResult ReadBackdoorRequest(int32_t id, void* first, void* second, void* third,
                                       BackdoorRequest* request);

}  // namespace vxrtc

#endif  // VXRTC_API_BACKDOOR_REQUEST_H_
