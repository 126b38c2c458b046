/*
 * Stands in for a graphics device: calls are logged by name under one mutex and answered with
 * fixed values or with fields a test sets, while drawing, clip and present arguments are kept for
 * later inspection. The factory hands the backend out only as IRender, so a test reaches the
 * concrete object through the last-made pointer. The render thread leaves its ids in
 * InitDeviceStates and can be stopped there at a gate. Test resources and textures share one id
 * counter, live count and destruction log behind a separate global lock.
 */
#include "modules/scenegl/tests/test_backend.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "vesk/interpolator/interpolator.h"

namespace {

// Not an owner: the destructor clears it when the backend it names goes away.
std::atomic<TestBackend*> g_last{nullptr};
std::atomic<int> g_made{0};
// Stays in force for later backends until HoldNext(false); constructing one does not use it up.
std::atomic<bool> g_holdNext{false};

// Guards the three values below, since resources may be made and destroyed on different threads.
std::mutex g_resourceLock;
// Maps id to destroying thread. Entries stay for the life of the process, which works because ids
// are not reused.
std::map<int, unsigned long> g_destroyedOn;
int g_nextId = 1;
int g_live = 0;

unsigned long ThisThread() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace

// A macro so that __func__ expands to the calling method's name. That name has no class or
// parameters, so overloads such as the two LockTexture methods share one count.
#define HIT() Hit(__func__)

// The hold is applied before the pointer is published, so a thread that finds this backend through
// Last() sees the gate already set up.
TestBackend::TestBackend() {
  HoldDeviceStates(g_holdNext.load());
  g_last.store(this);
  ++g_made;
}

// Clears the pointer only if it still names this backend. If A and then B are made, destroying A
// leaves Last() at B; destroying B then gives null, not A.
TestBackend::~TestBackend() {
  // compare_exchange needs a modifiable expected value and overwrites it on failure, so this
  // cannot be passed directly.
  TestBackend* self = this;
  g_last.compare_exchange_strong(self, nullptr);
}

TestBackend* TestBackend::Last() { return g_last.load(); }
int TestBackend::Made() { return g_made.load(); }
void TestBackend::HoldNext(bool hold) { g_holdNext = hold; }
IRender* TestBackend::Factory() { return new TestBackend; }

// Takes and releases m_lock itself. The mutex is not recursive, so methods that also record
// arguments must call HIT() before taking the lock, or they would deadlock.
void TestBackend::Hit(const char* name) {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_calls[name];
  m_order.push_back(name);
}

// Looks up with find so that asking about an uncalled method gives 0 without adding an entry. The
// match is exact: "Create" does not include CreateEffect.
int TestBackend::Count(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_calls.find(name);
  return it == m_calls.end() ? 0 : it->second;
}

std::vector<std::string> TestBackend::Calls() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_order;
}

// Empties the call log and three of the recordings. Presents, rectangles, fans, clips, filters,
// line widths, passes and the effect stack carry on across it.
void TestBackend::ClearCalls() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_calls.clear();
  m_order.clear();
  clearedRects.clear();
  boundTextures.clear();
  premultiplied.clear();
}

CreateArgs TestBackend::LastCreate() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_create;
}

// Lifting the hold both clears the flag, so later calls skip the gate, and opens the gate for a
// thread already waiting.
void TestBackend::HoldDeviceStates(bool hold) {
  m_holdStates = hold;
  if (hold) {
    m_statesGate.Reset();
  } else {
    m_statesGate.Set();
  }
}

