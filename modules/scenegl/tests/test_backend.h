// A backend that draws nothing: it counts every call by name, records the
// creation options and answers from values a test scripts (free memory,
// 3D, multiple render targets, creation result). Test resources and
// textures beside it keep a log of where they were destroyed.
#ifndef MODULES_SCENEGL_TESTS_TEST_BACKEND_H_
#define MODULES_SCENEGL_TESTS_TEST_BACKEND_H_

#include <pthread.h>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "modules/gfxsupport/kevent.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/texture.h"

struct CreateArgs {
  void* window;
  bool fullBuffer, zBuffer, vsync, deviceClip, nearMonitor;
  unsigned long multiSampleType, multiSampleQuality;
  unsigned int depthBits, stencilBits;
  unsigned long presentFlag;
  int waitTimeout;
  bool enumerate, passive, passiveZBuffer, antiAliasLine, useDXGI, flipex, overlay;
};

// One present: the render-clock time, the interval in refreshes and the
// dirty rectangle (none: the whole buffer).
struct PresentRecord {
  double time;
  int interval;
  bool hasRect;
  tagRECT rect;
};

class TestBackend : public IRender {
 public:
  TestBackend();
  ~TestBackend() override;

  // The backend Create made last (null before), and how many were made.
  static TestBackend* Last();
  static int Made();
  static IRender* Factory();

  int Count(const std::string& name);
  std::vector<std::string> Calls();
  void ClearCalls();
  CreateArgs LastCreate();
  int CreateCount() { return Count("Create"); }
  // Render thread as pthread id, seen by InitDeviceStates (0 before).
  unsigned long RenderThread() const { return m_renderThread.load(); }
  // While held, InitDeviceStates waits until the hold is lifted; the next
  // backends made start held when HoldNext was asked.
  void HoldDeviceStates(bool hold);
  static void HoldNext(bool hold);
  void LoseDevice() { m_bDeviceLost = true; }
  bool WaitingForReset() const { return m_bWaitingForReset; }
  size_t FrameMeshes() const { return m_setFrameMeshes.size(); }

  std::atomic<unsigned long> freeMemory{512ul << 20};
  std::atomic<bool> is3D{true};
  std::atomic<bool> multiRenderTarget{true};
  std::atomic<bool> createResult{true};
  std::atomic<bool> meshTextureResult{false};
  std::atomic<HRESULT> beginResult{0};
  std::atomic<unsigned int> refreshRate{75};
  unsigned long bufferWidth = 800, bufferHeight = 600;
  Matrix44f lastTextureTransform;
  std::vector<tagRECT> clearedRects;
  // Every 2D clip set, with {-1, -1, -1, -1} for "clip off".
  std::vector<tagRECT> clips;
  float lastClearZ = -1;
  // The four vertices of every rectangle drawn.
  std::vector<std::vector<Rect2DGeometry>> rects;
  std::atomic<bool> vertexColor{true};
  std::vector<std::pair<int, void**>> boundTextures;
  std::vector<std::pair<int, bool>> premultiplied;
  // Every primitive fan drawn (count + 2 vertices), the unit-0 filters
  // chosen ('P' point, 'L' linear), the line widths set and the effect
  // passes begun (p) and ended (-1 - p).
  std::vector<std::vector<Rect2DGeometry>> fans;
  // The left edge of every rectangle drawn so far, read under the lock.
  std::vector<float> RectLefts();
  std::vector<char> filters;
  std::vector<float> lineWidths;
  std::vector<int> passes;
  // The effect stack (PushEffect, PopEffect, GetTopEffect) and every float
  // parameter set, in order.
  std::vector<CEffect*> effects;
  std::vector<float> floatsSet;
  std::atomic<bool> dirtySwap{true};
  bool SupportDirtySwap() override { return dirtySwap; }
  void SetLineWidth(float width) override;

