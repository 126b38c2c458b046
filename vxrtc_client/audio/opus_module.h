#ifndef VXRTC_CLIENT_AUDIO_OPUS_MODULE_H_
#define VXRTC_CLIENT_AUDIO_OPUS_MODULE_H_

#include <memory>

#include "vxrtc_client/api/opus_codec.h"

namespace vxrtc_client {

// The codec module VXOpus.so, loaded from the directory of the file that
// holds this code. Every user loads it for itself; a user whose load fails
// runs without a codec. Failures are logged through dprintError.
class OpusModule {
 public:
  // `owner` names the user in the line logged when closing fails.
  explicit OpusModule(const char* owner);
  ~OpusModule();

  OpusModule(const OpusModule&) = delete;
  OpusModule& operator=(const OpusModule&) = delete;

  bool loaded() const { return m_handle != nullptr; }

  // Null when the module or its entry is missing or the entry fails.
  IOpusEncoder* CreateEncoder();
  IOpusDecoder* CreateDecoder(vx_utility::LogSink* sink);

 private:
  void* Lookup(const char* entry);

  const char* m_owner;
  void* m_handle;
};

// Codec objects are freed with their own Release, before the module closes.
struct OpusCodecRelease {
  void operator()(IOpusEncoder* encoder) const { encoder->Release(); }
  void operator()(IOpusDecoder* decoder) const { decoder->Release(); }
};
using OpusEncoderPtr = std::unique_ptr<IOpusEncoder, OpusCodecRelease>;
using OpusDecoderPtr = std::unique_ptr<IOpusDecoder, OpusCodecRelease>;

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_OPUS_MODULE_H_