HRESULT TestBackend::LockBackBuffer(void*&, int&, int&, int&) { HIT(); return E_FAIL; }
HRESULT TestBackend::UnlockBackBuffer() { HIT(); return E_FAIL; }
const char* TestBackend::GetName() { HIT(); return "TEST"; }
// Answers without HIT(), so it leaves no trace in Count or Calls. SupportMultiRenderTarget and
// GetFreeMemory do the same.
bool TestBackend::Is3D() { return is3D; }
void* TestBackend::GetD3D() { HIT(); return nullptr; }
void* TestBackend::GetD3DDevice() { HIT(); return nullptr; }
void* TestBackend::GetDDraw() { HIT(); return nullptr; }
void* TestBackend::GetPrimarySurface() { HIT(); return nullptr; }
bool TestBackend::IsPower2() { HIT(); return false; }
bool TestBackend::IsSquareOnly() { HIT(); return false; }
bool TestBackend::SupportHWClipPlane() { HIT(); return false; }
bool TestBackend::SupportHWScissor() { HIT(); return true; }
bool TestBackend::SupportA8Texture() { HIT(); return true; }
bool TestBackend::SupportTextureFormat(TexFormat, unsigned long) { HIT(); return true; }
bool TestBackend::SupportMultiRenderTarget() { return multiRenderTarget; }
unsigned int TestBackend::MaxTextureWidth() { HIT(); return 8192; }
unsigned int TestBackend::MaxTextureHeight() { HIT(); return 8192; }
void TestBackend::DxDrawLinePrimitive(Rect2DGeometry*, int) { HIT(); }
// The count is in triangles of a fan, which needs count + 2 vertices. A count of 2 is a quad and
// lands in both lists with 4 vertices; a count of 6 stores 8 vertices in fans only. The vertices
// are copied, so the caller may reuse its array.
void TestBackend::DxDrawRectPrimitive(Rect2DGeometry* vertices, int count) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  if (count == 2) rects.emplace_back(vertices, vertices + 4);
  if (count > 0) fans.emplace_back(vertices, vertices + count + 2);
}
void TestBackend::BeginRenderTexture(CRenderTexture*) { HIT(); }
void TestBackend::EndRenderTexture() { HIT(); }
void TestBackend::SetTexture(int unit, void** texture) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  boundTextures.emplace_back(unit, texture);
}
void TestBackend::SetProjTransform(Matrix44f*) { HIT(); }
void TestBackend::SetViewTransform(Matrix44f*) { HIT(); }
void TestBackend::SetWorldTransform(Matrix44f*) { HIT(); }
// Copies the matrix, so the pointer must not be null; only the latest transform is kept.
void TestBackend::SetTextureTransform(Matrix44f* m) {
  HIT();
  lastTextureTransform = *m;
}
bool TestBackend::SetViewport(VESKVIEWPORT*) { HIT(); return true; }
int TestBackend::CreateTexture(void**&, unsigned int&, unsigned int&, unsigned long, TexFormat) { HIT(); return 0; }
int TestBackend::CreateTextureFromFile(void**&, const wchar_t*) { HIT(); return 0; }
bool TestBackend::CreateTextureFromFileInMemory(void**&, const void*, unsigned int) { HIT(); return false; }
bool TestBackend::UpdateTexture(void**, const unsigned char*, unsigned int, unsigned int, unsigned int,
                                unsigned long, unsigned int, unsigned int) {
  HIT();
  return false;
}
void TestBackend::ClearTexture(void**) { HIT(); }
bool TestBackend::LockTexture(void**, void*&, int&, unsigned int, unsigned int) { HIT(); return false; }
bool TestBackend::LockTexture(void**, LockedRect*, const tagRECT*) { HIT(); return false; }
void TestBackend::UnlockTexture(void**) { HIT(); }
unsigned int TestBackend::GetTextureSize(void**) { HIT(); return 4096; }
// Other units count as calls but leave no letter, so the filter sequence describes unit 0 alone.
void TestBackend::SetTexturePointFilter(int unit) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  if (unit == 0) filters.push_back('P');
}
void TestBackend::SetTextureLinearFilter(int unit) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  if (unit == 0) filters.push_back('L');
}
// Takes the x of each quad's first vertex and returns a copy, so a test can read it while another
// thread is drawing.
std::vector<float> TestBackend::RectLefts() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<float> out;
  for (const auto& r : rects) out.push_back(r[0].x);
  return out;
}

