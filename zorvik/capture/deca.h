// The screen capture source: the main display as frames for the encoding
// hub, paced by its capture device, with the annotation overlay on top and
// the overlay's events passed on through one callback. Created with the
// exported CreateDeca and CreateDeca2; ReleaseDeca destroys.
#ifndef ZORVIK_CAPTURE_DECA_H_
#define ZORVIK_CAPTURE_DECA_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zorvik/capture/liane.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/foundation/export.h"
#include "zorvik/foundation/time_regulator.h"

namespace zorvik {
// Declarations are enough, because the header holds pointers to these types and the constructor
// and destructor are defined in the source file.
class IAven;
class ITivo;
class IQuality;
class ICaptureDev;
class CThreader;
class CTicket;
class CTicketManager;
}  // namespace zorvik

// The comments below give first, second and pointer as the callback receives them. The numbers are
// part of the interface that callers compile against.
enum EDeca_Notify_ID : int {
  // The overlay window was closed: 0, 0, null.
  EDeca_Notify_AnnotationStopped = 0,
  // Key in the overlay: virtual-key code, 32768 with the command key.
  EDeca_Notify_KeyStroke = 1,
  // The overlay made a new window: 0, 0, the window.
  EDeca_Notify_WindowChanged = 2,
  // Pointer at the bottom edge of the overlay: x, y.
  EDeca_Notify_HotArea = 3,
  // Carries 0, 0 and null.
  EDeca_Notify_SecondWindowClosed = 4,
};

// Window capture has no working form here; the modes are kept for callers.
enum EWindow_Capture_Mode : int {
  EWindow_Capture_Mode_Whole = 0,
  EWindow_Capture_Mode_Client = 1,
};

// Runs on the thread that raised the event, with the notify lock not held. Its return value is
// ignored.
typedef int (*DecaNotifyCallback)(void* context, EDeca_Notify_ID id, unsigned int first, unsigned int second,
                                  void* pointer);

// No virtual destructor: ReleaseDeca destroys.
class IDeca {
 public:
  // A null callback stops the events.
  virtual void SetNotifyCallback(DecaNotifyCallback callback, void* context) = 0;
  // A zero width or height means off, even with on set.
  virtual void SetDualEncodeMode(bool on, unsigned int width, unsigned int height) = 0;
  virtual void SetCaptureWindow(NSWindow* window, EWindow_Capture_Mode mode) = 0;
  virtual void* GetApcaWindowHandle() = 0;
  // The file name may be null. With one, the hub must have been set before, or just a warning is
  // logged about the file.
  virtual bool StartRecording(wchar_t* fileName) = 0;
  // Borrowed: ReleaseDeca does not release the hub. Set null before the hub goes away.
  virtual void SetAven(zorvik::IAven* hub) = 0;
  // Gets main frames only while no hub is set.
  virtual void SetTivo(zorvik::ITivo* tivo) = 0;
  // False when nothing was being recorded.
  virtual bool StopRecording() = 0;
  virtual void* GetD3D11Manager() = 0;
  // The object is gone afterwards, so it must be the last call.
  virtual void ReleaseDeca() = 0;
  virtual void SetQualityMonitor(zorvik::IQuality* monitor) = 0;
  // Returns the rate in force, which can differ from the one asked for.
  virtual unsigned int SetCaptureRate(unsigned int fps) = 0;
  virtual float GetCaptureRate() = 0;
  virtual bool DetectFocus(bool, unsigned int) = 0;
  virtual void StartAnnotation() = 0;
  virtual void StopAnnotation() = 0;
  virtual void ClearAnnotation() = 0;
  virtual void SetPen(unsigned int colour, unsigned int width) = 0;
  virtual void Undo() = 0;
  virtual void SetParentWnd(NSWindow* parent) = 0;
  virtual void SetColorCursor(int colour, int size) = 0;
  virtual bool HasAnnotation() = 0;
  virtual void EnableDualHead(bool on) = 0;
  virtual NSWindow* GetW2Handle() = 0;
  virtual unsigned int GetDx9CapsType() = 0;

 protected:
  ~IDeca() = default;
};

namespace zorvik {

// Owns the device, the capture thread and the overlay, and borrows the hub and the tivo. Calls
// come from the owner's threads, the capture thread and the overlay's window thread, which is why
// most shared values are atomic or have a lock.
class CDeca final : public IDeca, public IWmWndlet {
 public:
  // The result goes to ok, which may be null. An object that reports false must still be given to
  // ReleaseDeca.
  CDeca(unsigned int width, unsigned int height, unsigned int fps, bool* ok, unsigned int boundaryWidth,
        unsigned int spare);
  // The thread and the overlay hold a pointer to this object, so it cannot be copied.
  CDeca(const CDeca&) = delete;
  CDeca& operator=(const CDeca&) = delete;

