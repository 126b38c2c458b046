#include "zorvik/foundation/image_context.h"

CIContext* g_pCIContext = nullptr;
zorvik::GLContext* g_pGLContext = nullptr;
bool g_bContextInitWithLayer = false;
std::recursive_mutex g_csCIContext;

namespace {
// How deep the calling thread holds g_csCIContext.
thread_local int t_LockDepth = 0;
}  // namespace

CIContext* GetGlobalCIContext() {
  std::lock_guard<std::recursive_mutex> lock(g_csCIContext);
  if (g_pCIContext) {
    if (g_pGLContext) g_pGLContext->MakeCurrent();
    return g_pCIContext;
  }
  zorvik::GLContext* gl = zorvik::GLContext::Create();
  if (gl == nullptr) return nullptr;
  g_pGLContext = gl;
  g_pCIContext = new CIContext{gl};
  gl->MakeCurrent();
  g_bContextInitWithLayer = false;
  return g_pCIContext;
}

int SetGlobalCIContext(zorvik::GLContext* gl, CIContext* ci) {
  std::lock_guard<std::recursive_mutex> lock(g_csCIContext);
  if (g_pGLContext && g_pGLContext != gl) delete g_pGLContext;
  if (g_pCIContext && g_pCIContext != ci) delete g_pCIContext;
  g_pGLContext = gl;
  g_pCIContext = ci;
  g_bContextInitWithLayer = true;
  return 0;
}

bool CheckCIContextInitWithLayer() {
  std::lock_guard<std::recursive_mutex> lock(g_csCIContext);
  return g_bContextInitWithLayer;
}

void LockCIContextCS() {
  g_csCIContext.lock();
  ++t_LockDepth;
}

void UnlockCIContextCS() {
  if (t_LockDepth > 0 && --t_LockDepth == 0 && g_pGLContext) g_pGLContext->ClearCurrent();
  g_csCIContext.unlock();
}
