// The renderer object: one per window. Python's thread records display
// lists into the back command buffer; the render thread (this object's
// KThreadEx body) owns the front buffer and the backend, and the two meet
// only inside a synchronous request.
#ifndef MODULES_SCENEGL_CRENDER_H_
#define MODULES_SCENEGL_CRENDER_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"
#include "modules/gfxsupport/kthread.h"
#include "modules/gfxsupport/matrix44f.h"
#include "modules/common/call_gate.h"
#include "modules/scenegl/display_list.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/render_state.h"

struct _object;
class CEffect;
class CFontTexture;
class CMesh;
class CMovieTexture;
class CTexture;
class CQuaternionTargetTransform;
class CQuaternionVelocityTransform;
class CVRTransform;
class CRenderTexture;
class CStereoRenderTexture;
class CVRTexture;
class CFontTexture;
class IHWResource;
class IInterpolator;
class IInterpolatorManager;
class KClock;

enum RENDERTYPE {
  GDI_RENDER = 0,
  GDIPLUS_RENDER = 1,
  DX9_RENDER = 2,
  DX11_RENDER = 3,
  GLX_RENDER = 4,
  WGL_RENDER = 5,
  GDK_RENDER = 6,
  X_RENDER = 7,
};

// Requests to the render thread.
enum RENDER_COMMAND : int32_t {
  RENDER_CMD_QUIT = 0,
  RENDER_CMD_COMMIT = 1,
  RENDER_CMD_NOTIFY_MOVE = 2,
  RENDER_CMD_RUN = 3,
  RENDER_CMD_PAUSE = 4,
  RENDER_CMD_PAUSE_EMPTY = 5,
  RENDER_CMD_IS_RUNNING = 6,
  RENDER_CMD_FRAME_UPDATE = 7,
  RENDER_CMD_CLEAR_FAILURE = 8,
  RENDER_CMD_COMMIT_DRAW_WAIT = 11,
  RENDER_CMD_TRACE_COMMANDS = 12,
  RENDER_CMD_LIST_COMMANDS = 13,
  RENDER_CMD_FREE_UNUSED = 14,
  RENDER_CMD_INIT_DEVICE_STATES = 15,
  RENDER_CMD_INIT_DEVICE_OBJECTS = 16,
  RENDER_CMD_DELETE_DEVICE_OBJECTS = 17,
  RENDER_CMD_RESET_FAILURE = 25,
  RENDER_CMD_CAN_RESTORE = 26,
  RENDER_CMD_RENDER_TEXTURE_DATA = 28,
  RENDER_CMD_RENDER_TEXTURE_BUFFER = 29,
  RENDER_CMD_REFRESH = 30,
  RENDER_CMD_PUSH_FRAME_LATENCY = 31,
  RENDER_CMD_POP_FRAME_LATENCY = 32,
  RENDER_CMD_MOVIE_TEXTURE_DATA = 33,
};

struct PERFORMANCE_INDICATOR {
  double composeStart;
  double presentStart;
  double presentEnd;
  double expectedNextPresent;
  double replayDuration;
  double presentLatency;
  double framesPerSecond;
};

// What the render loop carries from one composition to the next.
struct COMPOSESCENE_PARAMETERS {
  int32_t frames;         // begun since the last frame-rate sample
  double renderCost;      // seconds: replay, then plus the backend's show time
  double lastPresent;     // clock time of the last present
  double lastMoviePresent;
  bool videoMode;
  uint32_t movieRateNum;
  uint32_t movieRateDen;
  int32_t movieFrame;
  bool presentFlag;
};

// A composition into a given view and target; the loop composes without.
struct RView {
  RENDER_VIEW view;
  const void* target;
};

// The deferred form of one drawing operation inside a depth-sorted section,
// with the state it was recorded under.
struct RenderObject {
  static constexpr uint32_t kClearType = 0x80;
  uint32_t op = 0;
  float args[20] = {};
  CMesh* mesh = nullptr;
  float depth = 0;
  unsigned long colour = 0;
  uint32_t flags = 0;
  Matrix44f world;
  Vector3f scale{1, 1, 1};
  uint8_t rotated = 0;
  Vector3f pixelUnit{1, 1, 1};
  bool marginScale = false;
  bool zTest = false;
  CTexture* textures[8] = {};
  bool hasBound = false;
  Bound bound;
  CEffect* effect = nullptr;
  // The effect's parameters when captured, keyed like CEffect::ParamMap.
  std::map<const char*, EffectParam> params;
  // DrawMesh: the textures the mesh had, by (sampler name, slot).
  std::map<std::pair<std::string, int>, CTexture*> meshTextures;
};

struct RenderObjectList {
  std::vector<RenderObject> objects;
  int nesting = 0;
};

class CRender : public KThreadEx {
 public:
  // The request record; the render thread receives its address.
  struct RenderRequest {
    int32_t code;
    uint64_t first;
    uint64_t second;
  };

  typedef void (CRender::*OpHandler)();
  typedef IRender* (*BackendFactory)();

  static constexpr size_t kDefaultBufferWords = 65536;

  // Constructed and destroyed with the interpreter lock held.
  CRender();
  virtual ~CRender();

  // Creation and the module's requests (interpreter lock held on entry).
  bool Create(void* window, KClock* clock, int type, _object* options);
  CRender* Close();
  long CallWorker(int code, uint64_t first, uint64_t second);
  uintptr_t ThreadProc() override;

  // Where Create gets its backend; none means no backend can be made.
  static void SetBackendFactory(BackendFactory factory);

