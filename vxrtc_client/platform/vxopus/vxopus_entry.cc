// Entries of the codec module, looked up by name with dlsym.
#include <new>

#include "vxrtc_client/platform/vxopus/opus_decoder_imp.h"
#include "vxrtc_client/platform/vxopus/opus_encoder_imp.h"

extern "C" __attribute__((visibility("default"))) vxrtc_client::IOpusEncoder*
CreateOpusEncoder() {
  return new (std::nothrow) vxopus::OpusEncoderImp();
}

extern "C" __attribute__((visibility("default"))) vxrtc_client::IOpusDecoder*
CreateOpusDecoder(vx_utility::LogSink* sink) {
  return new (std::nothrow) vxopus::OpusDecoderImp(sink);
}
