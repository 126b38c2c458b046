#include "vxrtc_client/platform/vxopus/vxopus_entry.h"

#include <new>

#include "vxrtc_client/platform/vxopus/opus_decoder_imp.h"
#include "vxrtc_client/platform/vxopus/opus_encoder_imp.h"

vxrtc_client::IOpusEncoder* CreateOpusEncoder() {
  return new (std::nothrow) vxopus::OpusEncoderImp();
}

vxrtc_client::IOpusDecoder* CreateOpusDecoder(vx_utility::LogSink* sink) {
  return new (std::nothrow) vxopus::OpusDecoderImp(sink);
}
