// Test-only reach into the renderer core for the Python tests: a renderer
// whose backend is the counting test backend, test resources and textures,
// and the registry's reports.
#ifndef MODULES_SCENEGL_TESTS_PROBE_NATIVES_H_
#define MODULES_SCENEGL_TESTS_PROBE_NATIVES_H_

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/texture_shared.h"
#include "modules/scenegl/transforms.h"
#include "zorvik/playback/video_source.h"

using _PLAYBACK_STATE = zorvik::_PLAYBACK_STATE;
using IVideoSource = zorvik::IVideoSource;

class ProbeRender : public CRender {
 public:
  ProbeRender();

  // Create with the stand-in window (ProbeWindow) and no clock.
  bool CreateWith(int type, PyObject* options);
  long Request(int code);
  long PushFrameLatency(long long frames);
  // The front buffer's listing, None without a render thread.
  PyObject* SpyRenderCommands();
  PyObject* CreateArgsOf();
  long BackendCount(const char* name);
  void SetFreeMemory(unsigned long long bytes);
  void SetMultiRenderTarget(bool on);
  void HoldDeviceStates(bool hold);
  unsigned long RenderThread();
  bool HasBackend() { return GetRenderer() != nullptr; }
  bool RequestVRAMOf(unsigned long long bytes, unsigned int level) { return RequestVRAM(bytes, level); }
  // Replays the front buffer with recording test handlers (op 101 the
  // renderer's own Jump); the list of (word index, op) handled.
  PyObject* ReplayFront();
  void InjectFront(PyObject* words);
  PyObject* FrontAnimTargets();
  PyObject* BackAnimTargets();
  // The manager of each back target: "default", "drawwait" or "other".
  PyObject* TargetManagers();
  // The recording-side dirty box (left, top, right, bottom), None when empty.
  PyObject* RecordedDirty();
  long PoolSize() { return static_cast<long>(GetMessagePool().Size()); }
  long FrontCapacity() { return static_cast<long>(GetFrontCapacity()); }
  long BackCapacity() { return static_cast<long>(GetBackCapacity()); }
  long BufferSize() { return static_cast<long>(GetBufferSize()); }
  long PaintNumber() { return GetPaintNumber(); }

  // (left, top, width, height, near, far) and the frustum fractions.
  PyObject* Viewport3D(unsigned int x, unsigned int y, unsigned int width, unsigned int height);
  bool BindTexture(int slot, CTexture* texture) { return _SetTexture(slot, texture); }

  // Test handlers.
  void __Record();
  PyObject* m_handled = nullptr;
};

TestResource* NewTestResource(ProbeRender* render, unsigned long size, bool gpuCopy, bool rebuildable);
TestTexture* NewTestTexture(ProbeRender* render, int width, int height, const wchar_t* name, bool animated,
                            bool gpuCopy = false);
CEffect* NewTestEffect(ProbeRender* render);
// Transforms driven by a null interpolator when animated.
CQuaternionTargetTransform* NewTargetTransform(ProbeRender* render, bool animated);
CQuaternionVelocityTransform* NewVelocityTransform(ProbeRender* render, bool animated);
CVRTransform* NewVRTransform(ProbeRender* render, bool animated);
CMesh* NewTestMesh(ProbeRender* render);
long ResourceRelease(IHWResource* resource);
long ResourceAddRef(IHWResource* resource);
long RefCount(IHWResource* resource);
long UseCount(IHWResource* resource);
long PaintNumberOf(IHWResource* resource);
long ResourceId(IHWResource* resource);
long Withdrawals(TestResource* resource);
unsigned long DestroyedOn(long id);
long LiveTestResources();
long InterpolatorRefs(TestTexture* texture);
PyObject* SpyResources(const char* keywords);
PyObject* SpyMemory(const char* keywords);
long AddressOf(IHWResource* resource);
// The address the binding layer converted to a mixin part, and the object
// C++ finds back from that part: kind 0 a VR, 1 a quaternion target, 2 a
// quaternion velocity transform.
long long MixinAddress(IInterpolatorTransform* mixin);
long long TransformOfMixin(IInterpolatorTransform* mixin, int kind);
long long TextureMixinAddress(IInterpolatorTexture* mixin);
long long CallbackTextureOfMixin(IInterpolatorTexture* mixin);
// A video source (one reference, Python's) whose media type is read only
// once Python opens its gate, or after 20 s: a caller that kept the
// interpreter lock meanwhile leaves it closed.
class GatedSource : public zorvik::IVideoSource {
 public:
  int retain() override { return ++m_refs; }
  int release() override;
  bool setDelegate(zorvik::IVideoSourceDelegate*) override { return true; }
  // A 4 x 2 BGRA picture at 25 frames a second.
  bool getMediaType(zorvik::_VIDEO_MEDIATYPE* type) override;
  bool hasNewSample(double) override { return false; }
  bool getSample(zorvik::_VIDEO_FRAME*) override { return false; }
  bool delSample(zorvik::_VIDEO_FRAME*) override { return false; }
  double getTime() override { return 0.0; }

  bool WaitEntered(double seconds);
  void Open();
  bool OpenedInTime() const { return m_openedInTime; }
  int Refs() const { return m_refs; }

 private:
  std::atomic<int> m_refs{1};
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_entered = false;
  bool m_open = false;
  std::atomic<bool> m_openedInTime{false};
};

GatedSource* NewGatedSource();
int ReleaseGatedSource(GatedSource* source);
bool WaitEntered(GatedSource* source, double seconds);
void OpenGate(GatedSource* source);
bool OpenedInTime(GatedSource* source);
int SourceRefs(GatedSource* source);
// Values Python cannot make itself: a quaternion, a playback state.
quat ProbeQuat(float x, float y, float z, float w);
_PLAYBACK_STATE PlaybackState(int state);
void HoldNextDeviceStates(bool hold);
long BackendsMade();
// An "IInterpolator" capsule holding one reference: kind 0 a null
// interpolator, 1 a linear one from 0 to 100 over one second.
PyObject* NewInterpolator(int kind);
bool SetInterpolatorValue(PyObject* capsule, float value);
long InterpolatorRefCount(PyObject* capsule);

// The stand-in window's handle: a glue table without entries, so the
// window is never visible and takes no messages.
unsigned long long ProbeWindow();

#endif  // MODULES_SCENEGL_TESTS_PROBE_NATIVES_H_
