/*
 * Lets tests drive a real CRender against a TestBackend and look at state that its public
 * interface keeps to itself. ProbeRender's constructor installs the backend factory, Create then
 * builds the backend, and later calls find it again through a cast. Requests go to the render
 * worker through CallWorker, while the recorded command words and animation targets are read
 * directly from the render's lists. The rest makes small resources, interpolators held in capsules
 * and a source that blocks on demand, and reports their counts and addresses as plain numbers or
 * Python objects.
 */
#include "modules/scenegl/tests/probe_natives.h"

#include <chrono>

#include "modules/gfxsupport/window_glue.h"
#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/interpolator.h"
#include "vesk/interpolator/linear_interpolator.h"
#include "vesk/interpolator/simple_interpolators.h"

// The one door to CRender's internals. The accessors return references and not copies, so
// InjectFront can rewrite the front list in place, and a caller has to make sure the render thread
// is not using the list at the same time.
class CRenderTestAccess {
 public:
  static std::vector<RenderWord>& Front(CRender* r) { return r->m_vFront; }
  static size_t ReplayPos(CRender* r) { return r->m_nReplayPos; }
  static AnimTargetList& FrontAnim(CRender* r) { return *r->m_pFrontAnim; }
  static AnimTargetList& BackAnim(CRender* r) { return *r->m_pBackAnim; }
};

// A mesh and an effect with nothing of their own.
class TestMesh : public CMesh {
 public:
  explicit TestMesh(CRender* render) : CMesh(render, 0) { PostInitial(); }
};

class TestEffect : public CEffect {
 public:
  explicit TestEffect(IRender* render) : CEffect(render, 0) { PostInitial(); }
};

// Transforms whose interpolator the test chooses.
template <typename Transform>
class TestTransform : public Transform {
 public:
  TestTransform(IRender* render, bool animated) : Transform(render, 0) {
    // The new interpolator's reference goes straight into the member, with no AddRef or Release
    // here, so the transform owns it from now on. The "this->" is required because the member
    // belongs to a base that depends on the template argument.
    if (animated) this->m_pInterpolator = CreateNullInterpolator();
  }
};

// A plain class name over the template, with its constructors inherited; the two below follow the
// same pattern.
class TestTargetTransform : public TestTransform<CQuaternionTargetTransform> {
  using TestTransform::TestTransform;
};
class TestVelocityTransform : public TestTransform<CQuaternionVelocityTransform> {
  using TestTransform::TestTransform;
};
class TestVRTransform : public TestTransform<CVRTransform> {
  using TestTransform::TestTransform;
};

namespace {

// Answers null when the render has no renderer yet or has one of another type. Callers test for
// that and then report -1, 0 or None, or do nothing.
TestBackend* BackendOf(CRender* render) { return dynamic_cast<TestBackend*>(render->GetRenderer()); }

}  // namespace

// Installed in the constructor so that the factory is in place before CreateWith calls Create.
ProbeRender::ProbeRender() { CRender::SetBackendFactory(&TestBackend::Factory); }

