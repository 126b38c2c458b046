// The drawing backend interface of the scene renderer: the device queries of
// IRenderDevice and the operations of IRender, in a fixed slot order that
// other libraries call by position, plus what IRender does for a backend
// that does not override an operation.
#ifndef MODULES_SCENEGL_RENDER_H_
#define MODULES_SCENEGL_RENDER_H_

#include <cstdint>
#include <set>

#include "modules/gfxsupport/frame_sink.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/matrix44f.h"

class KClock;
class CEffect;
class CMesh;
class CRenderTexture;
class CStereoRenderTexture;
class CTexture;
struct LockedRect;
struct _GUID;

using vesk::HRESULT;
using vesk::IUnknown;

constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008u);

// Window-style rectangle: four signed 64-bit edges.
struct tagRECT {
  long left;
  long top;
  long right;
  long bottom;
};

// 32-bit colour, blue in the lowest byte; packs to 0xAARRGGBB.
struct ARGB {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t alpha = 0;

  ARGB() = default;
  ARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) : blue(b), green(g), red(r), alpha(a) {}
  explicit ARGB(unsigned long packed)
      : blue(packed & 0xFF), green((packed >> 8) & 0xFF), red((packed >> 16) & 0xFF), alpha((packed >> 24) & 0xFF) {}
  operator unsigned long() const {
    return (static_cast<unsigned long>(alpha) << 24) | (static_cast<unsigned long>(red) << 16) |
           (static_cast<unsigned long>(green) << 8) | blue;
  }
};
static_assert(sizeof(ARGB) == 4, "ARGB is one 32-bit word");

// One vertex of an immediate-mode line or rectangle.
struct Rect2DGeometry {
  float x, y, z;
  unsigned long color;
  float u, v;
};

struct VESKVIEWPORT {
  unsigned long left;
  unsigned long top;
  unsigned long width;
  unsigned long height;
  float minZ;
  float maxZ;
};

struct BlendState {
  unsigned long srcColor;
  unsigned long dstColor;
  unsigned long srcAlpha;
  unsigned long dstAlpha;
};

typedef int RENDER_VIEW;

struct VESKRENDERVIEW {
  RENDER_VIEW view;
  float parameter;
};

// A light as the backend receives it.
struct VESKLIGHT {
  unsigned long type = 3;
  float diffuse[4] = {1, 1, 1, 0};
  float specular[4] = {1, 1, 1, 0};
  float ambient[4] = {0, 0, 0, 0};
  float position[3] = {0, 0, -1};
  float direction[3] = {0, 0, -1};
  float range = 1.8446743e19f;  // square root of the largest float
  float falloff = 0;
  float attenuation[3] = {1, 0, 0};
  float theta = 0, phi = 0;
};

// Four characters, the first in the most significant byte.
typedef uint32_t TexFormat;
constexpr TexFormat TEX_FMT_UNKNOWN = 0;
constexpr TexFormat TEX_FMT_ARGB = 0x41524742;
constexpr TexFormat TEX_FMT_XRGB = 0x58524742;
constexpr TexFormat TEX_FMT_ABGR = 0x41424752;
constexpr TexFormat TEX_FMT_RGBA = 0x52474241;
constexpr TexFormat TEX_FMT_BGRA = 0x42475241;
constexpr TexFormat TEX_FMT_RGB = 0x52474200;
constexpr TexFormat TEX_FMT_A8 = 0x41380000;
constexpr TexFormat TEX_FMT_AC16 = 0x41433136;

enum VERTEXFORAMT { POSITION_COLOR_UV = 0, POSITION_NORMAL_UV = 1, POSITION_NORMAL_COLOR_UV = 2 };
enum PRIMITIVEMODE { PRIMITIVE_TRIANGLE_STRIP = 0, PRIMITIVE_TRIANGLE_LIST = 1 };