  IRender* GetRenderer() const { return m_pRender; }
  // Shared with the resources this renderer makes; shut by Close.
  const std::shared_ptr<CallGate>& GetCallGate() const { return m_pCallGate; }
  // The Python entries inside this renderer; its deletion waits for them.
  const std::shared_ptr<CallGate>& GetEntryGate() const { return m_pEntryGate; }
  void* GetWnd() const { return m_hWnd; }
  int GetPaintNumber() const { return m_nPaintNumber; }
  uint64_t GetFrameCount() const { return m_nFrameCount; }
  double GetRenderTime() const { return m_fRenderTime; }
  size_t GetBufferSize() const { return m_nBufferSize; }
  size_t GetFrontCapacity() const { return m_vFront.capacity(); }
  size_t GetBackCapacity() const { return m_vBack.capacity(); }
  unsigned int GetTargetFrameRate() const { return m_nTargetFrameRate; }
  unsigned int GetRefreshRate() const { return m_nRefreshRate; }
  bool IsPassive() const { return m_bPassive; }
  bool IsDevicePaused() const { return m_bDevicePaused; }
  bool IsFrameControl() const { return m_bFrameControl; }
  bool IsClearType() const { return m_bClearType; }
  bool IsBackBufferResizable() const { return m_bBackBufferResizable; }
  const RenderMessagePool& GetMessagePool() const { return m_pool; }
  void ResetFirstPaint() { m_bFirstPaintRequest = true; }

  // Refreshes of the display per present: max(1, min(a - c, limit)) with
  // a and b the refresh counts at which frames n and n - 1 of a stream of
  // rateNum / rateDen frames per second are due, and c = b plus the whole
  // refreshes since the last present.
  static int PresentInterval(int64_t n, unsigned int refresh, uint64_t rateNum, uint64_t rateDen,
                             double sinceLast, int limit);

  // Named hints (names compared without regard to case).
  bool SetHint(const char* name, int value = 0);
  // A new reference; None for an unknown name.
  _object* GetHint(const char* name);
  float GetCPULoad() const { return m_fCPULoad; }
  bool IsBackgroundRender() const { return m_bBackgroundRender; }

  // Render-thread control through requests.
  void InitDeviceObjects() { CallWorker(RENDER_CMD_INIT_DEVICE_OBJECTS, 0, 0); }
  void Refresh() { CallWorker(RENDER_CMD_REFRESH, 0, 0); }
  void PushMaximumFrameLatency(long latency);
  void PopMaximumFrameLatency() { CallWorker(RENDER_CMD_POP_FRAME_LATENCY, 0, 0); }
  void Pause(bool pause = true, bool empty = false);
  bool IsRunning(bool direct = false);
  void FrameUpdate();
  void FreeUnusedHWResources() { CallWorker(RENDER_CMD_FREE_UNUSED, 0, 0); }
  void TraceRenderCommands() { CallWorker(RENDER_CMD_TRACE_COMMANDS, 0, 0); }
  _object* SpyRenderCommands();

  // Pure computations and backend queries.
  static _object* GetProjMatrix(float fov, float aspect, float zNear, float zFar, bool flag = false);
  static _object* GetViewMatrix(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                                float uz);
  _object* GetMaxTextureSize();
  void GetScaleFactor(float* scaleX, float* scaleY);
  _object* GetBackbufferScaleFactor();
  bool SupportClearType();
  void* GetDeviceWindow();
  const char* GetRenderName();
  void SetIsMoving(bool moving);
  long LockBackBuffer(void*& bits, int& pitch, int& width, int& height);
  long UnlockBackBuffer();
  unsigned long GetFreeMemory();
  bool Is3D();
  bool SupportAntiAliasLine();
  void RefreshTextures();
  IRender* GetRenderDevice() const { return m_pRender; }
  void* GetMonitor() const { return nullptr; }
  void* GetD3D();
  void* GetD3DDevice();
  void* GetDDraw();
  void* GetPrimarySurface();
  // Resource reports; the spy forms return their dictionary.
  static void TraceVRAM();
  static void TraceTexture();
  static _object* SpyVRAM(const char* keywords);
  static _object* SpyTexture(const char* keywords);
  // The window's size; GetBufferSize already names the command-buffer size.
  _object* GetWindowBufferSize();
  bool SupportTextureFormat(const char* name, unsigned long flags = 0);
  static TexFormat TextureFormatFromName(const char* name);

  // Device control.
  bool ToggleFullScreen(bool full);
  bool Restore();
  bool PauseDevice(bool pause);
  void NotifyMove();
  void NotifySizing(int width, int height);

  // Display list readers of the handlers, on the render thread.
  RenderWord GetDWord();
  int GetInt();
  float GetFloat();
  void* GetDWordPtr();

  void EmptyFrontCoommand();
  void EmptyBackCoommand();
  void EmptyRenderCommand();
  _object* ListRenderCommands();
  void PrintRenderCommands();
  void TraceFrontHWCache();
  void TraceBackHWCache();
  void CacheHWResource(IHWResource* resource);
  const char* CacheMessage(const char* text);
  // Registers the interpolator (one reference taken) as the driver of
  // argument word `word` of the back buffer.
  void AddAnimTarget(IInterpolator* interpolator, uint32_t word);

  // Animated arguments (animated_args.cc). A Python argument is a number or
  // an object whose "animObj" hands out an interpolator; offset n names word
  // n of the operation about to be appended (0 is the operation word).
  float AutoApplyFloat(_object* value, int offset);
  int32_t AutoApplyDword(_object* value, int offset);
  float _f(_object* value, int offset) { return AutoApplyFloat(value, offset); }
  int32_t _dw(_object* value, int offset) { return AutoApplyDword(value, offset); }
  // Registers a target under the current manager; callers pass offsets of
  // the argument words they are about to write.
  void SetAnim(IInterpolator* interpolator, int offset);
  // Python's form: an "IInterpolator" capsule and an offset. The target waits
  // for the next operation and is kept only when it lands on one of its
  // f, i or b argument words; false when the capsule is refused.
  bool SetAnim(_object* interpolator, int offset);
  // Registers the interpolator of an object's "animObj", if it has one.
  void BindAnimated(_object* value, int offset);
  void ReadFloats(std::initializer_list<_object*> in, int first, float* out);
  void BeginDrawWait() { m_pCurrentManager = m_pDrawWaitManager; }
  void EndDrawWait() { m_pCurrentManager = m_pDefaultManager; }
  IInterpolatorManager* GetCurrentManager() const { return m_pCurrentManager; }
  IInterpolatorManager* GetDrawWaitManager() const { return m_pDrawWaitManager; }
  IInterpolatorManager* GetDefaultManager() const { return m_pDefaultManager; }