namespace {

// A stand-alone window record without callbacks. It has static storage, so its address stays valid
// as a window handle for the whole run.
vesk::WindowGlue g_probeWindow = {vesk::kWindowGlueVersion, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The same address that CreateWith passes on, as a number, so a test can compare it with the
// "window" entry of CreateArgsOf.
unsigned long long ProbeWindow() { return reinterpret_cast<uintptr_t>(&g_probeWindow); }

bool ProbeRender::CreateWith(int type, PyObject* options) {
  return Create(&g_probeWindow, nullptr, type, options);
}

long ProbeRender::Request(int code) { return CallWorker(code, 0, 0); }

long ProbeRender::PushFrameLatency(long long frames) {
  int64_t value = frames;
  // The worker receives the address of a local variable. That works because CallWorker comes back
  // with the worker's reply, and value is alive until then.
  long reply = CallWorker(RENDER_CMD_PUSH_FRAME_LATENCY, reinterpret_cast<uintptr_t>(&value), 0);
  TestBackend* backend = BackendOf(this);
  // The backend's record is read after the reply, once the request has been handled. A reply other
  // than 1 or an absent backend gives -1.
  return reply == 1 && backend ? backend->lastFrameLatency.load() : -1;
}

PyObject* ProbeRender::SpyRenderCommands() {
  long reply = CallWorker(RENDER_CMD_LIST_COMMANDS, 0, 0);
  if (reply == -1) Py_RETURN_NONE;
  // The reply is an object pointer carried in a long, so long has to be as wide as a pointer. The
  // reference passes to the caller without another Py_INCREF.
  return reinterpret_cast<PyObject*>(reply);
}

PyObject* ProbeRender::CreateArgsOf() {
  TestBackend* backend = BackendOf(this);
  if (!backend) Py_RETURN_NONE;
  // Works on a local copy, so all entries of the dictionary come from one and the same creation.
  CreateArgs a = backend->LastCreate();
  return Py_BuildValue(
      "{s:K,s:O,s:O,s:O,s:O,s:O,s:k,s:k,s:I,s:I,s:k,s:i,s:O,s:O,s:O,s:O,s:O,s:O,s:O}", "window",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.window)), "fullBuffer",
      a.fullBuffer ? Py_True : Py_False, "zBuffer", a.zBuffer ? Py_True : Py_False, "vsync",
      a.vsync ? Py_True : Py_False, "deviceClip", a.deviceClip ? Py_True : Py_False, "nearMonitor",
      a.nearMonitor ? Py_True : Py_False, "multiSampleType", a.multiSampleType, "multiSampleQuality",
      a.multiSampleQuality, "depthBits", a.depthBits, "stencilBits", a.stencilBits, "presentFlag", a.presentFlag,
      "waitTimeout", a.waitTimeout, "enumerate", a.enumerate ? Py_True : Py_False, "passive",
      a.passive ? Py_True : Py_False, "passiveZBuffer", a.passiveZBuffer ? Py_True : Py_False, "antiAliasLine",
      a.antiAliasLine ? Py_True : Py_False, "useDXGI", a.useDXGI ? Py_True : Py_False, "flipex",
      a.flipex ? Py_True : Py_False, "overlay", a.overlay ? Py_True : Py_False);
}

long ProbeRender::BackendCount(const char* name) {
  TestBackend* backend = BackendOf(this);
  return backend ? backend->Count(name) : -1;
}

void ProbeRender::SetFreeMemory(unsigned long long bytes) {
  if (TestBackend* backend = BackendOf(this)) backend->freeMemory = bytes;
}

void ProbeRender::SetMultiRenderTarget(bool on) {
  if (TestBackend* backend = BackendOf(this)) backend->multiRenderTarget = on;
}

void ProbeRender::HoldDeviceStates(bool hold) {
  if (TestBackend* backend = BackendOf(this)) backend->HoldDeviceStates(hold);
}

unsigned long ProbeRender::RenderThread() {
  TestBackend* backend = BackendOf(this);
  return backend ? backend->RenderThread() : 0;
}

PyObject* ProbeRender::Viewport3D(unsigned int x, unsigned int y, unsigned int width, unsigned int height) {
  // Sets the viewport and then reads the top entries back, so the result shows what the render
  // stored and not what was passed in. The first tuple is the viewport, the second the frustum.
  SetViewport3D(x, y, width, height);
  const VESKVIEWPORT& v = GetTopViewport();
  const Vector4f& f = GetTopFrustum();
  return Py_BuildValue("((kkkkff)(ffff))", v.left, v.top, v.width, v.height, v.minZ, v.maxZ, f.x, f.y, f.z, f.w);
}

// Stands in for the real handlers during ReplayFront and notes each operation as (position, code,
// arguments) instead of carrying it out.
void ProbeRender::__Record() {
  // Replay has already stepped past the operation word when a handler runs. With the operation at
  // index 4 the position is 5, so k is 4.
  size_t k = CRenderTestAccess::ReplayPos(this) - 1;
  uint32_t op = static_cast<uint32_t>(CRenderTestAccess::Front(this)[k]);
  PyObject* args = PyList_New(0);
  // The arguments have to be taken off the stream even though they are just recorded; otherwise
  // replay would read the first of them as the next operation.
  for (int i = 0; i < g_RenderOps[op].count; ++i) {
    PyObject* word = PyLong_FromUnsignedLongLong(GetDWord());
    PyList_Append(args, word);
    // PyList_Append takes its own reference, so the one from creation is dropped. The N in the
    // format below works the other way and hands args over to the tuple.
    Py_DECREF(word);
  }
  PyObject* entry = Py_BuildValue("(nIN)", static_cast<Py_ssize_t>(k), op, args);
  PyList_Append(m_handled, entry);
  Py_DECREF(entry);
}

