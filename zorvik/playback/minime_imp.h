// CMinime: the live transcoder behind IShadowMe and IMinime. Fed access
// units are decoded in decoder mode, each picture is scaled (and rotated)
// into an NV12 picture of the output size, re-encoded offline and muxed
// with the fed AAC frames by a live MP4 generator.
#ifndef ZORVIK_PLAYBACK_MINIME_IMP_H_
#define ZORVIK_PLAYBACK_MINIME_IMP_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/color_cvt.h"
#include "zorvik/capture/venc.h"
#include "zorvik/playback/m4gen.h"
#include "zorvik/playback/minime.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {

// Output pictures for the encoder: a picture is handed out again only once
// every reference the encoder took has gone.
class CMinimePicturePool {
 public:
  static constexpr size_t kMaxPictures = 4;

  CMinimePicturePool(int width, int height) : m_nWidth(width), m_nHeight(height) {}
  ~CMinimePicturePool();
  CMinimePicturePool(const CMinimePicturePool&) = delete;
  CMinimePicturePool& operator=(const CMinimePicturePool&) = delete;

  struct Entry {
    vxrtc::PlatformPixelBuffer* picture = nullptr;
    // The area layout whose borders this picture holds; 0: none yet.
    uint64_t layout = 0;
  };

  // An entry only this pool holds, or null when all are held elsewhere
  // and the pool is full (or memory ran out).
  Entry* Acquire();
  size_t Size() const { return m_entries.size(); }

 private:
  const int m_nWidth;
  const int m_nHeight;
  std::vector<Entry> m_entries;
};

// The output area of a picture of srcWidth x srcHeight turned by angle
// degrees into outWidth x outHeight: the whole output for 0 and 180, a
// centred full-height column for 90 and 270, fitted inside the output
// when that column would be wider than it.
tagRECT RotatedDestination(int64_t srcWidth, int64_t srcHeight, int64_t outWidth, int64_t outHeight,
                           unsigned angle);

class CMinime final : public IMinime, public IShadowMe {
 public:
  CMinime(unsigned inWidth, unsigned inHeight, unsigned outWidth, unsigned outHeight, unsigned kbps,
          void* manager, bool preferHardware, wchar_t* outFilename, EMinimeMode mode, unsigned channels,
          bool* result);

  // IMinime
  void SetCallback(MinimeCallback callback, void* context) override;
  bool ShrinkVideo(wchar_t* inFiles, wchar_t* outFiles) override;
  bool Halt() override;
  bool IsReady() override;
  unsigned GetProgress() override;
  void CLoseMinime() override;

  // IShadowMe
  void SetShadowMeCallback(ShadowMeCallback callback, void* context) override;
  bool SetVideoZoomRect(unsigned x, unsigned y, unsigned width, unsigned height, unsigned angle) override;
  bool FeedH264(unsigned char* data, unsigned size, long long pts) override;
  bool FeedAAC(unsigned char* data, unsigned size, long long pts) override;
  void CloseShadowMe() override;
  int GetDx9CapsType() override;

  // Whether construction got as far as the generator (which creates the
  // output file).
  bool MadeOutputFile() const { return m_pM4GenLive != nullptr; }
  unsigned State() const { return m_MinimeState.load(); }

  bool ResizeByOpenGL(vxrtc::PlatformPixelBuffer* picture, long long pts);
  bool ConvertNV12AndPixelBuf(unsigned direction, unsigned char* bytes, vxrtc::PlatformPixelBuffer* picture);
  int ShrinkAVideo();
  static int ShrinkThreadProc(void* context);

  // How long CloseShadowMe waits for the encoded pictures to reach the
  // generator.
  static constexpr unsigned kCloseWaitMs = 10000;

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

 private:
  struct VidProp {
    int64_t x;
    int64_t y;
    int64_t width;
    int64_t height;
    uint32_t angle;
    int64_t markedPTS;
  };

  ~CMinime();

  bool SetOutputFilename(const wchar_t* path);
  bool InitEnv();
  bool InitVEncoder();
  bool InitVDecoder();
  bool StartShadowMe();
  bool CalcSrcToDstRects(tagRECT* src, tagRECT* dst);
  bool SWStretch(vxrtc::PlatformPixelBuffer* in, CMinimePicturePool::Entry* out);
  void ApplyVideoProps(long long pts);
  long long CorrectDecodedPTS(long long pts);
  void SubmitPicture(vxrtc::PlatformPixelBuffer* decoded, long long pts);

  void H264Decoded(vxrtc::PlatformPixelBuffer* picture, long long pts);
  void H264Encoded(CTicket* unit);
  bool M4GenLiveCallback(EM4GenEvent event, uint32_t value);

  static void GH264Decoded(void* context, unsigned, void*, unsigned, unsigned char* picture, long long time);
  static void GH264Encoded(void* context, CTicket* unit);
  static bool GM4GenLiveCallback(void* context, EM4GenEvent event, uint32_t value);
  static void GMinimeH264FormatChange(void* context, EvPlayer_Notify_ID id, unsigned arg1, unsigned arg2, void* arg3);

  int64_t m_nId;
  std::atomic<unsigned> m_MinimeState{0};
  unsigned m_uInW;
  unsigned m_uInH;
  unsigned m_uSrcW;
  unsigned m_uSrcH;
  unsigned m_uOutW;
  unsigned m_uOutH;
  unsigned m_uBitrate;
  bool m_bPreferHW;
  EMinimeMode m_eMode;
  unsigned m_uChannels;
  IWiShow* m_pIWishowVideoDecoder = nullptr;
  std::unique_ptr<CMinimePicturePool> m_pOutPictures;
  int m_nInStrideY = 0;
  int m_nInStrideUV = 0;
  std::unique_ptr<CColorCvt> m_pClrCvt;
  MinimeCallback m_fpMinimeCallback = nullptr;
  void* m_pMinimeContext = nullptr;
  std::mutex m_callbackMutex;
  ShadowMeCallback m_fpShadowMeCallback = nullptr;
  void* m_pShadowMeContext = nullptr;
  IVEnc* m_pVEncoder = nullptr;
  unsigned m_uLastProgressUpdateValue = 0;
  std::wstring m_pOutFilename;
  bool m_bHasOutFilename = false;
  std::atomic<long long> m_llLastFedPTS{0};
  std::atomic<long long> m_llLastDecVPTS{0};
  std::atomic<long long> m_llLastEncVPTS{0};
  std::atomic<long long> m_llMaxFedGap{0};
  unsigned m_uAngle = 0;
  tagRECT m_srcROI;
  tagRECT m_dstROI;
  bool m_bROIChange = false;
  // Counts the area layouts the converter took; an output picture is
  // filled black again when it last held another layout.
  uint64_t m_ullLayout = 1;
  IM4GenLive* m_pM4GenLive = nullptr;
  bool m_bFormatChange = false;
  std::mutex m_propMutex;
  std::deque<VidProp> VidPropList;

  // Pictures the encoder took, and access units it gave back: CloseShadowMe
  // waits until the second catches up with the first.
  std::mutex m_encodedMutex;
  std::condition_variable m_encodedChanged;
  uint64_t m_uSubmitted = 0;
  uint64_t m_uEncoded = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_MINIME_IMP_H_
