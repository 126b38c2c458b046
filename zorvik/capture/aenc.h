// The kernel's audio encoder interface: blocks of 16-bit stereo PCM in,
// ADTS-framed AAC LC frames out through a callback on the encoder's thread.
#ifndef ZORVIK_CAPTURE_AENC_H_
#define ZORVIK_CAPTURE_AENC_H_

#include "zorvik/foundation/ticket.h"

namespace zorvik {

// The ticket holds one ADTS frame and its time in 100-ns units; it goes
// back to the encoder's pool when the callback returns.
typedef void (*AEncCallback)(void* context, CTicket* frame);

class IAEnc {
 public:
  virtual void SetAudioParam(unsigned channels, unsigned rate, unsigned bits) = 0;
  // pcm's time is the time of its first sample; out is freed at once.
  virtual bool EncodeOneFrame(CTicket* pcm, CTicket* out) = 0;
  virtual void SetCallback(AEncCallback callback, void* context) = 0;
  virtual void Flush() = 0;
  // Destroys the encoder.
  virtual void Close() = 0;
  virtual void SetBitrate(int bitrate) = 0;

 protected:
  ~IAEnc() {}
};

// The bitrate is printed only: the encoder always runs at 192000 bits/s.
IAEnc* CreateAudioEncoder(unsigned bits, unsigned rate, unsigned channels, unsigned bitrate);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AENC_H_