// Portable blend factors and depth comparisons that the Map operations turn
// into the backend's own values.
enum {
  BLEND_ZERO = 0,
  BLEND_ONE,
  BLEND_SRC_COLOR,
  BLEND_INV_SRC_COLOR,
  BLEND_DST_COLOR,
  BLEND_INV_DST_COLOR,
  BLEND_SRC_ALPHA,
  BLEND_INV_SRC_ALPHA,
  BLEND_DST_ALPHA,
  BLEND_INV_DST_ALPHA
};
enum {
  COMPARISON_NEVER = 1,
  COMPARISON_LESS,
  COMPARISON_EQUAL,
  COMPARISON_LESS_EQUAL,
  COMPARISON_GREATER,
  COMPARISON_NOT_EQUAL,
  COMPARISON_GREATER_EQUAL,
  COMPARISON_ALWAYS
};

// Slots 0 to 13.
class IRenderDevice {
 public:
  virtual HRESULT LockBackBuffer(void*& bits, int& pitch, int& width, int& height) = 0;
  virtual HRESULT UnlockBackBuffer() = 0;
  virtual const char* GetName() = 0;
  virtual bool Is3D() = 0;
  virtual void* GetHWND() = 0;
  virtual void* GetMonitor() = 0;
  virtual void* GetD3D() = 0;
  virtual void* GetD3DDevice() = 0;
  virtual void* GetDDraw() = 0;
  virtual void* GetPrimarySurface() = 0;
  virtual HRESULT GetDeviceManager(void*& manager) = 0;
  virtual void LockRenderTarget() = 0;
  virtual void UnlockRenderTarget() = 0;
  virtual bool SetRenderDeviceHint(const char* name, void* value) = 0;

 protected:
  ~IRenderDevice() = default;
};

class IRender : public IRenderDevice {
 public:
  IRender();

  void* GetHWND() override { return m_hWnd; }
  void* GetMonitor() override { return m_hMonitor; }
  HRESULT GetDeviceManager(void*& manager) override;
  void LockRenderTarget() override { m_csRenderTarget.Lock(); }
  void UnlockRenderTarget() override { m_csRenderTarget.Unlock(); }
  bool SetRenderDeviceHint(const char*, void*) override { return false; }

  // Capabilities (slots 14 to 26).
  virtual bool IsPower2() = 0;
  virtual bool IsSquareOnly() = 0;
  virtual bool SupportHWClipPlane() = 0;
  virtual bool SupportHWScissor() = 0;
  virtual bool SupportA8Texture() = 0;
  virtual bool SupportTextureFormat(TexFormat format, unsigned long usage) = 0;
  virtual bool SupportDirtySwap() { return true; }
  virtual bool SupportVertexColor() { return false; }
  virtual bool SupportMultiRenderTarget() { return true; }
  virtual bool SupportHWDirty() { return true; }
  virtual unsigned int MaxTextureWidth() = 0;
  virtual unsigned int MaxTextureHeight() = 0;
  virtual bool SupportAntiAliasLine() { return false; }

  // Primitives, render targets, transforms (slots 27 to 41).
  virtual void DxDrawLinePrimitive(Rect2DGeometry* vertices, int count) = 0;
  virtual void DxDrawRectPrimitive(Rect2DGeometry* vertices, int count) = 0;
  virtual void BeginRenderTexture(CRenderTexture* target) = 0;
  virtual void RestoreRenderTexture(CRenderTexture*) {}
  virtual void EndRenderTexture() = 0;
  virtual void BeginStereoRenderTexture(CStereoRenderTexture*, RENDER_VIEW) {}
  virtual void EndStereoRenderTexture(CStereoRenderTexture*) {}
  virtual void SetTexture(int unit, void** texture) = 0;
  virtual void SetProjTransform(Matrix44f* m) = 0;
  virtual void SetViewTransform(Matrix44f* m) = 0;
  virtual void SetWorldTransform(Matrix44f* m) = 0;
  virtual void SetTextureTransform(Matrix44f* m) = 0;
  virtual bool SetViewport(VESKVIEWPORT* viewport) = 0;
  virtual void SetRenderView(RENDER_VIEW) {}
  virtual bool DxGetImageSize(const wchar_t*, unsigned int&, unsigned int&) { return false; }