  HRESULT LockBackBuffer(void*&, int&, int&, int&) override;
  HRESULT UnlockBackBuffer() override;
  const char* GetName() override;
  bool Is3D() override;
  void* GetD3D() override;
  void* GetD3DDevice() override;
  void* GetDDraw() override;
  void* GetPrimarySurface() override;
  bool IsPower2() override;
  bool IsSquareOnly() override;
  bool SupportHWClipPlane() override;
  bool SupportHWScissor() override;
  bool SupportA8Texture() override;
  bool SupportTextureFormat(TexFormat, unsigned long) override;
  bool SupportMultiRenderTarget() override;
  unsigned int MaxTextureWidth() override;
  unsigned int MaxTextureHeight() override;
  void DxDrawLinePrimitive(Rect2DGeometry*, int) override;
  void DxDrawRectPrimitive(Rect2DGeometry* vertices, int count) override;
  bool SupportVertexColor() override { return vertexColor; }
  void BeginRenderTexture(CRenderTexture*) override;
  void EndRenderTexture() override;
  void SetTexture(int unit, void** texture) override;
  void SetProjTransform(Matrix44f*) override;
  void SetViewTransform(Matrix44f*) override;
  void SetWorldTransform(Matrix44f*) override;
  void SetTextureTransform(Matrix44f* m) override;
  bool SetViewport(VESKVIEWPORT*) override;
  int CreateTexture(void**&, unsigned int&, unsigned int&, unsigned long, TexFormat) override;
  int CreateTextureFromFile(void**&, const wchar_t*) override;
  bool CreateTextureFromFileInMemory(void**&, const void*, unsigned int) override;
  bool UpdateTexture(void**, const unsigned char*, unsigned int, unsigned int, unsigned int, unsigned long,
                     unsigned int, unsigned int) override;
  void ClearTexture(void**) override;
  bool LockTexture(void**, void*&, int&, unsigned int, unsigned int) override;
  bool LockTexture(void**, LockedRect*, const tagRECT*) override;
  void UnlockTexture(void**) override;
  unsigned int GetTextureSize(void**) override;
  void SetTexturePointFilter(int) override;
  void SetTextureLinearFilter(int) override;
  void SetTextureAlphaPremultiplied(int unit, bool premultiplied) override;
  void RefreshTextures() override;
  unsigned long GetFreeMemory() override;
  unsigned int GetRefreshRate() override;
  bool GetRenderTextureData(CRenderTexture*, unsigned char*) override;
  bool SaveRenderTextureData(CRenderTexture*, const wchar_t*) override;
  bool CreateEffect(CEffect*, const char*, unsigned int) override;
  bool CreateEffect(CEffect*, const char*, int, const char*, int) override;
  bool CreateEffectFromFile(CEffect*, const wchar_t*) override;
  bool CreateEffectFromResource(CEffect*, const wchar_t*) override;
  void PushEffect(CEffect*) override;
  void PopEffect(bool) override;
  void BeginEffectPass(int) override;
  void EndEffectPass(int) override;
  void SetInt(CEffect*, const char*, int) override;
  void SetFloat(CEffect*, const char*, float) override;
  void SetVec4(CEffect*, const char*, float*) override;
  void SetVec3(CEffect*, const char*, float*) override;
  void SetVec2(CEffect*, const char*, float*) override;
  void SetMat4(CEffect*, const char*, float*) override;
  void SetMat3(CEffect*, const char*, float*) override;
  void SetMat2(CEffect*, const char*, float*) override;
  void* GetEffectHandle(CEffect*, const char*) override;
  void SetTechnique(CEffect*, const char*) override;
  void* GetEffectTechniqueHandle(CEffect*, const char*) override;
  CEffect* GetTopEffect() override;
  void InitClearTypeEffect() override;
  void DeleteClearTypeEffect() override;
  CEffect* GetClearTypeEffect(int) override;
  void DeleteAntiAliasLineEffect() override;
  void InitAntiAliasLineEffect() override;
  CEffect* GetAntiAliasLineEffect() override;
  bool SetMeshTexture(CMesh*, wchar_t*, int, CTexture*) override;
  bool Create(void* window, bool fullBuffer, bool zBuffer, bool vsync, bool deviceClip, bool nearMonitor,
              unsigned long multiSampleType, unsigned long multiSampleQuality, unsigned int depthBits,
              unsigned int stencilBits, unsigned long presentFlag, int waitTimeout, bool enumerate, bool passive,
              bool passiveZBuffer, bool antiAliasLine, bool useDXGI, bool flipex, bool overlay) override;
  void Close() override;
  void InitDeviceObjects() override;
  void DeleteDeviceObjects() override;
  void InitDeviceStates() override;
  void RemoveDevice() override;
  HRESULT DxResetState() override;
  bool DxIsBackbufferLost() override;
  bool DxIsFullScreen() override;
  bool DxIsOverlayPresent() override;
  bool DxIsFlipExPresent() override;
  bool DxIsFullscreenBackbuffer() override;
  void DxSetFullScreen(bool) override;
  void DxGetWindowRect(tagRECT*) override;
  void DxGetBufferSize(unsigned long& width, unsigned long& height) override;
  void* DxGetRender() override;
  void* DxGetDeviceWindow() override;
  double DxGetShowFrameTime() override;
  HRESULT DxTestDeviceLost() override;
  HRESULT DxSetRenderTarget(const void*) override;
  HRESULT DxBeginRender() override;
  HRESULT DxDrawDirty(const tagRECT*) override;
  HRESULT DxEndRender() override;
  void DxNotifyMove() override;
  HRESULT DxResizeBuffer(int, int) override;
  void ClearColor(int count, const tagRECT* rects, const ARGB*) override;
  void ClearZ(int, const tagRECT*, float) override;
  void EnableZ(bool) override;
  void ColorMask(bool, bool, bool, bool) override;
  void SetCullMode(int) override;
  void Flush() override;
  void EnableLight(bool) override;
  void SetLight(int, VESKLIGHT*) override;
  void SetClip2D(const tagRECT*) override;
  void SetClip3D(float (*)[4]) override;
  void SetIsMoving(bool) override;
  void EnableAntiAliasLine(bool) override;
  void PushMaximumFrameLatency(long frames) override;
  void PopMaximumFrameLatency() override;

