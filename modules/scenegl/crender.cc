/*
 * Runs a renderer from creation to teardown and replays its recorded frames. Create reads the
 * Python options, builds a backend through the installed factory, starts the render thread and
 * sends it the set-up requests; Close undoes this. A frame is a row of words, each operation
 * number followed by its arguments, which Replay reads through the handler table. Words may hold
 * bare addresses, so the side lists keep references to what they point at.
 */
#include "modules/scenegl/crender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "modules/common/py_callback.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/texture.h"
#include "modules/scenegl/texture_atlas.h"
#include "vesk/interpolator/interpolator.h"
#include "vesk/interpolator/interpolator_base.h"
#include "vesk/interpolator/interpolator_manager.h"

namespace {

std::atomic<CRender::BackendFactory> g_backendFactory{nullptr};

constexpr long long kMaxBufferWords = 1LL << 26;

// Creation options: an absent key or a value of the wrong type keeps the
// default and leaves no Python error behind.
class Options {
 public:
  explicit Options(PyObject* options) : m_dict(options && PyDict_Check(options) ? options : nullptr) {}

  // True only for the True object itself.
  bool Flag(const char* key, bool fallback) const {
    // A present key overrides the fallback even when it is not a bool: the int 1 gives false where
    // the fallback is true.
    PyObject* value = Lookup(key);
    return value ? value == Py_True : fallback;
  }

  // The value of a Python int (bool counts as 0 or 1); wider values are cut
  // to the width the caller stores, as a C conversion does.
  bool Integer(const char* key, long long* out) const {
    PyObject* value = Lookup(key);
    if (!value || !PyLong_Check(value)) return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow > 0) {
      // Values from 2^63 to 2^64-1 keep their bits: 2^64-1 becomes -1 here and turns back into
      // 2^64-1 when the caller stores a uint64_t. From 2^64 on Python raises an error, which is
      // cleared, and the default stays.
      unsigned long long u = PyLong_AsUnsignedLongLong(value);
      if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
      }
      v = static_cast<long long>(u);
    } else if (overflow < 0 || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    *out = v;
    return true;
  }

  template <typename T>
  T Int(const char* key, T fallback) const {
    long long v;
    return Integer(key, &v) ? static_cast<T>(v) : fallback;
  }

 private:
  PyObject* Lookup(const char* key) const {
    if (!m_dict) return nullptr;
    PyObject* value = PyDict_GetItemString(m_dict, key);
    PyErr_Clear();
    return value;
  }

  PyObject* m_dict;
};

// A configuration switch: 2 leaves the option, any other value decides.
bool Override(uint64_t setting, bool option) { return setting == 2 ? option : setting != 0; }

}  // namespace

CRender::CRender()
    : m_pFrontAnim(new AnimTargetList),
      m_pBackAnim(new AnimTargetList),
      m_pFrontRes(new HWResourceList),
      m_pBackRes(new HWResourceList),
      m_pFrontMsg(new RenderMessageList),
      m_pBackMsg(new RenderMessageList),
      m_pDefaultManager(InterpolatorBase::GetDefaultManager()),
      m_pDrawWaitManager(new InterpolatorManager) {
  // SetViewport3D writes to the top entry, so both stacks start with one. The four ones are what
  // it computes for a viewport that is not clipped.
  m_stkViewport.push_back(VESKVIEWPORT{0, 0, 0, 0, 0, 0});
  m_stkFrustum.push_back(Vector4f(1, 1, 1, 1));
  m_pDefaultManager->AddRenderEvent(&m_evWake);
  m_pAnimObjName = PyUnicode_InternFromString("animObj");
  PyErr_Clear();
}