  // Dirty regions and sights (sights.cc), in window pixels through the
  // recording-side world mirror.
  void DirtyRect(float x1, float y1, float x2, float y2);
  int32_t PushSight(float x, float y, float width, float height, bool dirty);
  int32_t PushDirty(float x, float y, float width, float height, bool dirty) {
    return PushSight(x, y, width, height, dirty);
  }
  void PopSight();
  void PopDirty() { PopSight(); }
  int32_t ReuseSight(int32_t index);
  const KRegion& GetRecordedDirty() const { return m_rgnRecorded; }
  const Matrix44f& GetMirrorTop() const { return m_stkMirror.Top(); }

  // Python forms of the recorders: each argument read as above at the word
  // it lands on, then the plain recorder.
  void Clear(_object* a, _object* r, _object* g, _object* b);
  void SetColor(_object* a, _object* r, _object* g, _object* b);
  void PushColor(_object* a, _object* r, _object* g, _object* b);
  void DrawLine(_object* x0, _object* y0, _object* x1, _object* y1);
  void DrawRect(_object* left, _object* top, _object* right, _object* bottom);
  void DrawString(_object* left, _object* top, _object* right, _object* bottom);
  // The text texture form: nothing for null; ClearType text in two passes,
  // each under the backend's ClearType effect of its number and its blend.
  void DrawString(CFontTexture* text, _object* left, _object* top, _object* right, _object* bottom);
  void DrawExtLayer(_object* left, _object* top, _object* right, _object* bottom);
  void DrawRenderToTexture(_object* left, _object* top, _object* right, _object* bottom);
  void SetViewport(_object* x, _object* y, _object* width, _object* height);
  void RotateView(_object* angle, _object* x, _object* y, _object* z);
  void PostRotateView(_object* angle, _object* x, _object* y, _object* z);
  void SetTextureMatrix(_object* a, _object* b, _object* c, _object* d);
  void Rotate3D(_object* angle, _object* x, _object* y, _object* z);
  void PostRotate3D(_object* angle, _object* x, _object* y, _object* z);
  void PushAlpha(_object* alpha);
  void SetAlpha(_object* alpha);
  void Rotate(_object* angle);
  void Translate(_object* x, _object* y);
  void Scale(_object* x, _object* y);
  void Translate3D(_object* x, _object* y, _object* z);
  void Scale3D(_object* x, _object* y, _object* z);
  void TranslateView(_object* x, _object* y, _object* z);
  void PushPixelUnit(_object* x, _object* y, _object* z = nullptr);
  void DrawLine3D(_object* x0, _object* y0, _object* z0, _object* x1, _object* y1, _object* z1);
  void DrawRectPie(_object* x1, _object* y1, _object* x2, _object* y2, _object* start, _object* end);
  void DrawRectEx(_object* left, _object* top, _object* right, _object* bottom, _object* z);
  void PushBound(_object* x0, _object* y0, _object* z0, _object* w0, _object* x1 = nullptr,
                 _object* y1 = nullptr, _object* z1 = nullptr, _object* w1 = nullptr);
  void DrawQuad(_object* x0, _object* y0, _object* x1, _object* y1, _object* x2, _object* y2, _object* x3,
                _object* y3);
  // Four vertices of (x, y, z, s, t).
  void DrawQuadWithTexCoord(_object* a0, _object* a1, _object* a2, _object* a3, _object* a4, _object* a5,
                            _object* a6, _object* a7, _object* a8, _object* a9, _object* a10, _object* a11,
                            _object* a12, _object* a13, _object* a14, _object* a15, _object* a16, _object* a17,
                            _object* a18, _object* a19);
  void Set3DViewport(_object* a, _object* b, _object* c, _object* d, _object* e, _object* f, _object* g,
                     bool flag = false);
  void SetProjMatrix(_object* a, _object* b, _object* c, _object* d, bool flag = false);
  // Nine objects and up to four more.
  void SetViewMatrix(_object* a, _object* b, _object* c, _object* d, _object* e, _object* f, _object* g,
                     _object* h, _object* i, _object* j = nullptr, _object* k = nullptr, _object* l = nullptr,
                     _object* m = nullptr);
  void SetRenderView(int view, _object* parameter);
  void DrawTexture(CTexture* texture, _object* sl, _object* st, _object* sr, _object* sb, _object* dl,
                   _object* dt, _object* dr, _object* db);
  void DrawVideo(CTexture* video, _object* left, _object* top, _object* right, _object* bottom);
  void DrawVideoWithOrientation(CTexture* video, int orientation, _object* left, _object* top, _object* right,
                                _object* bottom);
  void SetEffectFloat(CEffect* effect, const char* name, _object* value);
  void SetEffectVector(CEffect* effect, const char* name, _object* x = nullptr, _object* y = nullptr,
                       _object* z = nullptr, _object* w = nullptr);
  void SetEffectVec4(CEffect* effect, const char* name, _object* x = nullptr, _object* y = nullptr,
                     _object* z = nullptr, _object* w = nullptr);
  void SetEffectVec3(CEffect* effect, const char* name, _object* x = nullptr, _object* y = nullptr,
                     _object* z = nullptr);
  void SetEffectVec2(CEffect* effect, const char* name, _object* x = nullptr, _object* y = nullptr);
  int32_t PushSight(_object* x, _object* y, _object* width, _object* height, bool dirty);
  int32_t PushDirty(_object* x, _object* y, _object* width, _object* height, bool dirty);

