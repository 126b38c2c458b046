// Named hints, queries and device control: what Python asks of and sets on
// the renderer, on its own thread or through a request.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/platform/window_glue.h"

namespace {

// A null name matches nothing, so SetHint then answers false and GetHint answers None. Case is
// ignored: "fps" and "FPS" are the same hint.
bool Named(const char* name, const char* want) { return name && strcasecmp(name, want) == 0; }

// The tuple is flat and in the storage order of m.m; nothing is transposed on the way to Python.
PyObject* MatrixTuple(const Matrix44f& m) {
  const float* f = m.m;
  return Py_BuildValue("(ffffffffffffffff)", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                       f[11], f[12], f[13], f[14], f[15]);
}

}  // namespace

bool CRender::SetHint(const char* name, int value) {
  // For the switch hints any nonzero value, negative ones included, means on. "FPS" and "CPU Load"
  // use the number itself.
  const bool on = value != 0;
  if (Named(name, "Frame Control")) {
    m_bFrameControl = on;
  } else if (Named(name, "FPS")) {
    // A rate outside 1 to 99 leaves the previous one in force, yet the call still returns true
    // because the name was known.
    if (value >= 1 && value <= 99) m_nTargetFrameRate = static_cast<unsigned int>(value);
  } else if (Named(name, "CPU Bound")) {
    // Read by every render thread as it paces.
    __atomic_store_n(&g_Config.CPUBound, static_cast<int8_t>(on ? 1 : 0), __ATOMIC_RELAXED);
  } else if (Named(name, "CPU Load")) {
    // The value is a percentage kept as a fraction: 50 is stored as 0.5. Zero does not store 0 but
    // selects 0.15.
    m_fCPULoad = value == 0 ? 0.15f : static_cast<float>(value) / 100.0f;
  } else if (Named(name, "Anti Alias")) {
  } else if (Named(name, "Background Render")) {
    m_bBackgroundRender = on;
  } else if (Named(name, "Use Animation")) {
    m_bUseAnimation = on;
  } else if (Named(name, "Stereo UI")) {
    m_bStereo = on;
  } else if (Named(name, "Passive Frame Control")) {
    m_bPassiveFrameControl = on;
  } else if (Named(name, "Passive Clear Type")) {
    m_bPassiveClearType = on;
  } else if (Named(name, "AutoRecoverVRAM")) {
    __atomic_store_n(&g_Config.AutoRecoverVRAM, static_cast<int8_t>(on ? 1 : 0), __ATOMIC_RELAXED);
  } else {
    // False means only that the name is unknown; it says nothing about whether a value was taken.
    return false;
  }
  return true;
}

// Returns a new reference. Some answers are constants, and not every name that SetHint takes can
// be read back: "Background Render" and "Frame Control", for example, give None.
PyObject* CRender::GetHint(const char* name) {
  PyObject* value = nullptr;
  if (Named(name, "Use Dirty")) {
    value = Py_BuildValue("i", 1);
  } else if (Named(name, "CPU Load")) {
    value = Py_BuildValue("f", static_cast<double>(m_fCPULoad.load()));
  } else if (Named(name, "Anti Alias")) {
    value = Py_BuildValue("i", 1);
  } else if (Named(name, "FPS")) {
    value = Py_BuildValue("i", static_cast<int>(m_nTargetFrameRate.load()));
  } else if (Named(name, "CPU Bound")) {
    value = Py_BuildValue("i", __atomic_load_n(&g_Config.CPUBound, __ATOMIC_RELAXED) != 0 ? 1 : 0);
  } else if (Named(name, "VendorId")) {
    value = Py_BuildValue("I", static_cast<unsigned int>(g_Config.VendorId));
  } else if (Named(name, "DeviceId")) {
    value = Py_BuildValue("I", static_cast<unsigned int>(g_Config.DeviceId));
  } else if (Named(name, "Use Animation")) {
    value = Py_BuildValue("i", m_bUseAnimation ? 1 : 0);
  } else if (Named(name, "Stereo UI")) {
    value = Py_BuildValue("i", m_bStereo ? 1 : 0);
  } else if (Named(name, "Passive Clear Type")) {
    value = Py_BuildValue("i", m_bPassiveClearType ? 1 : 0);
  }
  if (value) return value;
  // A null value means an unknown name or a failed Py_BuildValue. The second leaves an exception
  // set, and returning None with one pending would be an error to the interpreter.
  PyErr_Clear();
  Py_RETURN_NONE;
}

void CRender::PushMaximumFrameLatency(long latency) {
  int64_t value = latency;
  // The request carries the address of a local variable, so this depends on CallWorker not
  // returning before the worker has read the value.
  CallWorker(RENDER_CMD_PUSH_FRAME_LATENCY, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&value)), 0);
}

void CRender::Pause(bool pause, bool empty) {
  // The empty argument counts only when pausing; a resume ignores it.
  CallWorker(pause ? (empty ? RENDER_CMD_PAUSE_EMPTY : RENDER_CMD_PAUSE) : RENDER_CMD_RUN, 0, 0);
}

