// The shell as the sink of rendered frames: output copies each frame on the
// renderer's thread; the push thread copies it again on a shared context
// and hands it to the texture source.
#include <GL/gl.h>

#include <cstdint>

#include "modules/TarnShell/platform/shared_gl_context.h"
#include "modules/TarnShell/shell/gl_textures.h"
#include "modules/TarnShell/shell/tarn_shell.h"
#include "modules/common/debug_print.h"

using tarnshell::SharedGlContext;

namespace {

void* TexturePushThread(void* shell) {
  static_cast<TarnShell*>(shell)->TexturePushThreadFunc();
  return nullptr;
}

unsigned Low32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Runs on the renderer's thread, whose current context is what the shared one is made from; hence
// the creation here on the first frame rather than on the push thread. True is returned after the
// release too.
bool TarnShell::output(void*, void* texture) {
  std::lock_guard<std::mutex> lock(m_csTexture);
  if (m_bReleased) return true;
  if (!m_glCtxObjShared) {
    int error = 0;
    m_glCtxObjShared = SharedGlContext::CreateFromCurrent(&error);
    Log("[%s] >> CGLCreateContext: m_glCtxObjShared = 0x%08X (err = %d) \n", "output",
        Low32(m_glCtxObjShared ? m_glCtxObjShared->Handle() : nullptr), error);
  }
  if (tarnshell::updateTexture(static_cast<unsigned>(reinterpret_cast<uintptr_t>(texture)), &m_texRendered)) {
    // The push thread reads the copy on another context.
    glFlush();
  }
  tarnshell::SetEvent(&m_evFrame);
  return true;
}

void TarnShell::EnableTextureThread(bool enable) {
  Log("[%s] >> enable: %d \n", "EnableTextureThread", enable ? 1 : 0);
  m_bPushEnabled = enable;
  if (enable) {
    tarnshell::SetEvent(&m_evEnable);
  } else {
    tarnshell::ResetEvent(&m_evEnable);
  }
}

// The abort flag is set before both events, so the thread wakes from whichever wait it is in and
// finds it. Enabling is part of this because a disabled thread is parked on m_evEnable.
void TarnShell::AbortTexturePushThread(bool abort) {
  Log("[%s] >> abort: %d \n", "AbortTexturePushThread", abort ? 1 : 0);
  m_bPushAbort = abort;
  if (abort) {
    EnableTextureThread(true);
    tarnshell::SetEvent(&m_evFrame);
  }
}

void TarnShell::CreateTexturePushThread() {
  std::lock_guard<std::mutex> lock(m_csThread);
  if (m_bPushThread) return;
  // An earlier release left the flag set, and the new thread would end at once.
  m_bPushAbort = false;
  if (pthread_create(&m_hPushThread, nullptr, &TexturePushThread, this) == 0) {
    m_bPushThread = true;
  } else {
    Log("[%s] cannot create the push thread\n", "CreateTexturePushThread");
  }
}

// Callers must not hold m_csTexture or m_csPush: the thread may need either to finish its frame
// before it sees the abort, and the join waits for that. m_bPushThread is looked at again under
// m_csThread, as another release may have joined the thread already.
void TarnShell::ReleaseTexturePushThread() {
  if (!m_bPushThread) return;
  AbortTexturePushThread(true);
  std::lock_guard<std::mutex> lock(m_csThread);
  if (m_bPushThread) {
    pthread_join(m_hPushThread, nullptr);
    m_bPushThread = false;
  }
}

void TarnShell::StartPendingTextureSource(void* context) {
  if (!m_bTextureStartPending || !m_pKPlayer || !context) return;
  m_pKPlayer->SetD3D9Manager(context);
  // A failed start stays pending and is tried again with the next frame.
  m_bTextureStartPending = !m_pKPlayer->StartPlay(nullptr);
  Log("[%s] texture source started with the shared context: %d\n", "TexturePushThreadFunc",
      m_bTextureStartPending ? 0 : 1);
}

void TarnShell::TexturePushThreadFunc() {
  SharedGlContext* current = nullptr;
  while (!m_bPushAbort) {
    tarnshell::WaitForSingleObject(&m_evEnable);
    if (m_bPushAbort) break;
    tarnshell::WaitForSingleObject(&m_evFrame);
    if (m_bPushAbort) break;
    if (!m_bPushEnabled) continue;
    bool have = false;
    void* context = nullptr;
    unsigned pushed = 0;
    {
      // Held for the copy but not for the push, so output cannot overwrite m_texRendered meanwhile
      // and the renderer does not wait for the texture source.
      std::lock_guard<std::mutex> lock(m_csTexture);
      if (m_glCtxObjShared && m_texRendered) {
        have = true;
        // current is null at first and after a failed MakeCurrent, so the next frame tries again.
        if (current != m_glCtxObjShared || !current) {
          current = m_glCtxObjShared->MakeCurrent() ? m_glCtxObjShared : nullptr;
        }
        if (current) tarnshell::updateTexture(m_texRendered, &m_texPushed);
        context = m_glCtxObjShared->Handle();
        pushed = current ? m_texPushed : 0;
      }
    }
    if (!have) continue;
    std::lock_guard<std::mutex> push(m_csPush);
    StartPendingTextureSource(context);
    if (!m_bPushAbort && m_bPushEnabled && m_pKPlayer && pushed)
      m_pKPlayer->PushTexture(reinterpret_cast<void*>(static_cast<uintptr_t>(pushed)));
  }
  // Uses the context once more, so it may be deleted only after this thread has ended.
  if (current) current->ClearCurrent();
}

// Needs m_csTexture held. The textures are deleted with the shared context current, since their
// names mean nothing outside its share group, and before the context itself goes.
void TarnShell::DeleteTexturesLocked() {
  if (!m_glCtxObjShared) return;
  m_glCtxObjShared->RunCurrent(
      [](void* self) {
        auto* shell = static_cast<TarnShell*>(self);
        tarnshell::deleteTexture(&shell->m_texRendered);
        tarnshell::deleteTexture(&shell->m_texPushed);
      },
      this);
  delete m_glCtxObjShared;
  m_glCtxObjShared = nullptr;
}

void TarnShell::ReleaseTextures() {
  std::lock_guard<std::mutex> lock(m_csTexture);
  DeleteTexturesLocked();
}