CRender::~CRender() {
  // An entry on another thread (a Create putting the backend and thread
  // back up, a request) finishes before anything of it goes; later ones
  // are refused for good. Ending gives the interpreter lock up while it
  // waits.
  m_pEntryGate->End();
  Close();
  IHWResource::OrphanMadeBy(this);
  ReleaseScratchTargets();
  // Targets Python registered for an operation that never came.
  for (const PendingAnim& pending : m_vPendingAnim) pending.interpolator->Release();
  m_vPendingAnim.clear();
  // The manager was given the address of a member, so it must forget it before this object goes.
  m_pDefaultManager->RemoveRenderEvent(&m_evWake);
  // The lists hold counted references behind raw pointers, so deleting them without emptying them
  // would leak those references.
  EmptyFrontCoommand();
  EmptyBackCoommand();
  delete m_pFrontAnim;
  delete m_pBackAnim;
  delete m_pFrontRes;
  delete m_pBackRes;
  delete m_pFrontMsg;
  delete m_pBackMsg;
  delete static_cast<InterpolatorManager*>(m_pDrawWaitManager);
  Py_XDECREF(m_pAnimObjName);
}

void CRender::SetBackendFactory(BackendFactory factory) { g_backendFactory.store(factory); }

// Packed textures and device objects are dropped while the backend they belong to still exists.
// With no backend this does nothing, so a failed Create and a later Close can both call it.
void CRender::DestroyBackend() {
  if (m_pRender) CAutoPackTexture32::DeletePackedTexture(m_pRender);
  // Resources still made on it outlive it (a thread that never ran left
  // them listed).
  if (m_pRender) IHWResource::OnDeleteDeviceObjects(m_pRender);
  delete m_pRender;
  m_pRender = nullptr;
}

bool CRender::Create(void* window, KClock* clock, int type, PyObject* options) {
  // The options are read before the interpreter lock is given up, since looking into the dict
  // needs it.
  Options opts(options);
  const bool fullBuffer = opts.Flag("fullBuffer", true);
  const bool zBuffer = opts.Flag("zBuffer", false);
  bool vsync = opts.Flag("vsync", true);
  bool frameControl = opts.Flag("framecontrol", false);
  const long long deviceClipOption = opts.Int<long long>("deviceClip", 2);
  const bool nearMonitor = opts.Flag("nearMonitor", false);
  const uint64_t minVRAM = opts.Int<uint64_t>("minVRAM", 0);
  const unsigned long multiSampleType = opts.Int<unsigned long>("multiSampleType", 0);
  const unsigned long multiSampleQuality = opts.Int<unsigned long>("multiSampleQuality", 0);
  const unsigned int depthBits = opts.Int<unsigned int>("depthBits", 15);
  const unsigned int stencilBits = opts.Int<unsigned int>("stencilBits", 0);
  const unsigned long presentFlag = opts.Int<unsigned long>("presentFlag", 0xFFFFFFFFul);
  bool clearType = opts.Flag("cleartype", true);
  const int waitTimeout = opts.Int<int>("waitTimeout", 5000);
  const bool enumerate = opts.Flag("enumerate", true);
  const bool passive = opts.Flag("passive", false);
  const bool initDeviceObj = opts.Flag("initDeviceObj", true);
  const bool passiveZBuffer = opts.Flag("passiveZBuffer", false);
  const bool antiAliasLine = opts.Flag("antiAliasLine", false);
  const bool useDXGI = opts.Flag("useDXGI", true);
  long long bufsize = static_cast<long long>(m_nBufferSize);
  long long requested;
  // Outside 1 to 2^26 words the reservation would abort: keep the capacity.
  if (opts.Integer("bufsize", &requested) && requested >= 1 && requested <= kMaxBufferWords) bufsize = requested;
  const bool flipex = opts.Flag("flipex", false);
  const bool overlay = opts.Flag("overlay", false);

  PyAutoUnlock unlock;
  // A running thread must not see its backend replaced underneath it.
  if (ThreadExists() || m_pRender) Close();
  // The resources made from here on reach the new backend; those of the
  // old one are orphans.
  m_pCallGate->Reopen();

  m_nBufferSize = static_cast<size_t>(bufsize);
  EmptyRenderCommand();
  m_vFront.reserve(m_nBufferSize);
  m_vBack.reserve(m_nBufferSize);

  // The earlier backend is closed and the commands are emptied by now, so an unsupported type
  // leaves the renderer without a backend.
  if (type != GLX_RENDER) return false;
  BackendFactory factory = g_backendFactory.load();
  m_pRender = factory ? factory() : nullptr;
  if (!m_pRender) return false;

  frameControl = Override(g_Config.FrameControl, frameControl);
  vsync = Override(static_cast<uint64_t>(static_cast<int64_t>(g_Config.Vsync)), vsync);
  clearType = Override(g_Config.ClearType, clearType);
  const bool deviceClip = deviceClipOption == 2 ? !g_Config.SupportMultiMonitor() : deviceClipOption != 0;
  m_bFrameControl = frameControl;
  m_bClearType = clearType;
  m_bInitDeviceObj = initDeviceObj;
  if (clock) IRender::SetClock(clock);

  if (!m_pRender->Create(window, fullBuffer, zBuffer, vsync, deviceClip, nearMonitor, multiSampleType,
                         multiSampleQuality, depthBits, stencilBits, presentFlag, waitTimeout, enumerate, passive,
                         passiveZBuffer, antiAliasLine, useDXGI, flipex, overlay)) {
    DestroyBackend();
    return false;
  }
  m_bBackBufferResizable = !m_pRender->DxIsFullscreenBackbuffer();
  // Bytes to MiB, rounded down: 536870912 gives 512, which on a 3D backend passes a minVRAM of 512
  // and fails one of 513.
  const uint64_t freeMiB = static_cast<uint64_t>(m_pRender->GetFreeMemory()) >> 20;
  m_nRefreshRate = passive ? 60 : m_pRender->GetRefreshRate();
  m_hWnd = window;
  // A configured FPS wins; otherwise a 3D backend aims at the refresh rate, taken as 60 in passive
  // mode, and others at 30.
  if (g_Config.FPS != 0) {
    m_nTargetFrameRate = static_cast<unsigned int>(g_Config.FPS);
  } else {
    m_nTargetFrameRate = m_pRender->Is3D() ? m_nRefreshRate : 30;
  }
  m_bPassive = passive;
  if (m_pRender->Is3D() && freeMiB < minVRAM) {
    DestroyBackend();
    return false;
  }

  // The thread starts only once the backend has passed its checks, so the failures above have no
  // thread to stop.
  if (!KThreadEx::Create()) {
    DestroyBackend();
    return false;
  }
  if (!passive && initDeviceObj) CallWorker(RENDER_CMD_INIT_DEVICE_OBJECTS, 0, 0);
  CallWorker(RENDER_CMD_INIT_DEVICE_STATES, 0, 0);
  m_bDevicePaused = false;
  return true;
}

