// The texture video source: OpenGL textures rendered by the application,
// letterboxed or pillarboxed into the main stream's aspect ratio, read back
// into pixel buffers and pushed into the encoding hub at a paced rate.
// Created with the exported CreateKPlayer; ReleaseKPlayer destroys.
#ifndef ZORVIK_CAPTURE_KPLAYER_H_
#define ZORVIK_CAPTURE_KPLAYER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zorvik/foundation/export.h"
#include "zorvik/foundation/ticket.h"
#include "zorvik/foundation/time_regulator.h"

namespace zorvik {
class IAven;
class IQuality;
}  // namespace zorvik

// No virtual destructor: ReleaseKPlayer destroys.
class IKPlayer {
 public:
  virtual bool SetAven(zorvik::IAven* hub) = 0;
  virtual bool SetD3D9Manager(void* context) = 0;
  virtual bool SetD3D11Manager(void* manager) = 0;
  virtual bool EnableDualEncode(bool enable) = 0;
  virtual void SetQualityMonitor(zorvik::IQuality* quality) = 0;
  virtual unsigned SetTargetFPS(unsigned fps) = 0;
  virtual float GetCaptureRate() = 0;
  virtual bool StartPlay(wchar_t* name) = 0;
  virtual void StopPlay() = 0;
  // The argument is an OpenGL texture name; the caller's context is current.
  virtual bool PushTexture(void* texture) = 0;
  virtual void ReleaseKPlayer() = 0;

 protected:
  ~IKPlayer() = default;
};

namespace zorvik {

// Where a texture of width x height sits inside an output of the main
// stream's aspect ratio (both output sides multiples of 8).
struct KPlayerLayout {
  unsigned outWidth = 0;
  unsigned outHeight = 0;
  unsigned left = 0;
  unsigned top = 0;
  unsigned right = 0;
  unsigned bottom = 0;
};
KPlayerLayout ComputeKPlayerLayout(unsigned mainWidth, unsigned mainHeight, unsigned width, unsigned height);

class CKPlayer final : public IKPlayer {
 public:
  CKPlayer(unsigned width, unsigned height, unsigned lowWidth, unsigned lowHeight, unsigned fps, bool* ok);
  CKPlayer(const CKPlayer&) = delete;
  CKPlayer& operator=(const CKPlayer&) = delete;

  bool SetAven(IAven* hub) override;
  bool SetD3D9Manager(void* context) override;
  bool SetD3D11Manager(void* manager) override;
  bool EnableDualEncode(bool enable) override;
  void SetQualityMonitor(IQuality* quality) override;
  unsigned SetTargetFPS(unsigned fps) override;
  float GetCaptureRate() override;
  bool StartPlay(wchar_t* name) override;
  void StopPlay() override;
  bool PushTexture(void* texture) override;
  void ReleaseKPlayer() override;

 private:
  ~CKPlayer();
  // Under the state mutex: the frame built and handed to the hub.
  bool ProduceFrame(unsigned texture);
  bool UpdateOutput(unsigned width, unsigned height);
  void CopyTexture(unsigned texture, unsigned width, unsigned height);
  // Reads the output texture into m_readBack as BGRA, OpenGL's bottom row
  // first; false when there is no memory for it.
  bool ReadBack();
  // A new BGRA buffer of the output size holding m_readBack top row first, or null.
  void* NewFrame(const char* createFail, const char* baseFail);
  void DeleteOutputTexture();

  std::atomic<unsigned> m_uState{0};
  unsigned m_uWidth = 0;
  unsigned m_uHeight = 0;
  unsigned m_uWidth2 = 0;
  unsigned m_uHeight2 = 0;
  std::atomic<unsigned> m_uFPS{0};
  bool m_bDual = false;
  IAven* m_pIAven = nullptr;
  void* m_CGLContext = nullptr;
  IQuality* m_pQuality = nullptr;
  std::unique_ptr<CTimeRegulator> m_pRegulator;
  CCalculateFPS m_fpsMeter{1000};
  std::mutex m_meterLock;
  std::unique_ptr<CTicketManager> m_pTickets;
  unsigned m_uOutTexture = 0;
  unsigned m_uSrcWidth = 0;
  unsigned m_uSrcHeight = 0;
  KPlayerLayout m_layout;
  // One read-back a frame, shared by the main and the low frame.
  std::vector<uint8_t> m_readBack;
  std::recursive_mutex m_stateLock;
  std::recursive_mutex m_regulatorLock;
};

}  // namespace zorvik

ZORVIK_EXPORT IKPlayer* CreateKPlayer(unsigned width, unsigned height, unsigned lowWidth, unsigned lowHeight,
                                      unsigned fps);

#endif  // ZORVIK_CAPTURE_KPLAYER_H_