  // Replays the front buffer through a handler table of 117 entries; a null
  // entry skips its operation's arguments.
  void Replay(const OpHandler* handlers);
  void __Jump();
  static const OpHandler* const s_opHandlers;
  // Fills the rows of the state and transform operations.
  static void AddStateHandlers(OpHandler* table);
  // Rows of the texture, effect and replay-control operations.
  static void AddControlHandlers(OpHandler* table);
  // Rows of the drawing operations.
  static void AddDrawingHandlers(OpHandler* table);
  // Centres a picture of height / width r in the rectangle, with whole
  // borders on the two sides that have room.
  static void FitToRatio(float r, float& x1, float& y1, float& x2, float& y2);
  // Rows of the render-to-texture, stereo and VR operations.
  static void AddRenderTargetHandlers(OpHandler* table);

  long UsePassive(IUnknown* surface, bool force);
  void WaitUntil(double seconds);
  void GetPerformanceIndicator(PERFORMANCE_INDICATOR* out) const { *out = m_perf; }
  bool RequestVRAM(unsigned long bytes, unsigned int level);
  void SetDirtyRect(int left, int top, int right, int bottom);
  void SetViewport3D(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  const VESKVIEWPORT& GetTopViewport() const { return m_stkViewport.back(); }
  const Vector4f& GetTopFrustum() const { return m_stkFrustum.back(); }
  bool _SetTexture(int slot, CTexture* texture);
  const Matrix44f& GetTopMatrix() const { return m_stkWorld.Top(); }
  // The tops the head-pose transforms multiply (render thread).
  Matrix44f& TopViewMatrix() { return m_stkView.Top(); }
  Matrix44f& TopWorldMatrix() { return m_stkWorld.Top(); }

  // Replay helpers of the state operations, also used around render targets.
  void CheckMatrix();
  void PushDrawBound(const DRAWBOUND& d);
  void PopDrawBound();
  void _PushAll();
  void _IdentityAll();
  void _PopAll();
  void _Set3DViewport(float x, float y, float width, float height, float fov, float zNear, float zFar, bool flag);
  void _SetViewport(float x, float y, float width, float height);
  void _SetProjMatrix(RENDER_VIEW view, float parameter, float fov, float aspect, float zNear, float zFar,
                      bool flag);
  void _SetViewMatrix(RENDER_VIEW view, float parameter, Vector3f eye, Vector3f target, Vector3f up,
                      const Vector3f& axis, float angle);
  void _SetRenderView(RENDER_VIEW view, float parameter);
  void _Translate(float x, float y, float z);
  void _Rotate(float angle, const Vector3f& axis, bool local);

  // Clipping primitives: lines and rectangles, cut to a soft bound in blocks
  // whose vertex alphas fade towards its outer edges.
  void DrawLineForce(float x1, float y1, float x2, float y2, unsigned long colour, float z);
  void DrawLine3DForce(float x1, float y1, float z1, float x2, float y2, float z2, unsigned long colour);
  void DrawLineBound(float x1, float y1, float x2, float y2, unsigned long colour, const DRAWBOUND* d, float z);
  void DrawLine3DBound(float x1, float y1, float z1, float x2, float y2, float z2, unsigned long colour,
                       const DRAWBOUND* d);
  void DrawRectForce(float x1, float y1, float x2, float y2, unsigned long colour, float z, float s1, float t1,
                     float s2, float t2);
  // Four vertices, each (colour, x, y, z, s, t).
  void _DrawRect_(const Rect2DGeometry corners[4]);
  void DrawRectBound(float x1, float y1, float x2, float y2, unsigned long colour, const DRAWBOUND* d, float z,
                     float s1, float t1, float s2, float t2);
  void _DrawBoundBlock(float x1, float y1, float x2, float y2, unsigned long colour, float bl, float bt, float br,
                       float bb, float oTL, float oTR, float oBR, float oBL, float z, float s1, float t1, float s2,
                       float t2, bool flipped);

  // Frame bracket.
  void BeginRender();
  void EndRender(bool activateDefault = true);
  void CancelRender();
  // Scene brackets of the render-to-texture, stereo and VR recorders.
  void OpenScene();
  void CloseScene();

  // Recorders: each appends one operation and its arguments.
  void Clear(float a, float r, float g, float b);
  void IdentityWorld();
  void PushPixelUnit(float x, float y, float z);
  void PopPixelUnit();
  void SetColor(float a, float r, float g, float b);
  void PushColor(float a, float r, float g, float b);
  void PopColor();
  void PushCullMode(int mode);
  void PopCullMode();
  void ColorMask(signed char a, signed char r, signed char g, signed char b);
  void PushAlpha(float alpha);
  void SetAlpha(float alpha);
  void PopAlpha();
  void EnableTextureMarginScale(unsigned long enable);
  void TransformWorldByMatrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                              float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15);
  void EnableVRTransformPrediction(CVRTransform* transform, signed char enable);
  void PushBound(float x0, float y0, float z0, float w0, float x1, float y1, float z1, float w1);
  void PopBound();
  void IdentityBound();
  void PushMatrix();
  void PopMatrix();
  void Identity();
  void Translate(float x, float y);
  void Rotate(float angle);
  void Scale(float x, float y);
  void Translate3D(float x, float y, float z);
  void Rotate3D(float angle, float x, float y, float z);
  void RotateQuaternion(float x, float y, float z, float w);
  void PostRotate3D(float angle, float x, float y, float z);
  void Scale3D(float x, float y, float z);
  void Set3DViewport(float a, float b, float c, float d, float e, float f, float g, bool flag = false);
  void SetRenderView(int view, float parameter);
  void PushRenderView();
  void PopRenderView();
  void SetViewport(float x, float y, float width, float height);
  void PushViewport();
  void PopViewport();
  void PushProjMatrix();
  void PopProjMatrix();
  void SetProjMatrix(float a, float b, float c, float d, bool flag = false);
  void PushViewMatrix();
  void PopViewMatrix();
  void SetViewMatrix(float a, float b, float c, float d, float e, float f, float g, float h, float i, float j,
                     float k, float l, float m);
  void TranslateView(float x, float y, float z);
  void RotateView(float angle, float x, float y, float z);
  void PostRotateView(float angle, float x, float y, float z);
  void SetTextureMatrix(float a, float b, float c, float d);
  void PushTransform();
  void PopTransform();
  void DrawLine(float x0, float y0, float x1, float y1);
  void DrawLine3D(float x0, float y0, float z0, float x1, float y1, float z1);
  void DrawLineEx(float x0, float y0, float x1, float y1, float width, bool antiAlias = false);
  void DrawRect(float left, float top, float right, float bottom);
  void DrawString(float left, float top, float right, float bottom);
  void DrawRenderToTexture(float left, float top, float right, float bottom);
  void DrawRectEx(float left, float top, float right, float bottom, float e);
  void DrawRectPie(float a, float b, float c, float d, float e, float f);
  void DrawQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
  void DrawQuadWithTexCoord(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                            float a8, float a9, float a10, float a11, float a12, float a13, float a14, float a15,
                            float a16, float a17, float a18, float a19);
  void DrawExtLayer(float left, float top, float right, float bottom);
  void EnableLight(unsigned long enable);
  void SetLight(int index, int type, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                float a7, float a8, float a9, float a10, float a11, float a12, float a13);
  void Repeat(int count);
  void EndRepeat();
  void Loop(int a, int b, int c);
  void EndLoop();
  void ClearZ(float depth = 1.0f);
  void ZTest(bool enable);
  void BeginZSort();
  void EndZSort(int mode = 0);
  void Probe(int value = 0);
  void EnableAntiAliasLine(unsigned long enable);
  void PushBlendFunc(unsigned long src, unsigned long dst, unsigned long srcAlpha, unsigned long dstAlpha);
  void PopBlendFunc();
  void PushZTestFunc(unsigned long func);
  void PopZTestFunc();

