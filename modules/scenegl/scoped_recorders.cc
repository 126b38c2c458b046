// Recorders that open or close a scope of the display list or append several
// operations for one call: effect scopes, render to texture, the two-eye
// stereo and VR scopes, anti-aliased lines, ClearType text, quads from
// vertex tuples.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/stereo_texture.h"
#include "vesk/interpolator/interpolator.h"

void CRender::PushEffect(CEffect* effect) {
  CacheHWResource(effect);
  // Null is stacked too: nothing is recorded for it, and the matching PopEffect takes it off
  // without recording anything either.
  m_stkEffect.push_back(effect);
  if (!effect) return;
  AppendOp(RC_PushEffect);
  AppendPointer(static_cast<IHWResource*>(effect));
  // Opens the loop whose body, from the pass begin to the pass end in PopEffect, is replayed for
  // the passes of the effect.
  AppendOp(RC_EffectLoop);
  AppendPointer(static_cast<IHWResource*>(effect));
  AppendOp(RC_BeginEffectPass);
}

void CRender::PopEffect(bool flag) {
  if (m_stkEffect.empty()) return;
  CEffect* effect = m_stkEffect.back();
  m_stkEffect.pop_back();
  if (!effect) return;
  // Reverse of the opening order: the pass ends while the loop index still names it, and the
  // effect is popped once, after the last pass.
  AppendOp(RC_EndEffectPass);
  AppendOp(RC_EndLoop);
  AppendOp(RC_PopEffect);
  AppendBool(flag);
}

void CRender::BeginRenderToTexture(unsigned int width, unsigned int height, float a, float r, float g, float b) {
  OpenScene();
  AppendOp(RC_BeginRenderToTexture);
  AppendInt(static_cast<int>(width));
  AppendInt(static_cast<int>(height));
  AppendFloats({a, r, g, b});
}

void CRender::BeginRenderToTexture(PyObject* width, PyObject* height, PyObject* a, PyObject* r, PyObject* g,
                                   PyObject* b) {
  // The scene Jump first: the objects name words of operation 17 after it.
  OpenScene();
  // The numbers 1 and 2, and the 3 below, are operand places counted from the operation word; they
  // have to match the order of the appends.
  const int32_t w = _dw(width, 1), h = _dw(height, 2);
  float colour[4];
  ReadFloats({a, r, g, b}, 3, colour);
  AppendOp(RC_BeginRenderToTexture);
  AppendInt(w);
  AppendInt(h);
  AppendFloats({colour[0], colour[1], colour[2], colour[3]});
}

void CRender::EndRenderToTexture() {
  AppendOp(RC_EndRenderToTexture);
  CloseScene();
}

void CRender::BeginRenderToTextureEx(CRenderTexture* texture, bool refresh) {
  m_bRecordingToTexture = true;
  CacheHWResource(texture);
  OpenScene();
  AppendOp(RC_BeginRenderToTextureEx);
  AppendPointer(static_cast<IHWResource*>(texture));
  // With refresh the operand first holds its own index, m_nWritePos being the word about to be
  // written; EndRenderToTextureEx replaces it with a length. 0 stands for no refresh and cannot be
  // a real index, since the operation and the pointer come before it.
  const uint32_t operand = refresh ? m_nWritePos : 0;
  if (refresh && texture) texture->SetRefresh();
  Append(operand);
  m_stkRenderToTextureEx.push_back(operand);
}

void CRender::EndRenderToTextureEx(CRenderTexture* texture) {
  AppendOp(RC_EndRenderToTextureEx);
  AppendPointer(static_cast<IHWResource*>(texture));
  if (!m_stkRenderToTextureEx.empty()) {
    const uint32_t index = m_stkRenderToTextureEx.back();
    m_stkRenderToTextureEx.pop_back();
    // Counts the words after the operand through the end operation and its pointer: an operand at
    // 103 and write position 150 give 46, the words 104 to 149. Set before CloseScene, so that
    // nothing recorded there is counted.
    if (index != 0 && index < m_vBack.size()) m_vBack[index] = m_nWritePos - index - 1;
  }
  CloseScene();
}

CRender::TwoEyeBookmark CRender::BeginTwoEye(RenderOp op, IHWResource* texture, int eye) {
  m_bRecordingToTexture = true;
  // Caching and opening the scene come before the bookmark, so the copy made for the second eye
  // does not repeat them.
  CacheHWResource(texture);
  OpenScene();
  // Targets waiting for an operation land on this one, before the mark.
  if (!m_vPendingAnim.empty()) SettlePendingAnim(op);
  // The 2 is the place of the eye operand: operation, texture, eye. The list sizes mark where the
  // entries recorded inside the scope begin.
  const TwoEyeBookmark bookmark{static_cast<long>(m_nWritePos), 2, static_cast<long>(m_pBackAnim->size()),
                                static_cast<long>(m_pBackRes->size()), static_cast<long>(m_pBackMsg->size())};
  Append(op);
  AppendPointer(texture);
  AppendInt(eye);
  // Relies on RenderOp placing each two-eye end directly after its begin.
  m_stkTwoEye.push_back(TwoEyeScope{bookmark, texture, RenderOp(op + 1)});
  return bookmark;
}

