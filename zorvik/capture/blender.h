// The plane compositor: a background (picture or colour), two
// picture-in-picture fills, the main picture fitted into its region, the
// annotation strokes, up to two webcams and the cursor, stacked in 'BGRA'
// planes of a fixed size. Only the planes that changed are redrawn; every
// composed frame also goes to a preview window, whose input drives the pen
// and the cursor and is passed on to the owner.
#ifndef ZORVIK_CAPTURE_BLENDER_H_
#define ZORVIK_CAPTURE_BLENDER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "zorvik/capture/color_cvt.h"
#include "zorvik/capture/dc_render.h"
#include "zorvik/capture/platform/plane_canvas.h"
#include "zorvik/capture/stroker.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/foundation/image_context.h"

class IWcam;
struct CursorInfo;

namespace zorvik {
class IPacingClock;
}

// Regions count from the plane's top-left corner; colours are 0x00RRGGBB.
struct SLayoutParameters {
  zorvik::tagRECT rcMain;
  uint32_t clrMain;
  // Free for the owner; the compositor does not read it.
  uint32_t uMainOptions;
  zorvik::tagRECT rcSub1;
  uint32_t clrSub1;
  // Free for the owner; the compositor does not read it.
  uint32_t uSub1Options;
  zorvik::tagRECT rcSub2;
  uint32_t clrSub2;
  uint32_t clrBackground;
  wchar_t* pwOutputFile;
  wchar_t* pwBGImage;
};
static_assert(sizeof(SLayoutParameters) == 136, "layout record");
static_assert(offsetof(SLayoutParameters, pwBGImage) == 128, "layout record");

namespace zorvik {

class CBlender final : public IWndMsg, public IWmWndlet {
 public:
  enum : unsigned {
    kDirtyBackground = 1,
    kDirtyMain = 2,
    kDirtyAnnotation = 4,
    kDirtyWebcams = 8,
    kDirtyCursor = 16,
    kDirtyAll = 15,
  };
  static constexpr int64_t kCursorIdleMs = 10001;

  // clock (not owned) times the cursor's idle rule; null is the kernel's.
  CBlender(IWndMsg* outer, IWmWndlet* outerSecond, unsigned int width, unsigned int height,
           IPacingClock* clock = nullptr);
  ~CBlender();
  CBlender(const CBlender&) = delete;
  CBlender& operator=(const CBlender&) = delete;

  void InitBlender();
  // out (optional) receives the output plane with one reference.
  bool BlendMainToPB(vxrtc::PlatformPixelBuffer* main, SLayoutParameters* layout, bool force,
                     vxrtc::PlatformPixelBuffer** out);
  void ComposePlanes(vxrtc::PlatformPixelBuffer* main, SLayoutParameters* layout, bool force);
  void SetLayout(SLayoutParameters* layout);
  vxrtc::PlatformPixelBuffer* GetRTPB() { return m_pOutPlane; }
  void SetBGImage(wchar_t* path);
  void SetMainContentRect(tagRECT* rect);
  void SetWcam(IWcam* wcam);
  void SetWcam2(IWcam* first, IWcam* second, bool forceUpdate);
  bool SetWcamOutput(int index);
  void HideCursor();
  void UpdateFocusWindow(NSWindow* window);
  CursorInfo* GetDrawCursor();
  static PlaneColour CreateCIColorARGB(int alpha, int red, int green, int blue);
  // 0x00RRGGBB, opaque.
  static PlaneColour ColourOf(uint32_t value);
  void EvaluateTextHeight(void*) {}
  void SetText(unsigned int, unsigned int, bool, bool, unsigned int, unsigned int, wchar_t*) {}

  void EnableDualHead(bool on);
  NSWindow* GetWindowHandle();
  NSWindow* GetW2Handle();
  void StartAnnotation();
  void StopAnnotation();
  void ClearAnnotation();
  void Undo();
  void SetPen(unsigned int colour, unsigned int width);
  bool HasAnnotation();
  void SetCursor(CursorInfo* colourCursor, CursorInfo* second);
  unsigned int GetDx9CapsType() { return 0xFFFFFFFF; }

