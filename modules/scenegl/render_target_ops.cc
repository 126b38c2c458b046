// Replay of the operations that redirect drawing into textures: scratch
// targets of the renderer, render-target textures of the recording side, the
// eyes of stereo and VR textures; the head-pose transforms; requests 28 and
// 29 of the render thread.
#include <cmath>

#include "modules/common/py_compat.h"

#include "modules/scenegl/crender.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/transforms.h"

namespace {

constexpr float kTargetFov = 0.7853982f;  // pi / 4

// Expects channels on a 0 to 255 scale and drops the fraction, so 254.9 becomes 254. Going through
// int64_t makes out-of-range values wrap (256 gives 0, -1 gives 255), where a direct cast from
// float to uint8_t would be undefined.
uint8_t ColourByte(float v) { return static_cast<uint8_t>(static_cast<int64_t>(v)); }

template <typename T>
T* ResourceAt(void* word) {
  // The recorded word is an IHWResource pointer, so it must be cast to that type first for the
  // downcast to adjust the address correctly. Null stays null, but the actual type is not checked:
  // the operation must have recorded a T.
  return static_cast<T*>(static_cast<IHWResource*>(word));
}

}  // namespace

void CRender::AddRenderTargetHandlers(OpHandler* t) {
  t[RC_BeginRenderToTexture] = &CRender::__BeginRenderToTexture;
  t[RC_EndRenderToTexture] = &CRender::__EndRenderToTexture;
  t[RC_BeginRenderToTextureEx] = &CRender::__BeginRenderToTextureEx;
  t[RC_EndRenderToTextureEx] = &CRender::__EndRenderToTextureEx;
  t[RC_BeginStereoRenderToTexture] = &CRender::__BeginStereoRenderToTexture;
  t[RC_EndStereoRenderToTexture] = &CRender::__EndStereoRenderToTexture;
  t[RC_BeginVRRender] = &CRender::__BeginVRRender;
  t[RC_EndVRRender] = &CRender::__EndVRRender;
  t[RC_PresentVRRender] = &CRender::__PresentVRRender;
  t[RC_TransformView] = &CRender::__TransformView;
  t[RC_TransformWorld] = &CRender::__TransformWorld;
  t[RC_TransformWorldByMatrix] = &CRender::__TransformWorldByMatrix;
  t[RC_EnableVRTransformPrediction] = &CRender::__EnableVRTransformPrediction;
  t[RC_DrawRenderToTexture] = &CRender::__DrawRenderToTexture;
}

void CRender::PushTargetSortList() {
  // A fresh list keeps objects deferred inside the target apart from those of the surrounding
  // picture.
  m_stkRenderObjects.emplace_back();
  m_bDepthSort = false;
}

void CRender::PopTargetSortList() {
  if (m_stkRenderObjects.size() > 1) m_stkRenderObjects.pop_back();
  // Sorting resumes only if the list now on top was inside a sorted section when the target was
  // opened.
  m_bDepthSort = m_stkRenderObjects.back().nesting > 0;
}

void CRender::ReleaseScratchTargets() {
  for (CRenderTexture*& target : m_vRenderTargets) {
    if (target) target->Release();
    target = nullptr;
  }
  // Slot 0 stays null because __BeginRenderToTexture raises the depth before indexing, so the
  // outermost target sits in slot 1.
  m_vRenderTargets.assign(1, nullptr);
  m_nRTDepth = 0;
}

void CRender::_SetVRViewport(float x, float y, float width, float height, float fov, const float (&t)[4],
                             float zNear, float zFar, bool flag) {
  _SetViewport(x, y, width, height);
  // Each tangent times zNear is the distance of one window edge from the view axis on the near
  // plane: a tangent of 1.2 with zNear 10 gives 12. Unequal tangents yield the lopsided frustum
  // that an eye of a headset needs.
  m_stkProj.Top().define_ProjectionMatrixOffCenter(-t[2] * zNear, t[3] * zNear, -t[1] * zNear, t[0] * zNear, zNear,
                                                   zFar, flag);
  if (m_pRender) m_pRender->SetProjTransform(&m_stkProj.Top());
  const float cx = width / 2, cy = height / 2;
  // At this distance a view of angle fov spans exactly height units, so one unit matches one
  // pixel. For a height of 1000 and a fov of 90 degrees, cy is 500, the tangent is 1 and the
  // distance 500.
  const float distance = cy / std::tan(fov / 2);
  _SetViewMatrix(static_cast<RENDER_VIEW>(0), 0, Vector3f(cx, cy, distance), Vector3f(cx, cy, 0),
                 Vector3f(0, flag ? 1.0f : -1.0f, 0), Vector3f(0, 0, 0), 0);
}

// The standard perspective of a target of the given size.
static void StandardTargetView(CRender* r, float width, float height) {
  // The angle is half of kTargetFov, so the near plane reaches 3.1 units above and below the axis
  // whatever the target size. That puts zNear at about 7.48 and the far plane at about 74,840.
  const float zNear = 3.1f / std::tan(0.39269908f);
  r->_Set3DViewport(0, 0, width, height, kTargetFov, zNear, zNear * 10000, false);
}

