// The still-image source: a PNG picture laid out by the plane compositor
// with up to two webcams, a background and the presenter's annotation,
// pushed to the encoding hub at a paced capture rate; it also starts the
// hub's recording set for an output file and saves snapshots. Created with
// the exported CreateIPlayer; ReleaseIPlayer destroys.
#ifndef ZORVIK_CAPTURE_IPLAYER_H_
#define ZORVIK_CAPTURE_IPLAYER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zorvik/capture/blender.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/foundation/export.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/time_regulator.h"

class CGContext;
class IWcam;

namespace zorvik {
class IAven;
class IQuality;
class ITivo;
}  // namespace zorvik

enum EIPlayer_Notify_ID : int {
  IPlayer_Notify_KeyDown = 1,
  IPlayer_Notify_LButtonDown = 2,
  IPlayer_Notify_MouseWheel = 3,
  IPlayer_Notify_W2Close = 5,
};

// What a, b and p hold depends on id. For a key press a is the key and p points to an unsigned int
// valid only during the call; a wheel event puts its delta in a. The implementation here ignores
// the returned value.
typedef int (*IPlayerNotifyCallback)(void* ctx, EIPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);

// No destructor slot: ReleaseIPlayer destroys. Slot order pinned by a test.
class IIPlayer {
 public:
  virtual void SetCallback(IPlayerNotifyCallback notify, void* ctx) = 0;
  // Returns true only when the picture was loaded. The recording path is taken from outputFile,
  // not from the one inside layout.
  virtual bool SwitchImage(wchar_t* picture, zorvik::IAven* hub, wchar_t* outputFile, SLayoutParameters* layout) = 0;
  virtual void SetAven(zorvik::IAven* hub) = 0;
  virtual void SetTivo(zorvik::ITivo* tivo) = 0;
  virtual void SetWcam(IWcam* wcam) = 0;
  virtual void SetWcam2(IWcam* first, IWcam* second) = 0;
  virtual void StopPlay() = 0;
  virtual NSWindow* GetWindowHandle() = 0;
  virtual void Snapshot(wchar_t* path) = 0;
  // Unlike SwitchImage, this takes the recording path from the layout itself; a null layout is
  // ignored.
  virtual void SetLayout(SLayoutParameters* layout) = 0;
  virtual void ReleaseIPlayer() = 0;
  virtual void SetQualityMonitor(zorvik::IQuality* quality) = 0;
  virtual unsigned int SetCaptureRate(unsigned int fps) = 0;
  virtual float GetCaptureRate() = 0;
  virtual void SetText(unsigned int, unsigned int, bool, bool, unsigned int, unsigned int, wchar_t*) = 0;
  virtual void StartAnnotation() = 0;
  virtual void StopAnnotation() = 0;
  virtual void ClearAnnotation() = 0;
  virtual void Undo() = 0;
  virtual void SetPen(unsigned int colour, unsigned int width) = 0;
  virtual void SetColorCursor(int colour, int size) = 0;
  virtual bool HasAnnotation() = 0;
  virtual void EnableDualHead(bool on) = 0;
  virtual NSWindow* GetW2Handle() = 0;
  virtual int GetDx9CapsType() = 0;

 protected:
  // Protected and not virtual, so deleting through the interface does not compile and the vtable
  // gets no extra slot.
  ~IIPlayer() = default;
};

namespace zorvik {

// Receives the events of the blender's windows as well as the client's calls, and passes most
// events on through Notify. It owns the worker, pacer, blender, canvas, main frame and output
// path; hub, webcams and quality monitor are borrowed and must outlive their use here.
class CIPlayer final : public IIPlayer, public IWndMsg, public IWmWndlet {
 public:
  // Ten million units make a second, so 416666 is 24 fps and 833333 is 12 fps.
  static constexpr long long kDefaultFrameDuration = 416666;
  static constexpr long long kSoftwareFrameDuration = 833333;

  CIPlayer(unsigned int width, unsigned int height, IPlayerNotifyCallback notify, void* ctx);
  CIPlayer(const CIPlayer&) = delete;
  CIPlayer& operator=(const CIPlayer&) = delete;