bool CRender::EndTwoEye(RenderOp endOp, IHWResource* texture, const TwoEyeBookmark& bookmark, int secondEye) {
  if (m_stkTwoEye.empty()) {
    std::fprintf(stderr, "End of a two-eye scope without an open one; nothing recorded\n");
    return false;
  }
  const TwoEyeScope scope = m_stkTwoEye.back();
  m_stkTwoEye.pop_back();
  if (!(scope.bookmark == bookmark) || scope.endOp != endOp || scope.texture != texture) {
    // The innermost scope still closes, on its own texture, so the frame stays
    // balanced; its second eye is not made.
    std::fprintf(stderr,
                 "Two-eye bookmark (%ld, %ld, %ld, %ld, %ld) is not the open scope's; the second eye is not "
                 "recorded\n",
                 bookmark.start, bookmark.eyeOffset, bookmark.anims, bookmark.resources, bookmark.messages);
    AppendOp(scope.endOp);
    AppendPointer(scope.texture);
    CloseScene();
    return false;
  }
  AppendOp(endOp);
  AppendPointer(texture);
  const uint32_t start = static_cast<uint32_t>(bookmark.start);
  // The range to copy includes the end operation just recorded. With start 200 and end 260, words
  // 200 to 259 are repeated at 260 to 319, shift is 60 and the second eye's operand is word 262.
  const uint32_t end = m_nWritePos;
  const uint32_t shift = end - start;
  for (uint32_t i = start; i < end; ++i) {
    const RenderWord word = m_vBack[i];
    Append(word);
  }
  // The size is fixed before the loop, because the loop appends to the list it reads. Each entry
  // is copied out first, as push_back may move the storage, and the copy takes its own reference
  // on the interpolator.
  const size_t anims = m_pBackAnim->size();
  for (size_t i = static_cast<size_t>(bookmark.anims); i < anims; ++i) {
    AnimTarget copy = (*m_pBackAnim)[i];
    copy.interpolator->AddRef();
    copy.word += shift;
    // An enclosing sight, or none, is the second eye's too.
    if (copy.sight >= start && copy.sight < end) copy.sight += shift;
    m_pBackAnim->push_back(copy);
  }
  const size_t resources = m_pBackRes->size();
  for (size_t i = static_cast<size_t>(bookmark.resources); i < resources; ++i) {
    IHWResource* resource = (*m_pBackRes)[i];
    m_pBackRes->push_back(resource);
    // Each list entry counts as one use, so a resource listed for both eyes is used twice. The
    // paint number is that of the frame being recorded, one past the committed one.
    resource->AddUse();
    resource->SetPaintNumber(m_nPaintNumber + 1);
  }
  const size_t messages = m_pBackMsg->size();
  for (size_t i = static_cast<size_t>(bookmark.messages); i < messages; ++i) {
    const std::string* text = (*m_pBackMsg)[i];
    m_pBackMsg->push_back(text);
    m_pool.AddRef(text);
  }
  // The eye is the one word in which the repeated operations differ from the first set.
  m_vBack[end + static_cast<uint32_t>(bookmark.eyeOffset)] = static_cast<RenderWord>(secondEye);
  CloseScene();
  return true;
}

// The first eye is recorded as 1, and EndStereo makes the second by writing 2 over the copied
// operand. The VR pair does the same with 4 and 5.
CRender::TwoEyeBookmark CRender::BeginStereo(CStereoRenderTexture* texture) {
  return BeginTwoEye(RC_BeginStereoRenderToTexture, texture, 1);
}
CRender::TwoEyeBookmark CRender::BeginVR(CVRTexture* texture) { return BeginTwoEye(RC_BeginVRRender, texture, 4); }
bool CRender::EndStereo(CStereoRenderTexture* texture, const TwoEyeBookmark& bookmark) {
  return EndTwoEye(RC_EndStereoRenderToTexture, texture, bookmark, 2);
}
bool CRender::EndVR(CVRTexture* texture, const TwoEyeBookmark& bookmark) {
  return EndTwoEye(RC_EndVRRender, texture, bookmark, 5);
}

namespace {

PyObject* BookmarkTuple(const CRender::TwoEyeBookmark& b) {
  // The caller hands these five numbers back to the end call, which compares them with the open
  // scope, so they must return unchanged.
  return Py_BuildValue("(iiiii)", static_cast<int>(b.start), static_cast<int>(b.eyeOffset),
                       static_cast<int>(b.anims), static_cast<int>(b.resources), static_cast<int>(b.messages));
}

}  // namespace

PyObject* CRender::BeginStereoRenderToTexture(CStereoRenderTexture* texture) {
  return BookmarkTuple(BeginStereo(texture));
}
void CRender::EndStereoRenderToTexture(CStereoRenderTexture* texture, long start, long eyeOffset, long anims,
                                       long resources, long messages) {
  EndStereo(texture, TwoEyeBookmark{start, eyeOffset, anims, resources, messages});
}
PyObject* CRender::BeginVRRender(CVRTexture* texture) { return BookmarkTuple(BeginVR(texture)); }
void CRender::EndVRRender(CVRTexture* texture, long start, long eyeOffset, long anims, long resources,
                          long messages) {
  EndVR(texture, TwoEyeBookmark{start, eyeOffset, anims, resources, messages});
}