PyObject* ProbeRender::ReplayFront() {
  // The render thread composes the same front: it waits for requests first.
  Pause();
  // Indexed by operation code. The loop fills 0 up to and including kRenderOpCount, hence the
  // extra slot.
  OpHandler handlers[kRenderOpCount + 1];
  for (uint32_t op = 0; op <= kRenderOpCount; ++op) handlers[op] = static_cast<OpHandler>(&ProbeRender::__Record);
  handlers[0] = nullptr;
  // Jumps keep their real handler, since replay has to follow them to reach the words behind. They
  // are therefore not in the recorded list.
  handlers[RC_Jump] = CRender::s_opHandlers[RC_Jump];
  // Operations 5 and 6 are left without a handler: replay skips them.
  handlers[RC_SetColor] = nullptr;
  handlers[RC_PushColor] = nullptr;
  // The list has to exist before Replay, because __Record appends to it. It is detached again
  // afterwards and its reference moves into the result through N.
  m_handled = PyList_New(0);
  Replay(handlers);
  PyObject* result = m_handled;
  m_handled = nullptr;
  return Py_BuildValue("(Nn)", result, static_cast<Py_ssize_t>(CRenderTestAccess::ReplayPos(this)));
}

void ProbeRender::InjectFront(PyObject* words) {
  // The front is about to be rewritten, so the render thread must not be composing from it.
  Pause();
  std::vector<RenderWord>& front = CRenderTestAccess::Front(this);
  front.clear();
  // A value that is not a sequence gives -1 here: the loop does not run and the front stays empty.
  Py_ssize_t n = PySequence_Size(words);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(words, i);
    // The mask variant wraps modulo 2^64 and does not raise on overflow, so -1 becomes a word with
    // all bits set. An item that cannot be fetched becomes 0.
    front.push_back(item ? PyLong_AsUnsignedLongLongMask(item) : 0);
    Py_XDECREF(item);
  }
  // Clears whatever the conversions raised, since the function returns nothing and a leftover
  // error would surface in some later Python call.
  PyErr_Clear();
}

PyObject* ProbeRender::FrontAnimTargets() {
  PyObject* list = PyList_New(0);
  for (const AnimTarget& target : CRenderTestAccess::FrontAnim(this)) {
    PyObject* entry = Py_BuildValue("(II)", target.word, target.sight);
    PyList_Append(list, entry);
    Py_DECREF(entry);
  }
  return list;
}

TestResource* NewTestResource(ProbeRender* render, unsigned long size, bool gpuCopy, bool rebuildable) {
  return new TestResource(render->GetRenderer(), size, gpuCopy, rebuildable);
}

TestTexture* NewTestTexture(ProbeRender* render, int width, int height, const wchar_t* name, bool animated,
                            bool gpuCopy) {
  IInterpolator* interpolator = animated ? CreateNullInterpolator() : nullptr;
  TestTexture* texture =
      new TestTexture(render, static_cast<unsigned>(width), static_cast<unsigned>(height), name, interpolator, gpuCopy);
  // The texture keeps a reference of its own, so the one from creation is given back and the
  // texture is left as the holder.
  if (interpolator) interpolator->Release();
  return texture;
}

CEffect* NewTestEffect(ProbeRender* render) { return new TestEffect(render->GetRenderer()); }

CMesh* NewTestMesh(ProbeRender* render) { return new TestMesh(render); }

CQuaternionTargetTransform* NewTargetTransform(ProbeRender* render, bool animated) {
  return new TestTargetTransform(render->GetRenderer(), animated);
}

CQuaternionVelocityTransform* NewVelocityTransform(ProbeRender* render, bool animated) {
  return new TestVelocityTransform(render->GetRenderer(), animated);
}

CVRTransform* NewVRTransform(ProbeRender* render, bool animated) {
  return new TestVRTransform(render->GetRenderer(), animated);
}