  void SetCallback(IPlayerNotifyCallback notify, void* ctx) override;
  bool SwitchImage(wchar_t* picture, IAven* hub, wchar_t* outputFile, SLayoutParameters* layout) override;
  void SetAven(IAven* hub) override;
  void SetTivo(ITivo* tivo) override;
  void SetWcam(IWcam* wcam) override;
  void SetWcam2(IWcam* first, IWcam* second) override;
  void StopPlay() override;
  NSWindow* GetWindowHandle() override;
  void Snapshot(wchar_t* path) override;
  void SetLayout(SLayoutParameters* layout) override;
  void ReleaseIPlayer() override;
  void SetQualityMonitor(IQuality* quality) override;
  unsigned int SetCaptureRate(unsigned int fps) override;
  float GetCaptureRate() override;
  void SetText(unsigned int, unsigned int, bool, bool, unsigned int, unsigned int, wchar_t*) override;
  void StartAnnotation() override;
  void StopAnnotation() override;
  void ClearAnnotation() override;
  void Undo() override;
  void SetPen(unsigned int colour, unsigned int width) override;
  void SetColorCursor(int colour, int size) override;
  bool HasAnnotation() override;
  void EnableDualHead(bool on) override;
  NSWindow* GetW2Handle() override;
  int GetDx9CapsType() override { return -1; }

  // IWndMsg: the compositor's main window.
  void OnWmKeyDown(unsigned int key, long flags) override;
  void OnWmLButtonDown(NSWindow* window, int x, int y) override;
  void OnWmMouseWheel(unsigned int delta) override;
  // IWmWndlet: the second window (never shown here).
  void OnWm2Close(NSWindow* window) override;
  void OnWm2Size(unsigned int type, int width, int height) override;

  void CheckCursorinPIP(int, int) {}

  // For tests.
  CBlender* Blender() { return m_pBlender; }
  long long FrameDuration();
  bool Playing() const { return m_bPlaying.load(); }
  void GetPictureSize(unsigned* width, unsigned* height);
  // The main frame with one reference, or null.
  vxrtc::PlatformPixelBuffer* RetainMainFrame();

  // Shared by all players and atomic, since players may be created and released on different
  // threads.
  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

 private:
  // Private, so a player cannot live on the stack or be deleted from outside.
  ~CIPlayer();
  void InitIPlayer();
  void UpdatePicPB();
  void SwitchOutputFile(wchar_t* path);
  void AdjustCaptureFPS();
  // Worker lock held: a new pacer of the current duration.
  void ReplacePacer();
  int PicUpdateProc(CTicket* input, CTicket* output);
  static int GIPlayerProc(void* ctx, CTicket* input, CTicket* output);
  void Notify(EIPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);
  // Copies layout without its two paths (picture lock held).
  void CopyLayout(const SLayoutParameters* layout);

  int64_t m_nInstanceId = 0;
  unsigned int m_uWidth;
  unsigned int m_uHeight;
  long long m_llFrameDuration = kDefaultFrameDuration;
  // Guards the callback and its context as a pair and is not held during the call.
  std::mutex m_notifyLock;
  IPlayerNotifyCallback m_pNotify = nullptr;
  void* m_pNotifyCtx = nullptr;
  // Guards only the meter. The worker takes it inside its own section, so code holding it must not
  // then ask for the worker's lock.
  std::mutex m_meterLock;
  CCalculateFPS m_fpsMeter{1000};
  // While false, the worker returns without blending or pushing.
  std::atomic<bool> m_bPlaying{false};
  std::atomic<bool> m_bAnnotating{false};
  // Holds one reference and has the size of the last loaded picture; before the first one, it is a
  // cleared frame of the output size.
  vxrtc::PlatformPixelBuffer* m_pMainFrame = nullptr;
  // Guards the picture size, main frame, canvas and layout. Recursive because SwitchImage and
  // SetLayout hold it while calling UpdatePicPB.
  std::recursive_mutex m_picLock;
  // Both sizes are 0 until a picture loads and again after a failed load.
  unsigned int m_uPicWidth = 0;
  unsigned int m_uPicHeight = 0;
  // This flag and the next start true, so the first blend receives the picture and layout as new.
  std::atomic<bool> m_bPicChanged{true};
  std::atomic<bool> m_bLayoutChanged{true};
  // Its lock also protects the pacer, hub, quality monitor and output path below. Atomic because
  // the worker's own thread reads the pointer without a lock.
  std::atomic<CThreader*> m_pWorker{nullptr};
  std::unique_ptr<CTimeRegulator> m_pRegulator;
  IQuality* m_pQuality = nullptr;
  IAven* m_pAven = nullptr;
  ITivo* m_pTivo = nullptr;
  IWcam* m_pWcam = nullptr;
  CBlender* m_pBlender = nullptr;
  // Own copy, freed with delete[]; null means that no file is remembered.
  wchar_t* m_pwOutputFile = nullptr;
  // Its two path pointers stay null, see CopyLayout.
  SLayoutParameters m_layout{};
  // Has the output size, with the picture in its top-left corner; UpdatePicPB copies that part
  // out.
  CGContext* m_pCanvas = nullptr;
};

}  // namespace zorvik

ZORVIK_EXPORT IIPlayer* CreateIPlayer(unsigned int width, unsigned int height, IPlayerNotifyCallback notify,
                                      void* ctx);

#endif  // ZORVIK_CAPTURE_IPLAYER_H_