void CRender::PresentVRRender(CVRTexture* texture) {
  CacheHWResource(texture);
  AppendOp(RC_PresentVRRender);
  AppendPointer(static_cast<IHWResource*>(texture));
}

void CRender::DrawLineEx(float x1, float y1, float x2, float y2, float w, bool antiAlias) {
  if (!antiAlias) {
    AppendOp(RC_DrawLineEx);
    AppendFloats({x1, y1, x2, y2, w});
    return;
  }
  Vector3f p1(x1, y1, 0), p2(x2, y2, 0);
  // The edges are computed from end points moved by the recorded matrix, while the rectangle drawn
  // below stays in local coordinates.
  p1 *= GetMirrorTop();
  p2 *= GetMirrorTop();
  const float length = std::sqrt((p2.x - p1.x) * (p2.x - p1.x) + (p2.y - p1.y) * (p2.y - p1.y));
  // k comes to 1 / (w * length). A row applied to (x, y, 1) gives 1 on the line (e0, e2) or level
  // with an end point (e1, e3) and falls to 0 at distance w outside. From (0, 0) to (10, 0) with w
  // 2, k is 0.05 and e0 is (0, 0.5, 1): 1 at y = 0, 0 at y = -2.
  const float k = 2 / ((2 * (w / 2) + w) * length);
  const float e[4][3] = {
      {k * (p1.y - p2.y), k * (p2.x - p1.x), 1 + k * (p1.x * p2.y - p2.x * p1.y)},
      {k * (p2.x - p1.x), k * (p2.y - p1.y), 1 + k * (p1.x * p1.x + p1.y * p1.y - p1.x * p2.x - p1.y * p2.y)},
      {k * (p2.y - p1.y), k * (p1.x - p2.x), 1 + k * (p2.x * p1.y - p1.x * p2.y)},
      {k * (p1.x - p2.x), k * (p1.y - p2.y), 1 + k * (p2.x * p2.x + p2.y * p2.y - p1.x * p2.x - p1.y * p2.y)}};
  CEffect* effect = m_pRender ? m_pRender->GetAntiAliasLineEffect() : nullptr;
  if (effect) {
    PushEffect(effect);
    static const char* const names[4] = {"e0", "e1", "e2", "e3"};
    for (int i = 0; i < 4; ++i) SetEffectVector(effect, names[i], e[i][0], e[i][1], e[i][2], 1.0f);
  }
  DrawRect(std::min(x1, x2) - w / 2, std::min(y1, y2) - w / 2, std::max(x1, x2) + w / 2, std::max(y1, y2) + w / 2);
  if (effect) PopEffect(false);
}

void CRender::DrawLineEx(PyObject* x1, PyObject* y1, PyObject* x2, PyObject* y2, PyObject* width) {
  float v[5];
  ReadFloats({x1, y1, x2, y2, width}, 1, v);
  DrawLineEx(v[0], v[1], v[2], v[3], v[4], SupportAntiAliasLine());
}

void CRender::DrawQuadWithTexCoord(PyObject* v0, PyObject* v1, PyObject* v2, PyObject* v3) {
  PyObject* items[20] = {};
  PyObject* vertices[4] = {v0, v1, v2, v3};
  PyObject* unpacked[4] = {};
  for (int i = 0; i < 4; ++i) {
    // A vertex that is not five numbers reads as zeros; the error is shown
    // and cleared so it cannot surface later.
    PyObject* tuple = vertices[i] ? PySequence_Fast(vertices[i], "a vertex must be a sequence of five numbers")
                                  : nullptr;
    if (tuple && PySequence_Fast_GET_SIZE(tuple) == 5) {
      // These references are borrowed and last only as long as the sequence, so unpacked keeps it
      // until the quad is recorded. Vertex 2 fills items 10 to 14.
      for (int k = 0; k < 5; ++k) items[i * 5 + k] = PySequence_Fast_GET_ITEM(tuple, k);
      unpacked[i] = tuple;
      continue;
    }
    if (tuple) {
      PyErr_Format(PyExc_ValueError, "vertex %d has %zd items, 5 expected", i, PySequence_Fast_GET_SIZE(tuple));
      Py_DECREF(tuple);
    }
    if (PyErr_Occurred()) PyErr_Print();
  }
  // One shared zero fills the empty places without a reference of its own for each, so it is
  // released once, after the call.
  PyObject* zero = PyLong_FromLong(0);
  for (PyObject*& item : items)
    if (!item) item = zero;
  DrawQuadWithTexCoord(items[0], items[1], items[2], items[3], items[4], items[5], items[6], items[7], items[8],
                       items[9], items[10], items[11], items[12], items[13], items[14], items[15], items[16],
                       items[17], items[18], items[19]);
  Py_XDECREF(zero);
  for (PyObject* tuple : unpacked) Py_XDECREF(tuple);
}