void CRender::__BeginRenderToTexture() {
  // Operands are read in recorded order and before any early return, because the next operation
  // starts where this one stops reading.
  const int width = GetInt(), height = GetInt();
  const float a = GetFloat(), r = GetFloat(), g = GetFloat(), b = GetFloat();
  m_bRenderedToTexture = true;
  ++m_nRTDepth;
  // Each nesting level has its own texture, so an inner pass cannot overwrite the outer one. The
  // depth is raised even if the target cannot be made, and __EndRenderToTexture lowers it in
  // either case.
  const size_t depth = static_cast<size_t>(m_nRTDepth);
  while (m_vRenderTargets.size() <= depth) m_vRenderTargets.push_back(new CRenderTexture(this));
  CRenderTexture* target = m_vRenderTargets[depth];
  unsigned int w = 0, h = 0;
  target->GetSize(w, h);
  // A target given up under memory pressure is made again at the same size.
  if (static_cast<int64_t>(w) != width || static_cast<int64_t>(h) != height || !target->GetTexture()) {
    if (width > 0 && height > 0) {
      target->__Create(static_cast<unsigned int>(width), static_cast<unsigned int>(height), TEX_FMT_ARGB);
    } else {
      target->FreeResource();
    }
  }
  if (!target->GetTexture() || !m_pRender) return;
  _PushAll();
  PushTargetSortList();
  m_pRender->BeginRenderTexture(target);
  target->begin();
  _IdentityAll();
  _SetRenderView(static_cast<RENDER_VIEW>(0), 0);
  StandardTargetView(this, static_cast<float>(width), static_cast<float>(height));
  const ARGB colour(ColourByte(a), ColourByte(r), ColourByte(g), ColourByte(b));
  m_pRender->ClearColor(0, nullptr, &colour);
}

void CRender::__EndRenderToTexture() {
  CRenderTexture* target = m_nRTDepth > 0 ? GetScratchTarget(static_cast<size_t>(m_nRTDepth)) : nullptr;
  // The same test as in __BeginRenderToTexture: if no texture was available there, nothing was
  // pushed, and popping here would remove the state of the surrounding picture.
  if (target && target->GetTexture() && m_pRender) {
    target->end();
    m_pRender->EndRenderTexture();
    PopTargetSortList();
    _PopAll();
  }
  // An unopened end leaves the depth at 0.
  if (m_nRTDepth > 0) --m_nRTDepth;
}

void CRender::__BeginRenderToTextureEx() {
  CRenderTexture* target = ResourceAt<CRenderTexture>(GetDWordPtr());
  const int skip = GetInt();
  if (!target) return;
  // An unchanged target keeps its picture, and replay jumps over the recorded content: with the
  // position at 100 after the operands and a skip of 40, it goes on at 140. The skip must also
  // pass the matching end operation, which would otherwise pop state that was never pushed.
  if (skip != 0 && !target->IsDirty()) {
    m_nReplayPos += static_cast<uint32_t>(skip);
    return;
  }
  if (skip == 0) m_bFrontRendersToTexture = true;
  // CRenderTexture::Create only notes the size and format, so the texture may first come into
  // being here.
  target->CheckRestoreResource();
  if (!target->GetTexture() || !m_pRender) return;
  target->begin();
  _PushAll();
  PushTargetSortList();
  m_pRender->BeginRenderTexture(target);
  _IdentityAll();
  _SetRenderView(static_cast<RENDER_VIEW>(0), 0);
  unsigned int w = 0, h = 0;
  target->GetSize(w, h);
  StandardTargetView(this, static_cast<float>(w), static_cast<float>(h));
  m_pRender->RestoreRenderTexture(target);
}

void CRender::__EndRenderToTextureEx() {
  CRenderTexture* target = ResourceAt<CRenderTexture>(GetDWordPtr());
  if (!target || !target->GetTexture() || !m_pRender) return;
  target->end();
  m_pRender->EndRenderTexture();
  PopTargetSortList();
  _PopAll();
  // Cleared only after a completed pass; the early return above leaves the flag set, so the
  // content is replayed next time.
  target->ClearDirty();
}