void TestBackend::SetLineWidth(float width) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  lineWidths.push_back(width);
}
void TestBackend::SetTextureAlphaPremultiplied(int unit, bool value) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  premultiplied.emplace_back(unit, value);
}
void TestBackend::RefreshTextures() { HIT(); }
unsigned long TestBackend::GetFreeMemory() { return freeMemory; }
unsigned int TestBackend::GetRefreshRate() { HIT(); return refreshRate; }
bool TestBackend::GetRenderTextureData(CRenderTexture*, unsigned char*) { HIT(); return false; }
bool TestBackend::SaveRenderTextureData(CRenderTexture*, const wchar_t*) { HIT(); return false; }
bool TestBackend::CreateEffect(CEffect*, const char*, unsigned int) { HIT(); return false; }
bool TestBackend::CreateEffect(CEffect*, const char*, int, const char*, int) { HIT(); return false; }
bool TestBackend::CreateEffectFromFile(CEffect*, const wchar_t*) { HIT(); return false; }
bool TestBackend::CreateEffectFromResource(CEffect*, const wchar_t*) { HIT(); return false; }
void TestBackend::PushEffect(CEffect* effect) {
  HIT();
  effects.push_back(effect);
}
// Popping an empty stack is counted but otherwise ignored, because pop_back on an empty vector is
// undefined.
void TestBackend::PopEffect(bool) {
  HIT();
  if (!effects.empty()) effects.pop_back();
}
void TestBackend::BeginEffectPass(int pass) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  passes.push_back(pass);
}
// The offset of one keeps the end of pass 0 distinct from its beginning: running passes 0 and 1 in
// turn records 0, -1, 1, -2.
void TestBackend::EndEffectPass(int pass) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  passes.push_back(-1 - pass);
}
void TestBackend::SetInt(CEffect*, const char*, int) { HIT(); }
void TestBackend::SetFloat(CEffect*, const char*, float value) {
  HIT();
  floatsSet.push_back(value);
}
void TestBackend::SetVec4(CEffect*, const char*, float*) { HIT(); }
void TestBackend::SetVec3(CEffect*, const char*, float*) { HIT(); }
void TestBackend::SetVec2(CEffect*, const char*, float*) { HIT(); }
void TestBackend::SetMat4(CEffect*, const char*, float*) { HIT(); }
void TestBackend::SetMat3(CEffect*, const char*, float*) { HIT(); }
void TestBackend::SetMat2(CEffect*, const char*, float*) { HIT(); }
void* TestBackend::GetEffectHandle(CEffect*, const char*) { HIT(); return nullptr; }
void TestBackend::SetTechnique(CEffect*, const char*) { HIT(); }
void* TestBackend::GetEffectTechniqueHandle(CEffect*, const char*) { HIT(); return nullptr; }
CEffect* TestBackend::GetTopEffect() {
  HIT();
  return effects.empty() ? nullptr : effects.back();
}
void TestBackend::InitClearTypeEffect() { HIT(); }
void TestBackend::DeleteClearTypeEffect() { HIT(); }
CEffect* TestBackend::GetClearTypeEffect(int) { HIT(); return nullptr; }
void TestBackend::DeleteAntiAliasLineEffect() { HIT(); }
void TestBackend::InitAntiAliasLineEffect() { HIT(); }
CEffect* TestBackend::GetAntiAliasLineEffect() { HIT(); return nullptr; }
bool TestBackend::SetMeshTexture(CMesh*, wchar_t*, int, CTexture*) {
  HIT();
  return meshTextureResult;
}
// The options are recorded and the base fields set even when createResult is false, so a test can
// inspect a creation that was scripted to fail.
bool TestBackend::Create(void* window, bool fullBuffer, bool zBuffer, bool vsync, bool deviceClip,
                         bool nearMonitor, unsigned long multiSampleType, unsigned long multiSampleQuality,
                         unsigned int depthBits, unsigned int stencilBits, unsigned long presentFlag,
                         int waitTimeout, bool enumerate, bool passive, bool passiveZBuffer, bool antiAliasLine,
                         bool useDXGI, bool flipex, bool overlay) {
  HIT();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Filled by position, so the order must match the fields of CreateArgs. Two swapped bools
    // would still compile and mislead tests.
    m_create = CreateArgs{window,          fullBuffer,  zBuffer,     vsync,         deviceClip,
                          nearMonitor,     multiSampleType, multiSampleQuality, depthBits, stencilBits,
                          presentFlag,     waitTimeout, enumerate,   passive,       passiveZBuffer,
                          antiAliasLine,   useDXGI,     flipex,      overlay};
  }
  m_hWnd = window;
  m_bDeviceClip = deviceClip;
  m_bNearMonitor = nearMonitor;
  m_bWaitingForReset = false;
  m_bSkipEnd = false;
  return createResult;
}
void TestBackend::Close() { HIT(); }
void TestBackend::InitDeviceObjects() { HIT(); }
// Passes the loss on to the hardware resources through IHWResource, with this backend as the one
// that lost its objects.
void TestBackend::DeleteDeviceObjects() {
  HIT();
  IHWResource::OnLostDeviceObjects(this);
}
// The thread ids are stored before the wait and the call is logged after it. While held, a test
// can therefore already read the render thread's ids, yet Count("InitDeviceStates") has not risen.
void TestBackend::InitDeviceStates() {
  m_renderThread = ThisThread();
  // The kernel id is a different number from the pthread id above; system calls that take a thread
  // id need this one.
  renderTid = static_cast<pid_t>(syscall(SYS_gettid));
  if (m_holdStates) m_statesGate.Wait(KEvent::kInfinite);
  HIT();
}
void TestBackend::RemoveDevice() { HIT(); }
HRESULT TestBackend::DxResetState() { HIT(); return 0; }
bool TestBackend::DxIsBackbufferLost() { HIT(); return false; }
bool TestBackend::DxIsFullScreen() { HIT(); return false; }
bool TestBackend::DxIsOverlayPresent() { HIT(); return false; }
bool TestBackend::DxIsFlipExPresent() { HIT(); return false; }
bool TestBackend::DxIsFullscreenBackbuffer() { HIT(); return false; }
void TestBackend::DxSetFullScreen(bool) { HIT(); }
// With the default buffer size this is {0, 0, 800, 600}. Setting emptyWindow changes only this
// rectangle; DxGetBufferSize still reports the full size.
void TestBackend::DxGetWindowRect(tagRECT* out) {
  HIT();
  *out = emptyWindow ? tagRECT{0, 0, 0, 0}
                     : tagRECT{0, 0, static_cast<long>(bufferWidth), static_cast<long>(bufferHeight)};
}
void TestBackend::DxGetBufferSize(unsigned long& width, unsigned long& height) {
  HIT();
  width = bufferWidth;
  height = bufferHeight;
}
void* TestBackend::DxGetRender() { HIT(); return nullptr; }
void* TestBackend::DxGetDeviceWindow() { HIT(); return nullptr; }
double TestBackend::DxGetShowFrameTime() { HIT(); return showFrameTime; }
HRESULT TestBackend::DxTestDeviceLost() { HIT(); return 0; }
HRESULT TestBackend::DxSetRenderTarget(const void*) { HIT(); return E_FAIL; }
HRESULT TestBackend::DxBeginRender() { HIT(); return beginResult; }
HRESULT TestBackend::DxDrawDirty(const tagRECT*) { HIT(); return 0; }
HRESULT TestBackend::DxEndRender() { HIT(); return 0; }
// The wait comes before the record, so the stored time is when the simulated refresh ended. It
// also runs outside m_lock, so tests can read the logs meanwhile.
HRESULT TestBackend::DxPresent(const tagRECT* rect, bool, int interval) {
  HIT();
  if (presentWaits && interval > 0) {
    // At 75 Hz an interval of 1 sleeps 13333 microseconds and an interval of 2 sleeps 26666. The
    // lower bound of 1 avoids dividing by zero when the scripted rate is 0.
    std::this_thread::sleep_for(std::chrono::microseconds(1000000 * interval / std::max(1u, refreshRate.load())));
  }
  std::lock_guard<std::mutex> lock(m_lock);
  // A null rect is stored as zeros, so hasRect is what tells a whole-buffer present from an empty
  // rectangle.
  m_presents.push_back(PresentRecord{IRender::GetTime(), interval, rect != nullptr, rect ? *rect : tagRECT{}});
  m_presented.notify_all();
  return 0;
}
std::vector<PresentRecord> TestBackend::Presents() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_presents;
}
// Counts from construction, not from the call, and returns at once if the total is already
// reached. To wait for one more present, pass Presents().size() + 1. Returns false on timeout.
bool TestBackend::WaitPresents(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_presented.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_presents.size() >= count; });
}
void TestBackend::DxNotifyMove() { HIT(); }
HRESULT TestBackend::DxResizeBuffer(int, int) { HIT(); return E_NOTIMPL; }
// Replaces the previous list, so only the rectangles of the latest clear remain; the colours are
// dropped.
void TestBackend::ClearColor(int count, const tagRECT* rects, const ARGB*) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  clearedRects.assign(rects, rects + count);
}
void TestBackend::ClearZ(int, const tagRECT*, float depth) {
  HIT();
  lastClearZ = depth;
}
void TestBackend::EnableZ(bool) { HIT(); }
void TestBackend::ColorMask(bool, bool, bool, bool) { HIT(); }
void TestBackend::SetCullMode(int) { HIT(); }
void TestBackend::Flush() { HIT(); }
void TestBackend::EnableLight(bool) { HIT(); }
void TestBackend::SetLight(int, VESKLIGHT*) { HIT(); }
// Recording "clip off" as its own value keeps it distinct from an empty clip at the origin, and
// keeps its place in the sequence.
void TestBackend::SetClip2D(const tagRECT* rect) {
  HIT();
  std::lock_guard<std::mutex> lock(m_lock);
  clips.push_back(rect ? *rect : tagRECT{-1, -1, -1, -1});
}
void TestBackend::SetClip3D(float (*)[4]) { HIT(); }
void TestBackend::SetIsMoving(bool) { HIT(); }
void TestBackend::EnableAntiAliasLine(bool) { HIT(); }
// Holds the last value pushed; popping is counted but does not bring back an earlier one.
void TestBackend::PushMaximumFrameLatency(long frames) {
  HIT();
  lastFrameLatency = frames;
}
void TestBackend::PopMaximumFrameLatency() { HIT(); }

