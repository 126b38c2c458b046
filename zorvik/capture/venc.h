// The kernel's video encoder interface: pixel buffers in, H.264 access
// units out (Annex-B, four-byte start codes, SPS and PPS before every IDR
// frame), each in a ticket of its own.
#ifndef ZORVIK_CAPTURE_VENC_H_
#define ZORVIK_CAPTURE_VENC_H_

#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/ticket.h"

namespace zorvikVenc {
struct sVEncParam;
}  // namespace zorvikVenc

namespace zorvik {

// 3 is offline: no real-time flag, no rate cap, no time-based key frames.
enum eEncMode {
  kEncModeRealtime = 1,
  kEncModeOffline = 3,
};

// Source format 2: the caller feeds '420f' buffers; any other value 32-bit
// pictures. The encoder reads each buffer's own format either way.
constexpr unsigned kSourceFormat420f = 2;

// The ticket belongs to the callee and to no pool: Free releases it.
typedef void (*VEncSpew)(void* context, CTicket* accessUnit);

class IVEnc {
 public:
  virtual void SetSpew(VEncSpew callback, void* context) = 0;
  virtual bool SetFormat(unsigned width, unsigned height, unsigned kbps, unsigned gop, unsigned fps,
                         unsigned sourceFormat, eEncMode mode) = 0;
  virtual bool IsD3DAware() = 0;
  virtual void SetD3D9Manager(void* manager) = 0;
  virtual void SetD3D11Manager(void* manager) = 0;
  virtual void SetForceUseInputPTS(bool force) = 0;
  virtual void SetDispAspectRatio(unsigned width, unsigned height) = 0;
  virtual void SetEnableHMFT(bool enable) = 0;
  virtual bool SetVEncValue(zorvikVenc::sVEncParam* param) = 0;
  virtual bool UsingHMFT() = 0;
  virtual void* GetMFSampleByDC(void* dc, int width, int height) = 0;
  virtual void CloseEncoder() = 0;
  virtual bool DrainOutEncoder() = 0;
  virtual bool EncodeOneFrame(CTicket* input, CTicket* output, long long pts) = 0;
  // The caller hands over one reference to pixelBuffer (a
  // vxrtc::PlatformPixelBuffer) and the ticket; on -1 it keeps the reference.
  virtual int FeedMFSample(void* pixelBuffer, CTicket* ticket) = 0;
  virtual int FeedLongMFSample(void* pixelBuffer, CTicket* ticket, long long pts) = 0;
  virtual void RefreshVideo(unsigned request) = 0;
  virtual void CloseData() = 0;
  virtual void ResetClock(unsigned startMs) = 0;
  virtual bool SetBitrate(unsigned kbps) = 0;
  virtual bool GenerateDummyFrames(long long count) = 0;
  virtual unsigned GetWallTime() = 0;
  virtual ~IVEnc() {}
};

IVEnc* CreateVideoEncoder();
// The same on a clock of the caller's (frame times, IDR spacing, statistics).
IVEnc* CreateVideoEncoderWithClock(IPacingClock* clock);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_VENC_H_
