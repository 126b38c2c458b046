// The kernel's one shared image context, on its own GL context, used under
// one recursive lock. The GL context is current only on the thread holding
// the lock: GetGlobalCIContext makes it current, the last UnlockCIContextCS
// of that thread releases it.
#ifndef ZORVIK_FOUNDATION_IMAGE_CONTEXT_H_
#define ZORVIK_FOUNDATION_IMAGE_CONTEXT_H_

#include <mutex>

#include "zorvik/foundation/platform/gl_context_egl.h"

// Image work that needs the GPU draws through gl.
struct CIContext {
  zorvik::GLContext* gl;
};

extern CIContext* g_pCIContext;
extern zorvik::GLContext* g_pGLContext;
extern bool g_bContextInitWithLayer;
extern std::recursive_mutex g_csCIContext;

// Creates the context on first use; null when no GL context can be made.
CIContext* GetGlobalCIContext();
// Takes over gl and ci (made by the caller, ci drawing on gl), freeing the
// ones held before.
int SetGlobalCIContext(zorvik::GLContext* gl, CIContext* ci);
bool CheckCIContextInitWithLayer();
void LockCIContextCS();
void UnlockCIContextCS();

#endif  // ZORVIK_FOUNDATION_IMAGE_CONTEXT_H_