namespace {

// Ids start at 1 and run across resources and textures together, so an id names one object of
// either kind.
int Born() {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  ++g_live;
  return g_nextId++;
}

// Must run on the thread doing the destruction, since it records the caller's id.
void Died(int id) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  g_destroyedOn[id] = ThisThread();
  --g_live;
}

// What a stand-in backend texture points at.
void* g_standInTexture = nullptr;

}  // namespace

// PostInitial comes last, once the size and flags that Spy and HasResource read are in place.
TestResource::TestResource(IRender* render, unsigned long size, bool gpuCopy, bool rebuildable)
    : IHWResource(render, 0), m_nSize(size), m_bGpu(gpuCopy), m_bRebuildable(rebuildable), m_id(Born()) {
  PostInitial();
}

TestResource::~TestResource() { Died(m_id); }

// Each request is counted, even one that frees nothing. A 1048576-byte copy raises free memory
// from the default 536870912 to 537919424; a second call adds nothing, because the copy is already
// gone. The cast gives null for other kinds of render, and then no bytes are credited.
void TestResource::WithDrawResource() {
  ++m_nWithdrawals;
  if (!m_bGpu || !m_bRebuildable) return;
  m_bGpu = false;
  if (auto* backend = dynamic_cast<TestBackend*>(GetRender())) backend->freeMemory += m_nSize;
}