  // IWndMsg, from the preview's window.
  void OnWmClose(NSWindow*) override {}
  void OnWmSize(unsigned int type, int width, int height) override;
  void OnWmMouseMove(int x, int y) override;
  void OnWmLButtonDown(NSWindow* window, int x, int y) override;
  void OnWmLButtonUp(NSWindow* window, int x, int y) override;
  void OnWmKeyDown(unsigned int key, long flags) override;
  void OnWmMouseWheel(unsigned int delta) override;
  // IWmWndlet
  void OnWm2Close(NSWindow* window) override;
  void OnWm2Size(unsigned int type, int width, int height) override;
  void OnWm2MouseMove(int x, int y) override;
  void OnWm2LButtonDown(NSWindow* window, int x, int y) override;
  void OnWm2LButtonUp(NSWindow* window, int x, int y) override;
  void OnWm2KeyDown(unsigned int key, long flags) override;

  // For tests and the owner.
  IDCRender* Preview() { return m_pDCRender; }
  unsigned DirtyFlags() const { return m_uDirty.load(); }
  void GetCursorPos(int* x, int* y) const;
  bool CursorHidden() const { return m_bCursorHidden.load(); }
  PlaneColour Colour(int index);
  void GetWcamDrawPos(int index, int64_t* x, int64_t* y);
  vxrtc::PlatformPixelBuffer* WorkPlane() { return m_pWorkPlane; }

 private:
  int64_t NowMs();
  void SetCursorPosition(int x, int y);
  // Focus on window; on a change the strokes' display size becomes its size.
  void Focus(NSWindow* window);
  void DrawCursor(CursorInfo* cursor, int x, int y);

  IWndMsg* m_pOuterWnd;
  IWmWndlet* m_pOuterWndlet;
  IPacingClock* m_pClock;
  // Layout, background, webcams and colours; also held for a whole
  // composition.
  std::recursive_mutex m_stateLock;
  IWcam* m_pIWcam = nullptr;
  IWcam* m_pIWcam2 = nullptr;
  IDCRender* m_pDCRender = nullptr;
  NSWindow* m_pFocusWnd = nullptr;  // window thread
  unsigned int m_nWidth;
  unsigned int m_nHeight;
  CStroker m_stroker{false};
  CIContext m_cpuContext{nullptr};
  std::atomic<bool> m_bAnnotating{false};
  std::atomic<bool> m_bPenDown{false};
  SLayoutParameters m_appliedLayout{};
  wchar_t* m_pBGImagePath = nullptr;
  vxrtc::PlatformPixelBuffer* m_pOutPlane = nullptr;
  vxrtc::PlatformPixelBuffer* m_pWorkPlane = nullptr;
  vxrtc::PlatformPixelBuffer* m_pBGImagePlane = nullptr;
  // Background, main, sub-region 1 and 2.
  PlaneColour m_colours[4];
  uint32_t m_colourValues[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  std::atomic<unsigned> m_uDirty{kDirtyAll};
  tagRECT m_rcMain{};
  tagRECT m_rcMainContent{};
  tagRECT m_rcSub1{};
  tagRECT m_rcSub2{};
  int64_t m_drawX[2] = {0, 0};
  int64_t m_drawY[2] = {0, 0};
  std::atomic<CursorInfo*> m_pColorCursor{nullptr};
  // Plane coordinates, origin bottom-left; -1, -1 when hidden. Both halves
  // in one word, so a reader never sees half a move.
  std::atomic<uint64_t> m_cursorPos;
  std::atomic<uint64_t> m_lastCursorPos;
  int64_t m_llLastCursorMove = 0;
  std::atomic<bool> m_bCursorHidden{false};
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_BLENDER_H_
