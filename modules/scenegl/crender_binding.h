// The renderer entries whose Python form is more than one call of the
// renderer: a changed result, a safety check or an unpacked argument.
#ifndef MODULES_SCENEGL_CRENDER_BINDING_H_
#define MODULES_SCENEGL_CRENDER_BINDING_H_

#include <optional>
#include <utility>

#include "modules/common/call_gate.h"

struct _object;
class CRender;
class CRenderTexture;
class CTexture;
class IInterpolator;
class KClock;

namespace scenegl_binding {

// One Python entry inside |render|, held until the entry returns; empty,
// with one line naming the entry, while the renderer is being deleted. A
// deletion asked for by Python code that an entry ran (an argument read) on
// this thread runs when the thread's outermost entry returns.
class RenderHold {
 public:
  RenderHold(CRender* render, CallGate::Hold hold) : m_render(render), m_hold(std::move(hold)) {}
  ~RenderHold();
  RenderHold(const RenderHold&) = delete;
  RenderHold& operator=(const RenderHold&) = delete;
  explicit operator bool() const { return static_cast<bool>(*m_hold); }

 private:
  CRender* const m_render;
  std::optional<CallGate::Hold> m_hold;
};
RenderHold RenderEntry(CRender* render, const char* entry);
// delete_CRender: at once, or once this thread's entries of it returned.
void DeleteRender(CRender* render);

// When the window module is loaded, a window it does not know is refused
// before the renderer reads anything through it.
bool Create(CRender* render, void* window, KClock* clock, int type, _object* options);
// Python's interpolator waits for the next operation, as the capsule form.
void SetAnim(CRender* render, IInterpolator* interpolator, int offset);
long long GetDeviceWindow(CRender* render);
float GetFPS(CRender* render);
// The committed frame, listed where requests are served so that no commit
// or animation update runs meanwhile.
_object* ListRenderCommands(CRender* render);
// The target's pixels as a "byte *" pointer object, None when the read
// fails. A flipped copy is owned by its pointer object, which frees it when
// dropped unless a drag and drop took it; without flip the target's own
// buffer is lent.
_object* GetRenderTextureData(CRender* render, CRenderTexture* target, bool flip = true);
void DrawVideoEx(CRender* render, CTexture* video, float e, _object* left, _object* top, _object* right,
                 _object* bottom);

}  // namespace scenegl_binding

#endif  // MODULES_SCENEGL_CRENDER_BINDING_H_