CRender* CRender::Close() {
  // Calls already inside this renderer's resources finish against it; later
  // ones find it gone, before the thread and backend go.
  m_pCallGate->Latch();
  m_bDevicePaused = true;
  // Sent directly, because CallWorker enters the gate that was latched above and could be refused.
  SendRequest(RENDER_CMD_QUIT, 0, 0);
  {
    PyAutoUnlock unlock;
    KThreadEx::Close();
  }
  DestroyBackend();
  return this;
}

long CRender::CallWorker(int code, uint64_t first, uint64_t second) {
  // Once Close has begun, a request could reach the mailbox after the quit
  // request, with no thread left to answer it.
  CallGate::Hold hold = CallGate::Enter(m_pCallGate);
  if (!hold) return -1;
  // The hold stays until the reply is back, so a Close that waits for the calls inside also waits
  // for this one.
  return SendRequest(code, first, second);
}

long CRender::SendRequest(int code, uint64_t first, uint64_t second) {
  PyAutoUnlock unlock;
  // Lives on this stack and travels as an address, which works because the call below returns only
  // with the reply.
  RenderRequest request{code, first, second};
  // Raised before the wake event is set, so a render thread that wakes up already sees a caller
  // waiting.
  ++m_nCallersWaiting;
  m_evWake.Set();
  unsigned long reply = KThreadEx::CallWorker(reinterpret_cast<unsigned long>(&request));
  // The wake event is left for the render thread to consume: resetting it
  // here would erase the wake-up of a caller still waiting for the mailbox.
  --m_nCallersWaiting;
  return static_cast<long>(reply);
}

RenderWord CRender::GetDWord() {
  // Past the end reads as 0, which ends the frame.
  RenderWord word = m_nReplayPos < m_vFront.size() ? m_vFront[m_nReplayPos] : 0;
  // Moves on even past the end, so an operation cut short leaves the position beyond the buffer
  // and Replay's loop stops.
  ++m_nReplayPos;
  return word;
}