long ResourceRelease(IHWResource* resource) { return resource->Release(); }
long ResourceAddRef(IHWResource* resource) { return resource->AddRef(); }
long RefCount(IHWResource* resource) { return resource->GetRefCount(); }
long UseCount(IHWResource* resource) { return resource->GetUseCount(); }
long PaintNumberOf(IHWResource* resource) { return resource->GetPaintNumber(); }
long ResourceId(IHWResource* resource) {
  // The texture type is tried first, then the plain resource; 0 means that the resource is neither
  // of the test types.
  if (auto* texture = dynamic_cast<TestTexture*>(resource)) return texture->Id();
  if (auto* test = dynamic_cast<TestResource*>(resource)) return test->Id();
  return 0;
}
long Withdrawals(TestResource* resource) { return resource->Withdrawals(); }
// Asked by id and not by pointer, so the question can still be put after the resource has been
// destroyed.
unsigned long DestroyedOn(long id) { return TestResource::DestroyedOn(static_cast<int>(id)); }
long LiveTestResources() { return TestResource::Live(); }

long InterpolatorRefs(TestTexture* texture) {
  IInterpolator* interpolator = texture->GetInterpolator();
  if (!interpolator) return 0;
  // AddRef is used for the count it returns, and Release undoes it at once. With the texture as
  // sole holder AddRef gives 2, and 2 - 1 = 1 is reported; 0 means there is no interpolator.
  long count = interpolator->AddRef();
  interpolator->Release();
  return count - 1;
}

PyObject* SpyResources(const char* keywords) { return IHWResource::SpyResources(keywords); }
PyObject* SpyMemory(const char* keywords) { return IHWResource::SpyMemory(keywords); }

long AddressOf(IHWResource* resource) {
  // Keeps the low 32 bits and reads them as signed, so an address ending in 0x90000000 comes out
  // as -1879048192. Use MixinAddress and its relatives where the full address matters.
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(resource)));
}

long long MixinAddress(IInterpolatorTransform* mixin) { return static_cast<long long>(reinterpret_cast<uintptr_t>(mixin)); }

// Goes from the mixin base back to the whole transform, then to its IHWResource base. Each
// static_cast shifts the pointer by the mixin's offset in that class and checks nothing at run
// time, so kind must name the object's real type. Any other kind gives 0.
long long TransformOfMixin(IInterpolatorTransform* mixin, int kind) {
  IHWResource* owner = nullptr;
  if (kind == 0) owner = static_cast<CVRTransform*>(mixin);
  if (kind == 1) owner = static_cast<CQuaternionTargetTransform*>(mixin);
  if (kind == 2) owner = static_cast<CQuaternionVelocityTransform*>(mixin);
  return static_cast<long long>(reinterpret_cast<uintptr_t>(owner));
}

long long TextureMixinAddress(IInterpolatorTexture* mixin) {
  return static_cast<long long>(reinterpret_cast<uintptr_t>(mixin));
}

long long CallbackTextureOfMixin(IInterpolatorTexture* mixin) {
  // The same step back from mixin to owner, here with CCallbackTexture as the one possible owner.
  return static_cast<long long>(reinterpret_cast<uintptr_t>(static_cast<CCallbackTexture*>(mixin)));
}

// A static call on the backend class, unlike ProbeRender::HoldDeviceStates, so it can be made
// before a backend exists.
void HoldNextDeviceStates(bool hold) { TestBackend::HoldNext(hold); }

long BackendsMade() { return TestBackend::Made(); }

namespace {

PyObject* TargetList(const AnimTargetList& targets) {
  PyObject* list = PyList_New(0);
  for (const AnimTarget& target : targets) {
    PyObject* entry = Py_BuildValue("(II)", target.word, target.sight);
    PyList_Append(list, entry);
    Py_DECREF(entry);
  }
  return list;
}

// Runs when the capsule is destroyed and gives back the one reference that NewInterpolator put
// into it.
void ReleaseInterpolatorCapsule(PyObject* capsule) {
  auto* interpolator = static_cast<IInterpolator*>(PyCapsule_GetPointer(capsule, "IInterpolator"));
  if (interpolator) interpolator->Release();
}

}  // namespace

PyObject* ProbeRender::BackAnimTargets() { return TargetList(CRenderTestAccess::BackAnim(this)); }

PyObject* ProbeRender::TargetManagers() {
  PyObject* list = PyList_New(0);
  for (const AnimTarget& target : CRenderTestAccess::BackAnim(this)) {
    IInterpolatorManager* manager = target.interpolator->GetManager();
    // Managers are told apart by address, so this relies on both getters returning the same object
    // on each call.
    const char* name = manager == GetDefaultManager() ? "default"
                       : manager == GetDrawWaitManager() ? "drawwait"
                                                        : "other";
    PyObject* entry = PyUnicode_FromString(name);
    PyList_Append(list, entry);
    Py_DECREF(entry);
  }
  return list;
}

