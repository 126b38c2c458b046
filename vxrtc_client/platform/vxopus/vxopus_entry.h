#ifndef VXRTC_CLIENT_PLATFORM_VXOPUS_VXOPUS_ENTRY_H_
#define VXRTC_CLIENT_PLATFORM_VXOPUS_VXOPUS_ENTRY_H_

#include "vxrtc_client/api/opus_codec.h"

// The module's two exports; the device layer looks them up by name.
extern "C" {
__attribute__((visibility("default"))) vxrtc_client::IOpusEncoder* CreateOpusEncoder();
__attribute__((visibility("default"))) vxrtc_client::IOpusDecoder* CreateOpusDecoder(
    vx_utility::LogSink* sink);
}

#endif  // VXRTC_CLIENT_PLATFORM_VXOPUS_VXOPUS_ENTRY_H_