  void SetTexture(CTexture* texture);
  void SetTextureEx(int slot, CTexture* texture);
  void DrawMesh(CMesh* mesh);
  void DrawTexture(CTexture* texture, float sl, float st, float sr, float sb, float dl, float dt, float dr,
                   float db);
  void DrawVideo(CTexture* video, float left, float top, float right, float bottom);
  void DrawVideoEx(CTexture* video, float left, float top, float right, float bottom, float e);
  void DrawVideoWithOrientation(CTexture* video, int orientation, float left, float top, float right,
                                float bottom);
  void SetMeshTexture(CMesh* mesh, const char* name, int slot, CTexture* texture);
  void RotateQuaternionAnim(CQuaternionTargetTransform* transform);
  void RotateQuaternionAnim(CQuaternionVelocityTransform* transform);
  void TransformView(CVRTransform* transform, bool a = false, bool b = false);
  void TransformWorld(CVRTransform* transform, bool a = false, bool b = false);
  // Effect scopes: a null effect is pushed and popped without a record.
  void PushEffect(CEffect* effect);
  void PopEffect(bool flag = true);
  void SetEffectTechnique(CEffect* effect, const char* name);
  void SetEffectInt(CEffect* effect, const char* name, int value);
  void SetEffectFloat(CEffect* effect, const char* name, float value);
  void SetEffectVector(CEffect* effect, const char* name, float x, float y, float z, float w);
  void SetEffectVec4(CEffect* effect, const char* name, float x, float y, float z, float w);
  void SetEffectVec3(CEffect* effect, const char* name, float x, float y, float z);
  void SetEffectVec2(CEffect* effect, const char* name, float x, float y);
  void SetEffectMat4(CEffect* effect, const char* name, float a0, float a1, float a2, float a3, float a4,
                     float a5, float a6, float a7, float a8, float a9, float a10, float a11, float a12, float a13,
                     float a14, float a15);
  void SetEffectMat3(CEffect* effect, const char* name, float a0, float a1, float a2, float a3, float a4,
                     float a5, float a6, float a7, float a8);
  void SetEffectMat2(CEffect* effect, const char* name, float a0, float a1, float a2, float a3);
  void Trace(const char* text);

  // Scoped and composite recorders (scoped_recorders.cc).
  struct TwoEyeBookmark {
    long start;
    long eyeOffset;
    long anims;
    long resources;
    long messages;
    bool operator==(const TwoEyeBookmark& o) const {
      return start == o.start && eyeOffset == o.eyeOffset && anims == o.anims && resources == o.resources &&
             messages == o.messages;
    }
  };
  void BeginRenderToTexture(unsigned int width, unsigned int height, float a, float r, float g, float b);
  void EndRenderToTexture();
  void BeginRenderToTextureEx(CRenderTexture* texture, bool refresh = true);
  void EndRenderToTextureEx(CRenderTexture* texture);
  TwoEyeBookmark BeginStereo(CStereoRenderTexture* texture);
  TwoEyeBookmark BeginVR(CVRTexture* texture);
  // False, with nothing copied, for a bookmark that is not the innermost
  // open two-eye scope.
  bool EndStereo(CStereoRenderTexture* texture, const TwoEyeBookmark& bookmark);
  bool EndVR(CVRTexture* texture, const TwoEyeBookmark& bookmark);
  // Python forms: the bookmark as a tuple of five ints.
  _object* BeginStereoRenderToTexture(CStereoRenderTexture* texture);
  void EndStereoRenderToTexture(CStereoRenderTexture* texture, long start, long eyeOffset, long anims,
                                long resources, long messages);
  _object* BeginVRRender(CVRTexture* texture);
  void EndVRRender(CVRTexture* texture, long start, long eyeOffset, long anims, long resources, long messages);
  void PresentVRRender(CVRTexture* texture);
  // Width and height, then up to four colour objects (missing ones read 0).
  void BeginRenderToTexture(_object* width, _object* height, _object* a = nullptr, _object* r = nullptr,
                            _object* g = nullptr, _object* b = nullptr);
  void DrawLineEx(_object* x0, _object* y0, _object* x1, _object* y1, _object* width);
  // Four (x, y, z, s, t) tuples.
  void DrawQuadWithTexCoord(_object* v0, _object* v1, _object* v2, _object* v3);
  size_t OpenTwoEyeScopes() const { return m_stkTwoEye.size(); }
  // Request 29: the target's pixels, read by the render thread; null when
  // the read fails. Without flip the target's own buffer, with it a new copy
  // in reverse row order (ReleaseBuffer frees it).
  unsigned char* GetRenderTextureData(CRenderTexture* texture, bool flip = true);
  void _SetVRViewport(float x, float y, float width, float height, float fov, const float (&tangents)[4],
                      float zNear, float zFar, bool flag);
  // Scratch targets of BeginRenderToTexture, by depth (entry 0 stays null).
  CRenderTexture* GetScratchTarget(size_t depth) const {
    return depth < m_vRenderTargets.size() ? m_vRenderTargets[depth] : nullptr;
  }
  int GetRenderToTextureDepth() const { return m_nRTDepth; }
  void ReleaseScratchTargets();