bool CRender::IsRunning(bool direct) {
  // The direct form reads the flag on the calling thread without a request. The other form asks
  // the worker and so waits for its reply.
  if (direct) return m_bRenderRunning;
  // -1: there is no render thread to be running.
  const long reply = CallWorker(RENDER_CMD_IS_RUNNING, 0, 0);
  return reply != 0 && reply != -1;
}

void CRender::FrameUpdate() {
  if (!m_bPassiveMode) CallWorker(RENDER_CMD_FRAME_UPDATE, 0, 0);
}

PyObject* CRender::SpyRenderCommands() {
  const long reply = CallWorker(RENDER_CMD_LIST_COMMANDS, 0, 0);
  // The reply is an object pointer carried in a long, so both values that are not pointers are
  // sorted out before the cast. The pointer goes to Python without a new reference being taken, so
  // the reply must already own one.
  if (reply == -1 || reply == 0) Py_RETURN_NONE;
  return reinterpret_cast<PyObject*>(reply);
}

PyObject* CRender::GetProjMatrix(float fov, float aspect, float zNear, float zFar, bool flag) {
  // The angle is the full vertical field of view in radians, and h is half the height of the near
  // plane. With fov = pi/2, zNear = 1 and aspect = 1.5, h is 1 and w is 1.5, so the volume spans
  // -1.5 to 1.5 by -1 to 1.
  const float h = std::tan(fov / 2) * zNear;
  const float w = h * aspect;
  Matrix44f m;
  m.define_ProjectionMatrixOffCenter(-w, w, -h, h, zNear, zFar, flag);
  return MatrixTuple(m);
}

PyObject* CRender::GetViewMatrix(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                                 float uz) {
  Vector3f eye(ex, ey, ez), target(tx, ty, tz), up(ux, uy, uz);
  Matrix44f m;
  m.define_ViewMatrix(eye, target, up);
  return MatrixTuple(m);
}

PyObject* CRender::GetMaxTextureSize() {
  // Without a backend the caller still gets a usable pair of numbers rather than None.
  if (!m_pRender) return Py_BuildValue("ii", 2048, 2048);
  return Py_BuildValue("ii", static_cast<int>(m_pRender->MaxTextureWidth()),
                       static_cast<int>(m_pRender->MaxTextureHeight()));
}