// Drops the copy without crediting free memory or counting a withdrawal, unlike WithDrawResource.
void TestResource::FreeResource() { m_bGpu = false; }

// An id that was never handed out also gives 0, the same answer as for a living object.
unsigned long TestResource::DestroyedOn(int id) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  auto it = g_destroyedOn.find(id);
  return it == g_destroyedOn.end() ? 0 : it->second;
}

int TestResource::Live() {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  return g_live;
}

TestTexture::TestTexture(CRender* render, unsigned int width, unsigned int height, const wchar_t* name,
                         IInterpolator* interpolator, bool gpuCopy)
    : CTexture(render, 0), m_id(Born()) {
  // Only the address matters: it makes the handle non-null, while the pointer it leads to stays
  // null.
  if (gpuCopy) m_pTexture = &g_standInTexture;
  m_nWidth = width;
  m_nHeight = height;
  SetName(name);
  if (interpolator) {
    // The texture's reference is its own; the caller still holds the one it came with.
    interpolator->AddRef();
    m_pInterpolator = interpolator;
  }
  PostInitial();
}

// Has no render and skips PostInitial, so it only carries the ratio, extents, alpha flag and
// native handle it is given.
TestTexture::TestTexture(bool originalRatio, float extentU, float extentV, bool premultiplied, void** native)
    : CTexture(nullptr, 0), m_id(Born()) {
  m_bOriginalRatio = originalRatio;
  m_fExtentU = extentU;
  m_fExtentV = extentV;
  m_bAlphaPremultiplied = premultiplied;
  m_pTexture = native;
}

// Runs before the CTexture destructor, so the base class finds no handle left to release.
TestTexture::~TestTexture() {
  // Stand-in native textures are not the backend's to delete.
  m_pTexture = nullptr;
  Died(m_id);
}