int CRender::GetInt() { return static_cast<int32_t>(static_cast<uint32_t>(GetDWord())); }

float CRender::GetFloat() { return FloatFromWord(GetDWord()); }

void* CRender::GetDWordPtr() { return reinterpret_cast<void*>(static_cast<uintptr_t>(GetDWord())); }

namespace {

void EmptySideLists(AnimTargetList* anims, HWResourceList* resources, RenderMessageList* messages) {
  for (const AnimTarget& target : *anims) target.interpolator->Release();
  anims->clear();
  for (IHWResource* resource : *resources) resource->ReleaseUse();
  resources->clear();
  // Pooled texts stay for the renderer's lifetime.
  messages->clear();
}

}  // namespace

void CRender::EmptyFrontCoommand() { EmptySideLists(m_pFrontAnim, m_pFrontRes, m_pFrontMsg); }

void CRender::EmptyBackCoommand() { EmptySideLists(m_pBackAnim, m_pBackRes, m_pBackMsg); }

void CRender::EmptyRenderCommand() {
  // The words go before the lists, because they may hold addresses that the lists' references keep
  // alive. Clearing the vectors keeps their capacity.
  m_vFront.clear();
  m_vBack.clear();
  m_nWritePos = 0;
  m_nReplayPos = 0;
  EmptyFrontCoommand();
  EmptyBackCoommand();
}

void CRender::CacheHWResource(IHWResource* resource) {
  if (!resource) return;
  // A resource recorded twice is listed twice with two uses, and emptying the list gives back
  // both.
  m_pBackRes->push_back(resource);
  resource->AddUse();
  resource->SetPaintNumber(m_nPaintNumber + 1);
}

const char* CRender::CacheMessage(const char* text) {
  if (!text) return nullptr;
  // The returned address points into the pool, so it stays valid after the caller's text is gone.
  const std::string* pooled = m_pool.Insert(text);
  m_pBackMsg->push_back(pooled);
  return pooled->c_str();
}

void CRender::AddAnimTarget(IInterpolator* interpolator, uint32_t word) {
  if (!interpolator) return;
  interpolator->AddRef();
  m_pBackAnim->push_back(AnimTarget{interpolator, m_stkSight.empty() ? 0u : m_stkSight.back(), word});
}

namespace {

// One listed operation: [k, name, args...]; false when Python refuses.
bool ListOperation(PyObject* list, PyObject* entry, const RenderWord* args, uint32_t op) {
  const RenderOpInfo& info = g_RenderOps[op];
  if (op == RC_SetTexture && args[0] != 0) {
    // The word holds an IHWResource address, so it is read back as that type first; the downcast
    // then adjusts it if the base is not at offset 0.
    CTexture* texture = static_cast<CTexture*>(reinterpret_cast<IHWResource*>(static_cast<uintptr_t>(args[0])));
    unsigned int width, height;
    texture->GetSize(width, height);
    PyObject* size = Py_BuildValue("(ii)", static_cast<int>(width), static_cast<int>(height));
    PyObject* name = PyUnicode_FromWideChar(texture->GetName(), -1);
    if (size) PyList_Append(entry, size);
    if (name) PyList_Append(entry, name);
    Py_XDECREF(size);
    Py_XDECREF(name);
  }
  for (int i = 0; i < info.count; ++i) {
    RenderWord word = args[i];
    PyObject* value;
    switch (info.args[i]) {
      case 'f':
        value = PyFloat_FromDouble(FloatFromWord(word));
        break;
      case 's': {
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(word));
        if (text) {
          value = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
        } else {
          Py_INCREF(Py_None);
          value = Py_None;
        }
        break;
      }
      case 'o':
        if (word) {
          IHWResource* object = reinterpret_cast<IHWResource*>(static_cast<uintptr_t>(word));
          value = Py_BuildValue("(si)", typeid(*object).name(), static_cast<int>(static_cast<uint32_t>(word)));
        } else {
          Py_INCREF(Py_None);
          value = Py_None;
        }
        break;
      default:
        value = PyLong_FromLong(static_cast<int32_t>(static_cast<uint32_t>(word)));
        break;
    }
    if (!value) {
      PyErr_Clear();
      Py_INCREF(Py_None);
      value = Py_None;
    }
    PyList_Append(entry, value);
    Py_DECREF(value);
  }
  int rc = PyList_Append(list, entry);
  PyErr_Clear();
  return rc == 0;
}