PyObject* CRender::GetWindowBufferSize() {
  // The rectangle starts at zero so that a missing backend reports a size of (0, 0).
  tagRECT r{0, 0, 0, 0};
  if (m_pRender) m_pRender->DxGetWindowRect(&r);
  return Py_BuildValue("ii", static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
}

bool CRender::SupportTextureFormat(const char* name, unsigned long flags) {
  return m_pRender && m_pRender->SupportTextureFormat(TextureFormatFromName(name), flags);
}

// Packs up to four characters into one code, the first in the highest byte and missing ones as
// zero: "ABC" becomes 0x41424300. Names shorter than two characters, and null, give 0; characters
// after the fourth are ignored. Case is kept, so "abc" is a different code.
TexFormat CRender::TextureFormatFromName(const char* name) {
  // Read as unsigned so that a byte above 0x7F is not sign-extended over the higher bytes of the
  // code.
  const unsigned char* c = reinterpret_cast<const unsigned char*>(name ? name : "");
  const size_t n = std::strlen(reinterpret_cast<const char*>(c));
  uint32_t c0 = n > 0 ? c[0] : 0, c1 = n > 1 ? c[1] : 0;
  if (n < 2) return 0;
  TexFormat code = (c0 << 24) | (c1 << 16);
  if (n == 2) return code;
  code |= static_cast<uint32_t>(c[2]) << 8;
  if (n == 3) return code;
  return code | c[3];
}

bool CRender::ToggleFullScreen(bool full) {
  // Without a backend there is nothing to switch.
  if (!m_pRender) return false;
  // The renderer is paused before the mode is looked at, so every path from here has to deal with
  // the pause. When the mode already matches, RUN undoes it.
  CallWorker(RENDER_CMD_PAUSE, 0, 0);
  if (m_pRender->DxIsFullScreen() == full) {
    CallWorker(RENDER_CMD_RUN, 0, 0);
    return true;
  }
  m_pRender->DxSetFullScreen(full);
  return Restore();
}

// A backend that is not 3D has no device to bring back and counts as restored.
bool CRender::Restore() {
  if (!m_pRender) return false;
  if (!m_pRender->Is3D()) return true;
  // PauseDevice calls this with m_csDevice already held, so the lock must let the same thread
  // enter twice.
  KAutoLock lock(m_csDevice);
  CallWorker(RENDER_CMD_RESET_FAILURE, 0, 0);
  if (!m_pRender->DxGetRender() || m_bDevicePaused) return false;
  EmptyRenderCommand();
  CallWorker(RENDER_CMD_DELETE_DEVICE_OBJECTS, 0, 0);
  // The device is removed only on a reply of exactly 0. A reply of -1, which means there is no
  // render thread, leaves it in place.
  if (CallWorker(RENDER_CMD_CAN_RESTORE, 0, 0) == 0) m_pRender->RemoveDevice();
  return false;
}

bool CRender::PauseDevice(bool pause) {
  KAutoLock lock(m_csDevice);
  if (!m_pRender || !m_pRender->DxGetRender()) return false;
  if (pause) {
    // Set before the requests because NotifyMove reads the flag without the lock: once it is set,
    // a window move only wakes the thread and does not send RUN.
    m_bDevicePaused = true;
    CallWorker(RENDER_CMD_PAUSE_EMPTY, 0, 0);
    // Device objects go while the device still exists, after the renderer has been paused;
    // removing the device comes last.
    CallWorker(RENDER_CMD_DELETE_DEVICE_OBJECTS, 0, 0);
    m_pRender->RemoveDevice();
    return true;
  }
  // Must be cleared first, since Restore refuses to work while the device counts as paused.
  m_bDevicePaused = false;
  return Restore();
}

void CRender::NotifyMove() {
  // The move event is set in every case. RUN is sent only to a renderer that is idle for no
  // special reason; one stopped by a failure or paused on purpose is woken but not restarted.
  m_evMove.Set();
  if (m_bRenderRunning || m_bStoppedAfterFailure || m_bDevicePaused) {
    m_evWake.Set();
    return;
  }
  CallWorker(RENDER_CMD_RUN, 0, 0);
}

void CRender::NotifySizing(int width, int height) {
  if (!m_bBackBufferResizable || !m_pRender) return;
  // The pause keeps the render thread from drawing into the buffer while it is resized.
  CallWorker(RENDER_CMD_PAUSE, 0, 0);
  m_pRender->DxResizeBuffer(width, height);
  CallWorker(RENDER_CMD_RUN, 0, 0);
}

void CRender::GetScaleFactor(float* scaleX, float* scaleY) { scenegl::GetDisplayScaleFactor(m_hWnd, scaleX, scaleY); }

PyObject* CRender::GetBackbufferScaleFactor() {
  // Preset to 1 so that Python gets an unscaled answer if the lookup writes nothing.
  float x = 1.0f, y = 1.0f;
  GetScaleFactor(&x, &y);
  return Py_BuildValue("ff", static_cast<double>(x), static_cast<double>(y));
}

bool CRender::SupportClearType() { return m_pRender && m_pRender->GetClearTypeEffect(0) != nullptr; }

void* CRender::GetDeviceWindow() {
  // The window is given out only while a device exists and no failure has stopped the renderer.
  if (m_bStoppedAfterFailure || !m_pRender || !m_pRender->GetD3DDevice()) return nullptr;
  return m_pRender->DxGetDeviceWindow();
}

const char* CRender::GetRenderName() { return m_pRender ? m_pRender->GetName() : nullptr; }

void CRender::SetIsMoving(bool moving) {
  if (m_pRender) m_pRender->SetIsMoving(moving);
}

// The backend's operations of the same names; the caller sees to a backend.
long CRender::LockBackBuffer(void*& bits, int& pitch, int& width, int& height) {
  return m_pRender ? m_pRender->LockBackBuffer(bits, pitch, width, height) : E_FAIL;
}

long CRender::UnlockBackBuffer() { return m_pRender ? m_pRender->UnlockBackBuffer() : E_FAIL; }

unsigned long CRender::GetFreeMemory() { return m_pRender ? m_pRender->GetFreeMemory() : 0; }

bool CRender::Is3D() { return m_pRender && m_pRender->Is3D(); }

bool CRender::SupportAntiAliasLine() { return m_pRender && m_pRender->SupportAntiAliasLine(); }

void CRender::RefreshTextures() {
  if (m_pRender) m_pRender->RefreshTextures();
}

void* CRender::GetD3D() { return m_pRender ? m_pRender->GetD3D() : nullptr; }

void* CRender::GetD3DDevice() { return m_pRender ? m_pRender->GetD3DDevice() : nullptr; }

void* CRender::GetDDraw() { return m_pRender ? m_pRender->GetDDraw() : nullptr; }

void* CRender::GetPrimarySurface() { return m_pRender ? m_pRender->GetPrimarySurface() : nullptr; }

void CRender::TraceVRAM() { IHWResource::TraceResources(); }

void CRender::TraceTexture() { IHWResource::TraceResources2(); }

// The registry is static, so this report and the three calls around it cover the resources of
// every backend, not just this renderer's.
PyObject* CRender::SpyVRAM(const char* keywords) { return IHWResource::SpyMemory(keywords); }

PyObject* CRender::SpyTexture(const char* keywords) { return IHWResource::SpyResources(keywords); }
