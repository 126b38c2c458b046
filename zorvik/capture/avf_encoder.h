// The kernel's H.264 encoder: pixel buffers in, access units out through
// the spew callback, one ticket each.
#ifndef ZORVIK_CAPTURE_AVF_ENCODER_H_
#define ZORVIK_CAPTURE_AVF_ENCODER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zorvik/capture/h264_access_unit.h"
#include "zorvik/capture/platform/h264_compressor_session.h"
#include "zorvik/capture/venc.h"

namespace zorvik {

class CAVFEncoder final : public IVEnc {
 public:
  explicit CAVFEncoder(IPacingClock* clock);
  ~CAVFEncoder() override;

  void SetSpew(VEncSpew callback, void* context) override;
  bool SetFormat(unsigned width, unsigned height, unsigned kbps, unsigned gop, unsigned fps, unsigned sourceFormat,
                 eEncMode mode) override;
  bool IsD3DAware() override { return false; }
  void SetD3D9Manager(void*) override {}
  void SetD3D11Manager(void*) override {}
  void SetForceUseInputPTS(bool force) override;
  void SetDispAspectRatio(unsigned width, unsigned height) override;
  void SetEnableHMFT(bool enable) override;
  bool SetVEncValue(zorvikVenc::sVEncParam*) override { return false; }
  bool UsingHMFT() override { return m_bReportHardware; }
  void* GetMFSampleByDC(void*, int, int) override { return nullptr; }
  void CloseEncoder() override;
  bool DrainOutEncoder() override { return false; }
  bool EncodeOneFrame(CTicket* input, CTicket* output, long long pts) override;
  int FeedMFSample(void* pixelBuffer, CTicket* ticket) override;
  int FeedLongMFSample(void* pixelBuffer, CTicket* ticket, long long pts) override;
  void RefreshVideo(unsigned request) override;
  void CloseData() override;
  void ResetClock(unsigned startMs) override;
  bool SetBitrate(unsigned kbps) override;
  bool GenerateDummyFrames(long long) override { return false; }
  unsigned GetWallTime() override;

  void Close();

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

 private:
  bool Init();
  bool InitCompressor();
  void ReleaseCompressor();
  uint32_t NowMs() const;
  bool Submit(vxrtc::PlatformPixelBuffer* picture);
  // submittedMs: the clock when the picture that gave it was submitted.
  void OnEncoded(const uint8_t* data, int size, int64_t time, uint32_t submittedMs);
  void UpdateStatistics();

  IPacingClock* const m_pClock;
  int64_t m_nId;
  std::recursive_mutex m_mutex;
  std::unique_ptr<H264CompressorSession> m_compressor;
  // Used by the output path only.
  H264AccessUnitBuilder m_builder;
  unsigned m_uWidth = 0;
  unsigned m_uHeight = 0;
  unsigned m_uDispWidth = 0;
  unsigned m_uDispHeight = 0;
  unsigned m_uFrameRate = 30;
  eEncMode m_eMode = kEncModeRealtime;
  unsigned m_uGop = 48;
  unsigned m_uBitrate = 0;
  unsigned m_uSourceFormat = 0;
  bool m_bForceUseInputPTS = false;
  bool m_bPreferHardware = true;
  bool m_bReportHardware = true;
  unsigned m_uFlushCount = 0;
  unsigned m_uWallClockStart = 0;
  int64_t m_llInputTimeStamp = 0;
  // The time given to the last picture taken from the wall clock.
  int64_t m_llLastClockTime = 0;
  std::atomic<unsigned> m_uKeyFrameRequest{2};
  // Written by the output path, read by submissions.
  std::atomic<uint32_t> m_uLastIdrTime{0};
  unsigned m_uIdrInterval = 2000;
  uint32_t m_uStatsStart = 0;
  bool m_bStatsRunning = false;
  std::atomic<uint32_t> m_uFramesOut{0};
  std::atomic<uint64_t> m_ullBytesOut{0};
  // Callback and context change together and never during a delivery.
  std::recursive_mutex m_spewMutex;
  VEncSpew m_pSpew = nullptr;
  void* m_pSpewContext = nullptr;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AVF_ENCODER_H_