// Walks a buffer operation by operation up to its terminator; stops at an
// operation number outside the table or one whose arguments run past the
// end.
template <typename Visit>
void WalkCommands(const std::vector<RenderWord>& words, Visit visit) {
  // Jumps are not followed: a jump is visited like other operations and the walk goes on right
  // behind it.
  size_t k = 0;
  while (k < words.size() && words[k] != 0) {
    uint32_t op = static_cast<uint32_t>(words[k]);
    if (op < 1 || op > kRenderOpCount) return;
    size_t count = static_cast<size_t>(g_RenderOps[op].count);
    // An operation at 4 with 3 arguments needs 8 words; with 7 the walk stops before it.
    if (k + 1 + count > words.size()) return;
    if (!visit(k, op, &words[k + 1])) return;
    k += 1 + count;
  }
}

}  // namespace

PyObject* CRender::ListRenderCommands() {
  PyAutoLock lock;
  PyObject* list = PyList_New(0);
  if (!list) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  WalkCommands(m_vFront, [list](size_t k, uint32_t op, const RenderWord* args) {
    PyObject* entry = Py_BuildValue("[is]", static_cast<int>(k), g_RenderOps[op].name);
    if (!entry) {
      PyErr_Clear();
      return false;
    }
    bool ok = ListOperation(list, entry, args, op);
    // The list has its own reference by now, or the append failed and this frees the entry. A
    // false result ends the walk and keeps the entries so far.
    Py_DECREF(entry);
    return ok;
  });
  return list;
}

void CRender::PrintRenderCommands() {
  WalkCommands(m_vFront, [](size_t, uint32_t, const RenderWord*) { return true; });
}

namespace {

void TraceDistinct(const HWResourceList& resources) {
  // CacheHWResource lists a resource once per recording, so repeats are skipped here to trace each
  // one once.
  std::vector<IHWResource*> seen;
  for (IHWResource* resource : resources) {
    bool known = false;
    for (IHWResource* s : seen) known = known || s == resource;
    if (known) continue;
    seen.push_back(resource);
    resource->Trace();
  }
}

}  // namespace

void CRender::TraceFrontHWCache() { TraceDistinct(*m_pFrontRes); }

void CRender::TraceBackHWCache() { TraceDistinct(*m_pBackRes); }

namespace {

struct HandlerTable {
  // Indexed by operation number, hence one more than the count; row 0 stays empty because 0 ends a
  // frame.
  CRender::OpHandler rows[kRenderOpCount + 1];
};

}  // namespace

// Each family of operations fills its own rows; an empty row skips the
// operation's arguments.
static HandlerTable MakeHandlerTable() {
  HandlerTable table{};
  table.rows[RC_Jump] = &CRender::__Jump;
  CRender::AddStateHandlers(table.rows);
  CRender::AddControlHandlers(table.rows);
  CRender::AddDrawingHandlers(table.rows);
  CRender::AddRenderTargetHandlers(table.rows);
  return table;
}

static const HandlerTable g_handlerTable = MakeHandlerTable();
const CRender::OpHandler* const CRender::s_opHandlers = g_handlerTable.rows;

void CRender::Replay(const OpHandler* handlers) {
  if (m_vFront.empty()) return;
  m_nReplayPos = 0;
  ResetReplayControl();
  while (m_nReplayPos < m_vFront.size()) {
    RenderWord word = m_vFront[m_nReplayPos];
    if (word == 0) break;
    uint32_t op = static_cast<uint32_t>(word);
    if (op < 1 || op > kRenderOpCount) {
      std::fprintf(stderr, "Render command %u at word %zu is not an operation; frame ends\n", op, m_nReplayPos);
      break;
    }
    ++m_nReplayPos;
    // Jumps aside, a handler must read exactly its own arguments through the Get methods, as the
    // loop takes the word that follows as the next operation.
    OpHandler handler = handlers[op];
    if (handler) {
      (this->*handler)();
    } else {
      // With the operation at 10 and 3 arguments, the position is 11 here and goes to 14.
      m_nReplayPos += static_cast<size_t>(g_RenderOps[op].count);
    }
  }
  m_nReplayPos = 0;
}