// Shared by the stereo and VR operations, which differ only in projection. With vr set, the
// resource must really be a CVRTexture, as the cast below is unchecked.
void CRender::BeginEye(bool vr) {
  CStereoRenderTexture* target = ResourceAt<CStereoRenderTexture>(GetDWordPtr());
  const RENDER_VIEW view = static_cast<RENDER_VIEW>(GetInt());
  if (!target) return;
  target->CheckRestoreResource();
  if (!target->GetTexture() || !m_pRender) return;
  _PushAll();
  PushTargetSortList();
  m_pRender->BeginStereoRenderTexture(target, view);
  _IdentityAll();
  _SetRenderView(view, target->getInterpupillaryDistance());
  unsigned int w = 0, h = 0;
  target->GetSize(w, h);
  if (!vr) {
    StandardTargetView(this, static_cast<float>(w), static_cast<float>(h));
    return;
  }
  auto* headset = static_cast<CVRTexture*>(target);
  const float fov = headset->getFov();
  float zNear = 10, zFar = 1000;
  headset->getViewDepth(zNear, zFar);
  float tangents[4] = {0, 0, 0, 0};
  // View 4 takes the left eye's tangents and view 5 the right eye's, in the order _SetVRViewport
  // expects.
  const int top = m_stkRenderView.Top().view;
  if (top == 4) headset->getLeftFovTangentValues(tangents);
  if (top == 5) headset->getRightFovTangentValues(tangents);
  _SetVRViewport(0, 0, static_cast<float>(w), static_cast<float>(h), fov, tangents, zNear, zFar, false);
}

void CRender::EndEye() {
  CStereoRenderTexture* target = ResourceAt<CStereoRenderTexture>(GetDWordPtr());
  if (!target || !target->GetTexture() || !m_pRender) return;
  _SetRenderView(static_cast<RENDER_VIEW>(0), 0);
  m_pRender->EndStereoRenderTexture(target);
  PopTargetSortList();
  _PopAll();
}

void CRender::__BeginStereoRenderToTexture() { BeginEye(false); }
void CRender::__EndStereoRenderToTexture() { EndEye(); }
void CRender::__BeginVRRender() { BeginEye(true); }
void CRender::__EndVRRender() { EndEye(); }

void CRender::__PresentVRRender() {
  CVRTexture* target = ResourceAt<CVRTexture>(GetDWordPtr());
  if (!target || !target->GetTexture() || !m_pRender) return;
  // Flushed first so that drawing still queued in the backend is submitted before the texture is
  // presented.
  m_pRender->Flush();
  target->present();
}

void CRender::__TransformView() {
  CVRTransform* transform = ResourceAt<CVRTransform>(GetDWordPtr());
  // Unused, but it has to be read, or the two flags would be taken from the wrong words.
  GetDWord();  // the interpolator's word
  const bool noTranslation = GetDWord() != 0;
  const bool noRotation = GetDWord() != 0;
  if (transform && m_pRender)
    transform->transformView(this, m_pRender, m_stkRenderView.Top().view, noTranslation, noRotation);
}

void CRender::__TransformWorld() {
  CVRTransform* transform = ResourceAt<CVRTransform>(GetDWordPtr());
  GetDWord();
  const bool noTranslation = GetDWord() != 0;
  const bool noRotation = GetDWord() != 0;
  if (transform && m_pRender) transform->transformWorld(this, m_pRender, noTranslation, noRotation);
}

void CRender::__TransformWorldByMatrix() {
  float v[16];
  // Read in a loop because C++ leaves the evaluation order of constructor arguments open; sixteen
  // GetFloat calls in the argument list could fill the matrix in any order.
  for (float& f : v) f = GetFloat();
  const Matrix44f m(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                    v[15]);
  // Changes the top in place, with the new matrix on the left; the product is not commutative, so
  // swapping the factors gives a different transform.
  m_stkWorld.Top() = m * m_stkWorld.Top();
  if (m_pRender) m_pRender->SetWorldTransform(&m_stkWorld.Top());
}

void CRender::__EnableVRTransformPrediction() {
  CVRTransform* transform = ResourceAt<CVRTransform>(GetDWordPtr());
  const int enable = GetInt();
  if (transform) transform->enableVRTransformPrediction(enable);
}

void CRender::__DrawRenderToTexture() {
  float a[4];
  for (float& v : a) v = GetFloat();
  const unsigned long c = EffectiveColour();
  if ((c >> 24) == 0) return;
  // Ending a scratch pass lowers the depth by one, so the picture just finished lies one slot
  // above the current depth. After an outermost pass the depth is 0 and slot 1 is drawn. The next
  // pass at that level reuses the slot.
  CRenderTexture* target = GetScratchTarget(static_cast<size_t>(m_nRTDepth) + 1);
  if (!target || !target->GetTexture()) return;
  _SetTexture(0, target);
  const float stored[5] = {a[0], a[1], a[2], a[3], 0};
  // When the draw is deferred, it is stored as an ordinary RC_DrawRect with the same values;
  // otherwise it is issued at once.
  if (Defer(RC_DrawRect, stored, 5, c, DepthKey(a[0], a[1], 0))) return;
  _DrawRect(a[0], a[1], a[2], a[3], c, 0);
}

unsigned char* CRender::GetRenderTextureData(CRenderTexture* texture, bool flip) {
  if (!texture) return nullptr;
  // The read goes through the render thread as a request. A reply of 0 also becomes a null
  // pointer, so callers need only one check.
  const long reply = CallWorker(RENDER_CMD_RENDER_TEXTURE_BUFFER, reinterpret_cast<uintptr_t>(texture), flip ? 1 : 0);
  // -1: there is no render thread to read the pixels.
  if (reply == -1) return nullptr;
  return reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(reply));
}