PyObject* ProbeRender::RecordedDirty() {
  // An empty region answers None, which keeps it distinct from a real box with zero coordinates.
  if (GetRecordedDirty().IsEmpty()) Py_RETURN_NONE;
  tagRECT box;
  GetRecordedDirty().GetBox(&box);
  return Py_BuildValue("(LLLL)", static_cast<long long>(box.left), static_cast<long long>(box.top),
                       static_cast<long long>(box.right), static_cast<long long>(box.bottom));
}

PyObject* NewInterpolator(int kind) {
  IInterpolator* interpolator;
  if (kind == 1) {
    // Kind 1 is a ramp with two keys, 0 at time 0 and 100 at time 1; Ready follows once both are
    // added. Any other kind gives a null interpolator, whose value the test sets itself.
    auto* linear = new LinearInterpolator(false, 1.0f, true, false);
    linear->AddValues(0.0f, 0.0f);
    linear->AddValues(1.0f, 100.0f);
    linear->Ready();
    interpolator = linear;
  } else {
    interpolator = CreateNullInterpolator();
  }
  // The pointer is stored as IInterpolator*, the type it is cast back to everywhere else. Storing
  // the LinearInterpolator* directly could give a different address after the trip through void*.
  return PyCapsule_New(interpolator, "IInterpolator", ReleaseInterpolatorCapsule);
}

bool SetInterpolatorValue(PyObject* capsule, float value) {
  if (!PyCapsule_IsValid(capsule, "IInterpolator")) return false;
  // Just the null interpolator takes a value from outside; for a linear one the cast gives null
  // and the answer is false.
  auto* null = dynamic_cast<NullInterpolator*>(static_cast<IInterpolator*>(PyCapsule_GetPointer(capsule, "IInterpolator")));
  if (null) null->SetValue(value);
  return null != nullptr;
}

long InterpolatorRefCount(PyObject* capsule) {
  if (!PyCapsule_IsValid(capsule, "IInterpolator")) return -1;
  auto* interpolator = static_cast<IInterpolator*>(PyCapsule_GetPointer(capsule, "IInterpolator"));
  interpolator->AddRef();
  // Release returns the count after the extra reference is gone, so nothing is subtracted here,
  // unlike in InterpolatorRefs. The capsule's own reference is included.
  return static_cast<long>(interpolator->Release());
}

quat ProbeQuat(float x, float y, float z, float w) { return quat(x, y, z, w); }

_PLAYBACK_STATE PlaybackState(int state) { return state; }

int GatedSource::release() {
  // The count is kept in a local because m_refs no longer exists after the delete.
  const int count = --m_refs;
  if (count == 0) delete this;
  return count;
}

// Holds its caller inside the call until Open() or for at most 20 seconds, so a test can act while
// another thread is stuck here. A timeout is remembered in m_openedInTime, but the call still
// answers, so a test that forgets the gate ends instead of hanging.
bool GatedSource::getMediaType(zorvik::_VIDEO_MEDIATYPE* type) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_entered = true;
  m_cond.notify_all();
  // The wait lets go of m_lock while it sleeps; without that neither WaitEntered nor Open could
  // get in. If the gate is already open it returns at once.
  m_openedInTime = m_cond.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
  *type = {4, 2, 25.0f, 4};
  return true;
}

bool GatedSource::WaitEntered(double seconds) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The flag is tested first, so this succeeds immediately when the call was entered before the
  // test began to wait.
  return m_cond.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_entered; });
}

void GatedSource::Open() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_open = true;
  // Wakes all waiters, because WaitEntered sleeps on the same condition variable and a single
  // wake-up could go to the wrong one.
  m_cond.notify_all();
}

GatedSource* NewGatedSource() { return new GatedSource; }

// Like the helpers below, accepts a null source and answers 0 or false for it, so a test can clean
// up without checking first.
int ReleaseGatedSource(GatedSource* source) { return source ? source->release() : 0; }

bool WaitEntered(GatedSource* source, double seconds) { return source && source->WaitEntered(seconds); }

void OpenGate(GatedSource* source) {
  if (source) source->Open();
}

bool OpenedInTime(GatedSource* source) { return source && source->OpenedInTime(); }

int SourceRefs(GatedSource* source) { return source ? source->Refs() : 0; }