void CRender::__Jump() {
  int64_t offset = static_cast<int64_t>(GetDWord());
  // The offset counts from the word after the argument: for a jump at 10 the position is 12 once
  // the offset is read, so 5 leads to 17 and -12 back to the start. A target before the start
  // wraps to a huge position and ends the frame.
  m_nReplayPos = static_cast<size_t>(static_cast<int64_t>(m_nReplayPos) + offset);
}

long CRender::UsePassive(IUnknown* surface, bool force) {
  if (!m_pRender) return 0;
  if (!m_pRender->UsePassiveMode(surface) && !force) return 0;
  // The flags change before the device is taken apart, and device objects go before their device.
  // A null surface leaves both passive flags false.
  m_bRenderRunning = false;
  m_bStoppedAfterFailure = true;
  m_bPassiveMode = surface != nullptr;
  m_bPassiveSurface = surface != nullptr;
  m_bFailureReported = true;
  m_pRender->DeleteDeviceObjects();
  m_pRender->RemoveDevice();
  return 0;
}

void CRender::WaitUntil(double seconds) {
  double now = IRender::GetTime();
  // Cut to whole milliseconds, so 12.9 ms waits 12. The event may end the wait early, so the
  // caller cannot take the time as reached.
  if (seconds > now) m_evRequest.Wait(static_cast<unsigned long>((seconds - now) * 1000.0));
}

bool CRender::RequestVRAM(unsigned long bytes, unsigned int level) {
  return m_pRender && IHWResource::RequestVRAM(bytes, m_pRender, level);
}

void CRender::SetDirtyRect(int left, int top, int right, int bottom) {
  m_rcDirty = tagRECT{left, top, right, bottom};
}

void CRender::SetViewport3D(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  unsigned long bw = 0, bh = 0;
  if (m_pRender) m_pRender->DxGetBufferSize(bw, bh);
  VESKVIEWPORT& vp = m_stkViewport.back();
  vp.left = x;
  vp.top = y;
  // Cut at the buffer's edge: in a buffer 1920 wide, x 1800 and width 400 leave 120.
  vp.width = std::min<unsigned long>(width, bw - x);
  vp.height = std::min<unsigned long>(height, bh - y);
  vp.minZ = 0;
  vp.maxZ = 1;
  // The extents are measured from the centre of the requested area, not the clipped one, so
  // clipping crops the picture instead of squeezing it. In the example above the centre is 2000
  // and half the width 200: left is 200 / 200 = 1 and right is (1920 - 2000) / 200 = -0.4.
  const float hw = width * 0.5f, hh = height * 0.5f;
  const float cx = x + hw, cy = y + hh;
  const float x0 = static_cast<float>(vp.left), y0 = static_cast<float>(vp.top);
  const float w0 = static_cast<float>(vp.width), h0 = static_cast<float>(vp.height);
  m_stkFrustum.back() = Vector4f((cx - x0) / hw, (x0 + w0 - cx) / hw, (y0 + h0 - cy) / hh, (cy - y0) / hh);
  if (m_pRender) m_pRender->SetViewport(&vp);
}

bool CRender::_SetTexture(int slot, CTexture* texture) {
  if (slot >= 0 && slot < 8) {
    // Slot 0 remembers its texture and the result: setting the same one again skips Apply and
    // repeats the answer, a failure included. Slots 1 to 7 are recorded but applied each time, and
    // numbers outside 0 to 7 are applied without being recorded.
    if (slot == 0 && texture == m_pTextures[0]) return m_bSlot0Ready;
    m_pTextures[slot] = texture;
  }
  bool ok = true;
  if (texture) {
    ok = texture->Apply(slot);
  } else if (m_pRender) {
    m_pRender->ApplyTexture(slot, nullptr);
  }
  if (slot == 0) m_bSlot0Ready = ok;
  return ok;
}