  // Slots 42 and 43. Only the owning renderer deletes a backend.
  virtual ~IRender();

  // Native queries (slots 44 to 50).
  virtual HRESULT QueryD3DDeviceInterface(const _GUID&, void**) { return E_NOTIMPL; }
  virtual HRESULT QueryGlxContext(void*) { return E_NOTIMPL; }
  virtual HRESULT QueryTextureNativeInterface(void**, IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT QueryTextureGlxId(void**, unsigned int*) { return E_NOTIMPL; }
  virtual void** texture_static_cast(IUnknown*) { return nullptr; }
  virtual bool IsTextureCrossDevice(IUnknown*) { return false; }
  virtual HRESULT ActivateTextureSlot(unsigned int) { return E_NOTIMPL; }

  // Textures (slots 51 to 69). A native texture is the backend's own
  // reference-counted object, passed around untyped.
  virtual int CreateTexture(void**& out, unsigned int& width, unsigned int& height, unsigned long hints,
                            TexFormat format) = 0;
  virtual HRESULT CreateSharedTexture(void**&, IUnknown*&) { return static_cast<HRESULT>(0xFFFFFFFFu); }
  virtual int CreateTextureFromFile(void**& out, const wchar_t* path) = 0;
  virtual bool CreateTextureFromFileInMemory(void**& out, const void* data, unsigned int size) = 0;
  virtual bool UpdateTexture(void** texture, const unsigned char* pixels, unsigned int size, unsigned int width,
                             unsigned int height, unsigned long format, unsigned int pitch, unsigned int unit) = 0;
  virtual void DeleteTexture(void** texture);
  virtual void ClearTexture(void** texture) = 0;
  virtual bool LockTexture(void** texture, void*& bits, int& pitch, unsigned int width, unsigned int height) = 0;
  virtual bool LockTexture(void** texture, LockedRect* locked, const tagRECT* area) = 0;
  virtual void UnlockTexture(void** texture) = 0;
  virtual unsigned int GetTextureSize(void** texture) = 0;
  virtual void SetTexturePointFilter(int unit) = 0;
  virtual void SetTextureLinearFilter(int unit) = 0;
  virtual void SetTextureAlphaPremultiplied(int unit, bool premultiplied) = 0;
  virtual void RefreshTextures() = 0;
  virtual unsigned long GetFreeMemory() = 0;
  virtual unsigned int GetRefreshRate() = 0;
  virtual bool GetRenderTextureData(CRenderTexture* target, unsigned char* out) = 0;
  virtual bool SaveRenderTextureData(CRenderTexture* target, const wchar_t* path) = 0;

  // Effects (slots 70 to 95).
  virtual bool CreateEffect(CEffect* effect, const char* source, unsigned int length) = 0;
  virtual bool CreateEffect(CEffect* effect, const char* vertexSource, int vertexLength, const char* fragmentSource,
                            int fragmentLength) = 0;
  virtual bool CreateEffectFromFile(CEffect* effect, const wchar_t* path) = 0;
  virtual bool CreateEffectFromResource(CEffect* effect, const wchar_t* name) = 0;
  virtual void PushEffect(CEffect* effect) = 0;
  virtual void PopEffect(bool) = 0;
  virtual void BeginEffectPass(int pass) = 0;
  virtual void EndEffectPass(int pass) = 0;
  virtual void SetInt(CEffect* effect, const char* name, int value) = 0;
  virtual void SetFloat(CEffect* effect, const char* name, float value) = 0;
  virtual void SetVec4(CEffect* effect, const char* name, float* value) = 0;
  virtual void SetVec3(CEffect* effect, const char* name, float* value) = 0;
  virtual void SetVec2(CEffect* effect, const char* name, float* value) = 0;
  virtual void SetMat4(CEffect* effect, const char* name, float* value) = 0;
  virtual void SetMat3(CEffect* effect, const char* name, float* value) = 0;
  virtual void SetMat2(CEffect* effect, const char* name, float* value) = 0;
  virtual void* GetEffectHandle(CEffect* effect, const char* name) = 0;
  virtual void SetTechnique(CEffect* effect, const char* technique) = 0;
  virtual void* GetEffectTechniqueHandle(CEffect* effect, const char* technique) = 0;
  virtual CEffect* GetTopEffect() = 0;
  virtual void InitClearTypeEffect() = 0;
  virtual void DeleteClearTypeEffect() = 0;
  virtual CEffect* GetClearTypeEffect(int index) = 0;
  virtual void DeleteAntiAliasLineEffect() = 0;
  virtual void InitAntiAliasLineEffect() = 0;
  virtual CEffect* GetAntiAliasLineEffect() = 0;

  // Meshes and textured quads (slots 96 to 104).
  virtual bool LoadMesh(CMesh*, const wchar_t*, const wchar_t*) { return false; }
  virtual void UnloadMesh(CMesh*) {}
  virtual bool SetMeshTexture(CMesh*, wchar_t*, int, CTexture*) { return false; }
  virtual void ResetMeshTextures(CMesh*) {}
  virtual void DrawFileMesh(CMesh*, ARGB) {}
  virtual bool CreateMesh(CMesh*, unsigned int, unsigned int, void*, unsigned int, void*) { return false; }
  virtual void DestroyMesh(CMesh*) {}
  virtual void DrawBufferMesh(CMesh*, unsigned int, unsigned int, unsigned int, VERTEXFORAMT, PRIMITIVEMODE) {}
  virtual void DrawTexture(CTexture*, float, float, float, float, float, float, float, float) {}

  // Device lifecycle (slots 105 to 112).
  virtual bool WaitForDeviceReady(int) { return true; }
  virtual bool Create(void* window, bool fullBuffer, bool zBuffer, bool vsync, bool deviceClip, bool nearMonitor,
                      unsigned long multiSampleType, unsigned long multiSampleQuality, unsigned int depthBits,
                      unsigned int stencilBits, unsigned long presentFlag, int waitTimeout, bool enumerate,
                      bool passive, bool passiveZBuffer, bool antiAliasLine, bool useDXGI, bool flipex,
                      bool overlay) = 0;
  virtual void Close() = 0;
  virtual void InitDeviceObjects() = 0;
  virtual void DeleteDeviceObjects() = 0;
  virtual void InitDeviceStates() {}
  virtual void RemoveDevice() = 0;
  virtual HRESULT DxResetState() = 0;

  // Window-system operations (slots 113 to 132).
  virtual bool DxIsBackbufferLost() = 0;
  virtual bool DxIsFullScreen() = 0;
  virtual bool DxIsOverlayPresent() = 0;
  virtual bool DxIsFlipExPresent() = 0;
  virtual bool DxIsFullscreenBackbuffer() = 0;
  virtual void DxSetFullScreen(bool) = 0;
  virtual void DxGetWindowRect(tagRECT* out) = 0;
  virtual void DxGetBufferSize(unsigned long& width, unsigned long& height) = 0;
  virtual void* DxGetRender() = 0;
  virtual void* DxGetDeviceWindow() = 0;
  virtual double DxGetShowFrameTime() = 0;
  virtual HRESULT DxTestDeviceLost() = 0;
  virtual HRESULT DxSetRenderTarget(const void*) = 0;
  virtual HRESULT DxBeginRender() = 0;
  virtual HRESULT DxDrawDirty(const tagRECT* rect) = 0;
  virtual HRESULT DxEndRender() = 0;
  virtual HRESULT DxPresent(const tagRECT*, bool, int) { return 0; }
  virtual bool DxWaitForVBlank(long) { return false; }
  virtual void DxNotifyMove() = 0;
  virtual HRESULT DxResizeBuffer(int width, int height) = 0;

  // Render state (slots 133 to 154).
  virtual void ClearColor(int count, const tagRECT* rects, const ARGB* colour) = 0;
  virtual void ClearZ(int count, const tagRECT* rects, float depth) = 0;
  virtual void EnableZ(bool) = 0;
  virtual void ColorMask(bool alpha, bool red, bool green, bool blue) = 0;
  virtual void SetCullMode(int mode) = 0;
  virtual void Flush() = 0;
  virtual void EnableLight(bool) = 0;
  virtual void SetLight(int index, VESKLIGHT* light) = 0;
  virtual void SetClip2D(const tagRECT* rect) = 0;
  virtual void SetClip3D(float (*planes)[4]) = 0;
  virtual void SetLineWidth(float) {}
  virtual void SetIsMoving(bool) = 0;
  virtual bool UsePassiveMode(IUnknown*) { return false; }
  virtual void EnableAntiAliasLine(bool) = 0;
  virtual void PushMaximumFrameLatency(long frames) = 0;
  virtual void PopMaximumFrameLatency() = 0;
  virtual void SetBlendFunc(unsigned long, unsigned long, unsigned long, unsigned long, bool) {}
  virtual void GetBlendFunc(BlendState&) {}
  virtual void MapBlendFunc(unsigned long&) {}
  virtual void SetZTestFunc(unsigned long) {}
  virtual void GetZTestFunc(unsigned long&) {}
  virtual void MapZTestFunc(unsigned long&) {}

  // Frame steps of the render thread.
  bool _BeginRender();
  bool _DrawDirty(const tagRECT* rect);
  bool _EndRender();
  bool _Present(const tagRECT* rect, bool flag, int interval);
  void _NotifyMove(bool passive);

  void ApplyTexture(int unit, CTexture* texture);
  void ApplyMeshTexture(CMesh* mesh, const char* name, int unit, CTexture* texture);
  void IdentityTextureMatrix(bool identity) { m_bTextureMatrixIdentity = identity; }
  void SetRotate(bool rotate) { m_bRotate = rotate; }
  void ShowClip2D(const tagRECT* rect);
  void GetMaximumBackbuffer(unsigned int&, unsigned int&) {}

  // The process-wide render clock in seconds: the clock set last, or the
  // host's monotonic clock when none is set.
  static void SetClock(KClock* clock);
  static double GetTime();

  static KCritSec s_csGlobal;

 protected:
  bool m_bSkipEnd = false;
  bool m_bWaitingForReset = false;
  bool m_bDeviceClip = false;
  bool m_bNearMonitor = false;
  bool m_bTextureMatrixIdentity = true;
  bool m_bReserved = false;
  bool m_bRotate = false;
  std::set<CMesh*> m_setFrameMeshes;
  void* m_hWnd = nullptr;
  void* m_hMonitor = nullptr;
  bool m_bDeviceLost = false;
  KCritSec m_csData;
  KCritSec m_csRenderTarget;

  static Matrix44f s_matIdentity;
  static Matrix44f s_matScale2D;
};

// Pixel copies for texture uploads (rows of 32-bit pixels).
int buffer_argb_2_argb(const unsigned char* src, int rowBytes, int width, int rows, unsigned char* dst,
                       int dstPitch);
// As above; pads the copy with one repeated edge pixel per row when the
// destination pitch leaves room, and one repeated edge row when dstRows does.
int buffer_argb_2_argb_repeat(const unsigned char* src, int rowBytes, int width, int rows, unsigned char* dst,
                              int dstPitch, int unused, int dstRows);
// The alpha byte of each source pixel into one destination byte.
int buffer_argb_2_a(const unsigned char* src, int srcPitch, int width, int height, unsigned char* dst,
                    int dstPitch);

#endif  // MODULES_SCENEGL_RENDER_H_