  std::atomic<long> lastFrameLatency{0};

  // Presents so far; waits (bounded) until at least |count| were made.
  std::vector<PresentRecord> Presents();
  bool WaitPresents(size_t count, int timeoutMs);
  HRESULT DxPresent(const tagRECT* rect, bool flag, int interval) override;
  // Present holds the caller for its interval of refreshes, as a display
  // would, when set.
  std::atomic<bool> presentWaits{false};
  // The window reports no area when set.
  std::atomic<bool> emptyWindow{false};
  std::atomic<double> showFrameTime{0};
  // The render thread's kernel id, seen by InitDeviceStates (0 before).
  std::atomic<pid_t> renderTid{0};

 private:
  void Hit(const char* name);

  std::mutex m_lock;
  std::map<std::string, int> m_calls;
  std::vector<PresentRecord> m_presents;
  std::condition_variable m_presented;
  std::vector<std::string> m_order;
  CreateArgs m_create = {};
  std::atomic<unsigned long> m_renderThread{0};
  std::atomic<bool> m_holdStates{false};
  KEvent m_statesGate{true};
};

// A resource of a given size in bytes that may hold a GPU copy. Withdrawing
// a rebuildable copy hands its bytes back to a TestBackend's free memory.
class TestResource : public IHWResource {
 public:
  TestResource(IRender* render, unsigned long size, bool gpuCopy, bool rebuildable);
  ~TestResource() override;

  int Spy() override { return m_bGpu ? static_cast<int>(m_nSize) : 0; }
  void WithDrawResource() override;
  void FreeResource() override;
  void RestoreResource() override { m_bGpu = true; }
  bool HasResource() override { return m_bGpu; }
  int Id() const { return m_id; }
  int Withdrawals() const { return m_nWithdrawals; }

  // pthread id that destroyed test resource or texture id, 0 while it
  // lives; how many of either live.
  static unsigned long DestroyedOn(int id);
  static int Live();

 private:
  unsigned long m_nSize;
  std::atomic<bool> m_bGpu;
  bool m_bRebuildable;
  int m_id;
  int m_nWithdrawals = 0;
};

// A texture of a given size and name, optionally driven by an interpolator
// (one reference taken).
class TestTexture : public CTexture, public IInterpolatorTexture {
 public:
  // gpuCopy: holds a stand-in backend texture until device loss.
  TestTexture(CRender* render, unsigned int width, unsigned int height, const wchar_t* name,
              IInterpolator* interpolator, bool gpuCopy);
  // Unregistered, for binding tests.
  TestTexture(bool originalRatio, float extentU, float extentV, bool premultiplied, void** native);
  ~TestTexture() override;

  void FreeResource() override { m_pTexture = nullptr; }
  int Id() const { return m_id; }

 private:
  int m_id;
};

#endif  // MODULES_SCENEGL_TESTS_TEST_BACKEND_H_