  void SetNotifyCallback(DecaNotifyCallback callback, void* context) override;
  void SetDualEncodeMode(bool on, unsigned int width, unsigned int height) override;
  void SetCaptureWindow(NSWindow* window, EWindow_Capture_Mode mode) override;
  void* GetApcaWindowHandle() override { return nullptr; }
  bool StartRecording(wchar_t* fileName) override;
  void SetAven(IAven* hub) override;
  void SetTivo(ITivo* tivo) override;
  bool StopRecording() override;
  void* GetD3D11Manager() override { return nullptr; }
  void ReleaseDeca() override;
  void SetQualityMonitor(IQuality* monitor) override;
  unsigned int SetCaptureRate(unsigned int fps) override;
  float GetCaptureRate() override;
  bool DetectFocus(bool, unsigned int) override { return false; }
  void StartAnnotation() override;
  void StopAnnotation() override;
  void ClearAnnotation() override;
  void SetPen(unsigned int colour, unsigned int width) override;
  void Undo() override;
  void SetParentWnd(NSWindow* parent) override;
  void SetColorCursor(int colour, int size) override;
  bool HasAnnotation() override;
  void EnableDualHead(bool on) override;
  NSWindow* GetW2Handle() override { return m_hWnd2.load(); }
  unsigned int GetDx9CapsType() override { return 0xFFFFFFFF; }

  void OnWm2Close(NSWindow* window) override;

  // Re-applies the stored rate under the hub rule.
  void AdjustCaptureFPS();

  int GetState() const { return m_nState.load(); }
  unsigned int GetStoredCaptureRate() const { return m_uCaptureRate.load(); }
  long long GetFrameDuration() const { return m_llFrameDuration.load(); }
  bool IsDualHead() const { return m_bDualHead.load(); }
  // Both accessors lend pointers that end with ReleaseDeca; either can be null if creation failed.
  ICaptureDev* Device() const { return m_pCaptureDev; }
  CLiane* Overlay() const { return m_pLiane.get(); }

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

 private:
  // Private, so neither a local variable nor a plain delete outside the class compiles.
  ~CDeca();
  bool InitDeca();
  // The rate lowered to 12 while the hub encodes in software.
  unsigned int ApplyHubRule(unsigned int fps);
  // Must not be given zero; it divides by the rate.
  void StoreRate(unsigned int fps);
  void Notify(EDeca_Notify_ID id, unsigned int first, unsigned int second, void* pointer);
  static int GDecaThreadProc(void* context, CTicket* input, CTicket* output);
  int CaptureThreadProc(CTicket* output);
  static int OnLianeCallback(void* context, ELiane_Notify_ID id, unsigned int first, unsigned int second,
                             void* pointer);
  int OnLianeNotify(ELiane_Notify_ID id, unsigned int first, unsigned int second, void* pointer);

  int64_t m_nInstanceId = 0;
  CCalculateFPS m_fpsMeter{1000};
  // Guards the meter alone. The capture pass takes it while holding m_lock, so m_lock must not be
  // taken under it.
  std::mutex m_meterLock;
  // Held for a whole capture pass. It is recursive, so a hub or device called under it can come
  // back on the same thread into a method that takes it.
  std::recursive_mutex m_lock;
  // 0 idle, 1 ready, 2 recording.
  std::atomic<int> m_nState{0};
  unsigned int m_uWidth = 0;
  unsigned int m_uHeight = 0;
  std::atomic<unsigned int> m_uCaptureRate{24};
  // In 100 ns units and matched to the default rate above: 10000000 / 24 = 416666.
  std::atomic<long long> m_llFrameDuration{416666};
  int m_nScreenIndex = 0;
  std::atomic<bool> m_bDualEncode{false};
  unsigned int m_uWidth2 = 0;
  unsigned int m_uHeight2 = 0;
  unsigned int m_uBoundaryWidth = 0;
  // Guards the callback and its context as a pair.
  std::mutex m_notifyLock;
  DecaNotifyCallback m_pNotify = nullptr;
  void* m_pNotifyContext = nullptr;
  // This and the two other unique_ptr members are reset by hand in ReleaseDeca, since their order
  // matters: thread, overlay, device, then tickets.
  std::unique_ptr<CTicketManager> m_pTickets;
  std::unique_ptr<CThreader> m_pThread;
  // A plain pointer because it is ended with CloseCaptureDevice, not with delete.
  ICaptureDev* m_pCaptureDev = nullptr;
  // Set by InitDeca; picks the call that fetches frames.
  std::atomic<bool> m_bDeviceBlit{false};
  std::atomic<IAven*> m_pIAven{nullptr};
  std::atomic<ITivo*> m_pTivo{nullptr};
  std::unique_ptr<CLiane> m_pLiane;
  std::atomic<bool> m_bDualHead{false};
  std::atomic<NSWindow*> m_hWnd2{nullptr};
  std::atomic<void*> m_pWnd2{nullptr};
  void* m_pWindowCapture = nullptr;
  // The capture pass reads the screen only while this is null.
  NSWindow* m_pCaptureWnd = nullptr;
  EWindow_Capture_Mode m_eCaptureMode = EWindow_Capture_Mode_Whole;
  unsigned int m_uSpare = 0;
};

}  // namespace zorvik

// Same as CreateDeca2 with a boundary width of 0. Null on failure; otherwise the caller ends the
// object with ReleaseDeca.
ZORVIK_EXPORT IDeca* CreateDeca(int nMonPos, unsigned int width, unsigned int height, unsigned int fps);
ZORVIK_EXPORT IDeca* CreateDeca2(int nMonPos, unsigned int width, unsigned int height, unsigned int fps,
                                 unsigned int uBoundaryWidth);

#endif  // ZORVIK_CAPTURE_DECA_H_