  // The composition steps of the render thread.
  void UpdateAnimation(double time, KRegion* pending);
  // 0 compose, 1 the window has no area, 2 nothing dirty, 3 the dirty area
  // lies outside the window.
  int CheckSceneState(bool emptinessTest, KRegion* pending);
  bool ComposeScene(COMPOSESCENE_PARAMETERS* params, bool movieUpdated, int limit, const RView* view);
  bool IsRenderCommandVideoMode();
  bool NotifyAllMovieVsync(unsigned long period);
  // Whether a movie of the front list has a new picture; its rate and
  // frame number into the parameters.
  bool CheckMovieUpdate();
  bool GetMovieFrameInfo(COMPOSESCENE_PARAMETERS* params);
  const COMPOSESCENE_PARAMETERS& GetComposeParameters() const { return m_params; }

 private:
  // Tests read and seed the buffers directly.
  friend class CRenderTestAccess;

  void __Clear();
  void __IdentityWorld();
  void __PushPixelUnit();
  void __PopPixelUnit();
  void __SetColor();
  void __PushColor();
  void __PopColor();
  void __PushCullMode();
  void __PopCullMode();
  void __ColorMask();
  void __PushAlpha();
  void __SetAlpha();
  void __PopAlpha();
  void __PushBound();
  void __PopBound();
  void __IdentityBound();
  void __PushMatrix();
  void __PopMatrix();
  void __Identity();
  void __Translate();
  void __Rotate();
  void __Scale();
  void __Translate3D();
  void __Rotate3D();
  void __RotateQuaternion();
  void __PostRotate3D();
  void __Scale3D();
  void __Set3DViewport();
  void __SetRenderView();
  void __PushRenderView();
  void __PopRenderView();
  void __SetViewport();
  void __PushViewport();
  void __PopViewport();
  void __PushProjMatrix();
  void __PopProjMatrix();
  void __SetProjMatrix();
  void __PushViewMatrix();
  void __PopViewMatrix();
  void __SetViewMatrix();
  void __TranslateView();
  void __RotateView();
  void __PostRotateView();
  void __SetTextureMatrix();
  void __PushTransform();
  void __PopTransform();
  void __EnableLight();
  void __SetLight();
  void __ClearZ();
  void __ZTest();
  void __EnableAntiAliasLine();
  void __PushBlendFunc();
  void __PopBlendFunc();
  void __PushZTestFunc();
  void __PopZTestFunc();
  void __RotateQuaternionTargetAnim();
  void __RotateQuaternionVelocityAnim();
  void RotateWorldByQuaternion(const float (&q)[4]);

  // Texture, effect and replay-control handlers (replay_control.cc).
  void __SetTexture();
  void __SetTextureEx();
  void __EnableTextureMarginScale();
  void __SetMeshTexture();
  void __PushEffect();
  void __PopEffect();
  void __SetEffectTechnique();
  void __SetEffectInt();
  void __SetEffectFloat();
  void __SetEffectVector();
  void __SetEffectVec4();
  void __SetEffectVec3();
  void __SetEffectVec2();
  void __SetEffectMat4();
  void __SetEffectMat3();
  void __SetEffectMat2();
  void __Repeat();
  void __EndRepeat();
  void __Loop();
  void __EffectLoop();
  void __EndLoop();
  void __BeginEffectPass();
  void __EndEffectPass();
  void __BeginZSort();
  void __EndZSort();
  void __Sight();
  void __Test();
  void __Probe();
  void __Trace();
  // Reads (effect, name); the effect when it is there and prepared, with the
  // backend's handle of the name.
  CEffect* ReadPreparedEffect(const char** handle);
  template <int N, typename Set>
  void SetEffectValues(Set set);
  void PushLoop(int32_t start, int32_t end, int32_t step);
  // Empties the control stacks before a frame is replayed.
  void ResetReplayControl();

  // Render-to-texture, stereo and VR handlers (render_target_ops.cc).
  void __BeginRenderToTexture();
  void __EndRenderToTexture();
  void __BeginRenderToTextureEx();
  void __EndRenderToTextureEx();
  void __BeginStereoRenderToTexture();
  void __EndStereoRenderToTexture();
  void __BeginVRRender();
  void __EndVRRender();
  void __PresentVRRender();
  void __TransformView();
  void __TransformWorld();
  void __TransformWorldByMatrix();
  void __EnableVRTransformPrediction();
  void __DrawRenderToTexture();
  // Begin and end of one eye of a stereo or VR target.
  void BeginEye(bool vr);
  void EndEye();
  // Opens a depth-sort scope of a target block; closing restores the flag.
  void PushTargetSortList();
  void PopTargetSortList();
  TwoEyeBookmark BeginTwoEye(RenderOp op, IHWResource* texture, int eye);
  bool EndTwoEye(RenderOp endOp, IHWResource* texture, const TwoEyeBookmark& bookmark, int secondEye);

  // Drawing handlers (drawing_ops.cc).
  void __DrawLine();
  void __DrawLine3D();
  void __DrawLineEx();
  void __DrawRect();
  void __DrawString();
  void __DrawRectEx();
  void __DrawMesh();
  void __DrawRectPie();
  void __DrawQuad();
  void __DrawQuadWithTexCoord();
  void __DrawTexture();
  void __DrawExtLayer();
  // Video drawing (video_drawing.cc).
  void __DrawVideo();
  void __DrawVideoEx();
  void __DrawVideoWithOrientation();
  // Reads (texture, frame word): the movie texture when it has a sink.
  CMovieTexture* ReadVideo();
  // ReadVideo, then |count| floats; false when nothing is to be drawn.
  bool ReadVideoDrawing(CMovieTexture** movie, float* a, int count);
  // Inside a depth-sorted section: defers the video with its arguments.
  bool DeferVideo(uint32_t op, CMovieTexture* movie, const float* a, int count, float depth);
  void _DrawVideo(CMovieTexture* movie, float x1, float y1, float x2, float y2);
  void _DrawVideoEx(CMovieTexture* movie, float r, float x1, float y1, float x2, float y2);
  // Reads a drawing's N float arguments and its effective colour; false
  // when that colour is fully transparent.
  template <int N>
  bool ReadDrawing(float (&a)[N], unsigned long* colour);
  // Inside a depth-sorted section: defers the drawing with its arguments.
  bool Defer(uint32_t op, const float* a, int count, unsigned long colour, float depth);
  void DrawOrDeferQuad(Rect2DGeometry v[4], unsigned long colour, float depth);
  // The current colour with its alpha scaled by the current alpha.
  unsigned long EffectiveColour() const;
  // |view-space z| of a local point: through the world, then the view.
  float DepthKey(float x, float y, float z) const;
  // Appends a deferred object with the current state to the top list.
  RenderObject& PushRenderObject(uint32_t op, unsigned long colour, float depth);
  void DrawRenderObject(const RenderObject& object);
  // Draws the mesh with the given textures, then gives it its own back.
  void DrawMeshWithTextures(CMesh* mesh, const std::map<std::pair<std::string, int>, CTexture*>& textures,
                            unsigned long colour);
  // The top draw bound in local coordinates; `ordered` sorts its edges.
  void LocalBound(DRAWBOUND* d, bool ordered);
  void SelectFilter(float x1, float y1, float x2, float y2);
  void SelectMeshFilter();
  void _DrawLine(float x1, float y1, float x2, float y2, unsigned long colour);
  void _DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, unsigned long colour);
  void _DrawLineEx(float x1, float y1, float x2, float y2, float width, unsigned long colour);
  void _DrawRect(float x1, float y1, float x2, float y2, unsigned long colour, float z);
  enum RectMode { kRectPlain, kRectCells, kRectNinePatch };
  void _DrawRectImpl(float x1, float y1, float x2, float y2, unsigned long colour, float z, int slot,
                     RectMode mode);
  // One textured piece, through the bound when one applies.
  void DrawPiece(float x1, float y1, float x2, float y2, unsigned long colour, float z, float s1, float t1,
                 float s2, float t2, const DRAWBOUND* bound);
  void _DrawString(float x1, float y1, float x2, float y2, unsigned long colour);
  void _DrawRectPie(float x1, float y1, float x2, float y2, float start, float end, unsigned long colour);
  void _DrawQuad(Rect2DGeometry vertices[4]);
  void _DrawMesh(CMesh* mesh, unsigned long colour);
  // Reads (transform, interpolator word); rotates the world by the
  // transform's orientation unless it is null.
  template <typename Transform>
  void RotateByTransform();
  // The hardware clip of a hard bound, inside the top viewport.
  void SetClipFromBound(const Bound& bound);
  void ScaleWorld(float sx, float sy, float sz);

  // Whether the request ended the loop.
  bool HandleRequest(const RenderRequest& request);
  void Commit(int code);
  void RenderStep(bool servingFrameUpdate);
  // Serves request 30: composes at once when something is to be drawn.
  void ComposeNow();
  // Waits on the request event; a pending request ends the wait.
  void WaitRequest(float ms);
  // The whole window, as the backend reports it, from the origin.
  tagRECT WholeWindow();
  // Frees the backend and forgets it.
  void DestroyBackend();

  void Append(RenderWord word) {
    m_vBack.push_back(word);
    ++m_nWritePos;
  }
  void AppendOp(RenderOp op) {
    if (!m_vPendingAnim.empty()) SettlePendingAnim(op);
    Append(op);
  }
  void AppendFloat(float value) { Append(WordFromFloat(value)); }
  void AppendInt(int value) { Append(static_cast<RenderWord>(static_cast<int64_t>(value))); }
  void AppendBool(bool value) { Append(value ? 1 : 0); }
  void AppendPointer(const void* p) { Append(static_cast<RenderWord>(reinterpret_cast<uintptr_t>(p))); }
  void AppendFloats(std::initializer_list<float> values) {
    for (float v : values) AppendFloat(v);
  }
  // Records a texture argument pair (texture, interpolator word): caches the
  // texture and binds its interpolator when it has one.
  void AppendAnimatedTexture(CTexture* texture);
  void AppendEffectHead(RenderOp op, CEffect* effect, const char* name);
  // A transform argument pair (transform, interpolator word), cached.
  void AppendTransform(RenderOp op, IHWResource* transform, IInterpolator* interpolator);

  IRender* m_pRender = nullptr;
  void* m_hWnd = nullptr;

  // Replay state of the handlers.
  CTexture* m_pTextures[8] = {};
  bool m_bSlot0Ready = true;
  std::vector<VESKVIEWPORT> m_stkViewport;
  std::vector<Vector4f> m_stkFrustum;
  StkAlpha m_stkAlpha;
  StkColor m_stkColor;
  StkCullMode m_stkCullMode;
  StkPixelUnit m_stkPixelUnit;
  StkBound m_stkBound;
  MatrixStack m_stkWorld;
  MatrixStack m_stkView;
  MatrixStack m_stkProj;
  BaseStack<Vector3f> m_stkWorldScale{Vector3f(1, 1, 1)};
  BaseStack<uint8_t> m_stkRotated{0};
  BaseStack<VESKRENDERVIEW> m_stkRenderView{VESKRENDERVIEW{0, 0}};
  std::vector<BlendState> m_stkBlend;
  std::vector<unsigned long> m_stkZTestFunc;
  bool m_bWorldChanged = false;
  bool m_bZTest = false;
  bool m_bPointFilter = false;
  bool m_bMarginScale = false;

  // Replay control: return positions shared by repeats and loops, repeat
  // counts, loop index, end and step, and the depth-sorted lists.
  std::vector<int64_t> m_stkReturn;
  std::vector<uint64_t> m_stkRepeat;
  std::vector<int32_t> m_stkLoopIndex;
  std::vector<int32_t> m_stkLoopEnd;
  std::vector<int32_t> m_stkLoopStep;
  std::vector<RenderObjectList> m_stkRenderObjects{1};
  bool m_bDepthSort = false;

  // Frame flags.
  bool m_bRecordingToTexture = false;
  bool m_bFrontRendersToTexture = false;

  // Scratch targets and their nesting depth (render thread).
  std::vector<CRenderTexture*> m_vRenderTargets{nullptr};
  int m_nRTDepth = 0;

  // Recording side (Python's thread).
  // Open stereo and VR scopes: the bookmark handed out, the texture and
  // the operation that closes the scope.
  struct TwoEyeScope {
    TwoEyeBookmark bookmark;
    IHWResource* texture;
    RenderOp endOp;
  };
  std::vector<TwoEyeScope> m_stkTwoEye;
  std::vector<uint32_t> m_stkScene;
  uint32_t m_nPatchPos = 0;
  std::vector<uint32_t> m_stkRenderToTextureEx;
  std::vector<uint32_t> m_stkSight;
  MatrixStack m_stkMirror;
  // A target Python registered, waiting for the operation it must land on.
  struct PendingAnim {
    IInterpolator* interpolator;  // one reference held
    uint32_t word;
  };
  std::vector<PendingAnim> m_vPendingAnim;
  // Keeps or drops the pending targets against the operation appended at
  // the write position (0 drops them all).
  void SettlePendingAnim(RenderOp op);
  // The window rectangle of two local points, one pixel of margin.
  tagRECT WindowRectOf(float x1, float y1, float x2, float y2);
  void ResetMirror();
  // Whether front word `index` starts an operation of the committed frame.
  bool IsFrontOperation(size_t index);
  std::vector<bool> m_vFrontOps;
  int m_nOpIndexPaint = -1;
  std::vector<CEffect*> m_stkEffect;
  uint32_t m_nWritePos = 0;
  IInterpolatorManager* m_pCurrentManager = nullptr;
  _object* m_pAnimObjName = nullptr;
  // CallWorker past the gate; Close's own quit request.
  long SendRequest(int code, uint64_t first, uint64_t second);
  const std::shared_ptr<CallGate> m_pCallGate = std::make_shared<CallGate>();
  const std::shared_ptr<CallGate> m_pEntryGate = std::make_shared<CallGate>();

  KCritSec m_csDevice;

  bool m_bPassive = false;
  std::atomic<bool> m_bPassiveMode{false};
  bool m_bPassiveSurface = false;
  std::atomic<bool> m_bFrameControl{false};
  bool m_bClearType = true;
  bool m_bInitDeviceObj = true;

  std::atomic<unsigned int> m_nTargetFrameRate{60};
  unsigned int m_nRefreshRate = 60;
  // Read by Python's thread while the render thread writes them.
  std::atomic<double> m_fRenderTime{0};
  std::atomic<uint64_t> m_nFrameCount{0};
  std::atomic<bool> m_bDevicePaused{true};
  int m_nPaintNumber = 0;
  bool m_bFirstPaintRequest = false;
  bool m_bFirstFrame = true;

  KEvent m_evWake{true};
  // Callers inside CallWorker; a count, since several threads may ask at once.
  std::atomic<int> m_nCallersWaiting{0};

  std::vector<RenderWord> m_vFront;
  std::vector<RenderWord> m_vBack;
  size_t m_nReplayPos = 0;
  size_t m_nBufferSize = kDefaultBufferWords;

  std::atomic<bool> m_bStoppedAfterFailure{false};
  bool m_bFailureReported = false;
  std::atomic<bool> m_bRenderRunning{false};
  bool m_bBackBufferResizable = false;

  KEvent m_evMove{false};

  RenderMessagePool m_pool;
  AnimTargetList* m_pFrontAnim;
  AnimTargetList* m_pBackAnim;
  HWResourceList* m_pFrontRes;
  HWResourceList* m_pBackRes;
  RenderMessageList* m_pFrontMsg;
  RenderMessageList* m_pBackMsg;

  IInterpolatorManager* m_pDefaultManager;
  IInterpolatorManager* m_pDrawWaitManager;

  // Hint switches, set on Python's thread and read by the render thread.
  std::atomic<bool> m_bBackgroundRender{false};
  std::atomic<bool> m_bUseAnimation{true};
  std::atomic<bool> m_bStereo{false};
  std::atomic<bool> m_bPassiveFrameControl{false};
  std::atomic<bool> m_bPassiveClearType{false};
  std::atomic<float> m_fCPULoad{0.15f};

  // Render loop: the composition record, the pending dirty region and the
  // pacing state (seconds).
  COMPOSESCENE_PARAMETERS m_params = {};
  KRegion m_rgnPending;
  KRegion m_rgnRecorded;
  double m_fCPUBudget = 0.1;
  double m_fAverageCost = 0;
  double m_fPreviousStep = 0;
  double m_fRateWindowStart = 0;
  bool m_bRenderedToTexture = false;

  bool m_bDirtyRect = false;
  tagRECT m_rcDirty = {0, 0, 0, 0};
  PERFORMANCE_INDICATOR m_perf = {};
};

#endif  // MODULES_SCENEGL_CRENDER_H_
