// Animated arguments: Python numbers that may carry an interpolator, the
// animation targets they register and the Python forms of the recorders.
#include <cstdio>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/texture_font.h"
#include "vesk/interpolator/interpolator.h"

namespace {

constexpr const char* kInterpolatorCapsule = "IInterpolator";

// Prints and clears a conversion error, so it never surfaces later in an
// unrelated call.
void ReportPythonError() {
  if (PyErr_Occurred()) PyErr_Print();
}

}  // namespace

void CRender::SetAnim(IInterpolator* interpolator, int offset) {
  if (!interpolator) return;
  interpolator->SetManager(m_pCurrentManager);
  AddAnimTarget(interpolator, static_cast<uint32_t>(static_cast<int64_t>(m_nWritePos) + offset));
}

bool CRender::SetAnim(PyObject* capsule, int offset) {
  if (!capsule || !PyCapsule_IsValid(capsule, kInterpolatorCapsule)) {
    std::fprintf(stderr, "SetAnim: not an interpolator; no target registered\n");
    return false;
  }
  auto* interpolator = static_cast<IInterpolator*>(PyCapsule_GetPointer(capsule, kInterpolatorCapsule));
  const int64_t word = static_cast<int64_t>(m_nWritePos) + offset;
  if (!interpolator || offset <= 0 || word > static_cast<int64_t>(UINT32_MAX)) {
    std::fprintf(stderr, "SetAnim: offset %d names no argument word; target dropped\n", offset);
    return false;
  }
  interpolator->AddRef();
  m_vPendingAnim.push_back(PendingAnim{interpolator, static_cast<uint32_t>(word)});
  return true;
}

void CRender::SettlePendingAnim(RenderOp op) {
  const uint32_t position = m_nWritePos;
  const bool valid = op >= 1 && op <= kRenderOpCount;
  for (const PendingAnim& pending : m_vPendingAnim) {
    const int64_t index = static_cast<int64_t>(pending.word) - position;
    const char kind = valid && index >= 1 && index <= g_RenderOps[op].count ? g_RenderOps[op].args[index - 1] : 0;
    if (kind == 'f' || kind == 'i' || kind == 'b') {
      SetAnim(pending.interpolator, static_cast<int>(index));
    } else {
      std::fprintf(stderr, "SetAnim: word %u is not a number argument of %s; target dropped\n", pending.word,
                   valid ? g_RenderOps[op].name : "the frame's end");
    }
    pending.interpolator->Release();
  }
  m_vPendingAnim.clear();
}

float CRender::AutoApplyFloat(PyObject* value, int offset) {
  if (!value) return 0;
  if (!PyFloat_CheckExact(value) && !PyLong_CheckExact(value)) BindAnimated(value, offset);
  const double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    ReportPythonError();
    return -1.0f;
  }
  return static_cast<float>(number);
}

int32_t CRender::AutoApplyDword(PyObject* value, int offset) {
  if (!value) return 0;
  if (!PyLong_CheckExact(value)) BindAnimated(value, offset);
  PyObject* integer = PyNumber_Long(value);
  if (!integer) {
    ReportPythonError();
    return -1;
  }
  const unsigned long long bits = PyLong_AsUnsignedLongLongMask(integer);
  Py_DECREF(integer);
  if (PyErr_Occurred()) {
    ReportPythonError();
    return -1;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

void CRender::BindAnimated(PyObject* value, int offset) {
  if (!m_pAnimObjName) return;
  PyObject* anim = PyObject_GetAttr(value, m_pAnimObjName);
  if (!anim) {
    PyErr_Clear();
    return;
  }
  PyObject* face = PyObject_CallMethod(anim, "GetInterface", nullptr);
  Py_DECREF(anim);
  if (!face) {
    ReportPythonError();
    return;
  }
  if (PyCapsule_IsValid(face, kInterpolatorCapsule)) {
    SetAnim(static_cast<IInterpolator*>(PyCapsule_GetPointer(face, kInterpolatorCapsule)), offset);
  }
  Py_DECREF(face);
}

// ---- Python forms ----

// Reads the arguments in order, the first landing on word `first`.
void CRender::ReadFloats(std::initializer_list<PyObject*> in, int first, float* out) {
  int offset = first;
  for (PyObject* value : in) *out++ = _f(value, offset++);
}

#define VX_FORM4(Name, A, B, C, D)                                          \
  void CRender::Name(PyObject* A, PyObject* B, PyObject* C, PyObject* D) { \
    float v[4];                                                             \
    ReadFloats({A, B, C, D}, 1, v);                                         \
    Name(v[0], v[1], v[2], v[3]);                                           \
  }
VX_FORM4(Clear, a, r, g, b)
VX_FORM4(SetColor, a, r, g, b)
VX_FORM4(PushColor, a, r, g, b)
VX_FORM4(DrawLine, x0, y0, x1, y1)
VX_FORM4(DrawRect, left, top, right, bottom)
VX_FORM4(DrawString, left, top, right, bottom)
VX_FORM4(DrawExtLayer, left, top, right, bottom)
VX_FORM4(DrawRenderToTexture, left, top, right, bottom)
VX_FORM4(SetViewport, x, y, width, height)
VX_FORM4(RotateView, angle, x, y, z)
VX_FORM4(PostRotateView, angle, x, y, z)
VX_FORM4(SetTextureMatrix, a, b, c, d)
VX_FORM4(Rotate3D, angle, x, y, z)
VX_FORM4(PostRotate3D, angle, x, y, z)
#undef VX_FORM4

void CRender::PushAlpha(PyObject* alpha) { PushAlpha(_f(alpha, 1)); }
void CRender::SetAlpha(PyObject* alpha) { SetAlpha(_f(alpha, 1)); }
void CRender::Rotate(PyObject* angle) { Rotate(_f(angle, 1)); }
void CRender::Translate(PyObject* x, PyObject* y) {
  float v[2];
  ReadFloats({x, y}, 1, v);
  Translate(v[0], v[1]);
}
void CRender::Scale(PyObject* x, PyObject* y) {
  float v[2];
  ReadFloats({x, y}, 1, v);
  Scale(v[0], v[1]);
}
void CRender::Translate3D(PyObject* x, PyObject* y, PyObject* z) {
  float v[3];
  ReadFloats({x, y, z}, 1, v);
  Translate3D(v[0], v[1], v[2]);
}
void CRender::Scale3D(PyObject* x, PyObject* y, PyObject* z) {
  float v[3];
  ReadFloats({x, y, z}, 1, v);
  Scale3D(v[0], v[1], v[2]);
}
void CRender::TranslateView(PyObject* x, PyObject* y, PyObject* z) {
  float v[3];
  ReadFloats({x, y, z}, 1, v);
  TranslateView(v[0], v[1], v[2]);
}
void CRender::PushPixelUnit(PyObject* x, PyObject* y, PyObject* z) {
  float v[3];
  ReadFloats({x, y, z}, 1, v);
  PushPixelUnit(v[0], v[1], z ? v[2] : 1.0f);
}
void CRender::DrawLine3D(PyObject* x0, PyObject* y0, PyObject* z0, PyObject* x1, PyObject* y1, PyObject* z1) {
  float v[6];
  ReadFloats({x0, y0, z0, x1, y1, z1}, 1, v);
  DrawLine3D(v[0], v[1], v[2], v[3], v[4], v[5]);
}
void CRender::DrawRectPie(PyObject* x1, PyObject* y1, PyObject* x2, PyObject* y2, PyObject* start, PyObject* end) {
  float v[6];
  ReadFloats({x1, y1, x2, y2, start, end}, 1, v);
  DrawRectPie(v[0], v[1], v[2], v[3], v[4], v[5]);
}
void CRender::DrawRectEx(PyObject* left, PyObject* top, PyObject* right, PyObject* bottom, PyObject* z) {
  float v[5];
  ReadFloats({left, top, right, bottom, z}, 1, v);
  DrawRectEx(v[0], v[1], v[2], v[3], v[4]);
}
void CRender::PushBound(PyObject* x0, PyObject* y0, PyObject* z0, PyObject* w0, PyObject* x1, PyObject* y1,
                        PyObject* z1, PyObject* w1) {
  float v[8];
  ReadFloats({x0, y0, z0, w0, x1, y1, z1, w1}, 1, v);
  PushBound(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}
void CRender::DrawQuad(PyObject* x0, PyObject* y0, PyObject* x1, PyObject* y1, PyObject* x2, PyObject* y2,
                       PyObject* x3, PyObject* y3) {
  float v[8];
  ReadFloats({x0, y0, x1, y1, x2, y2, x3, y3}, 1, v);
  DrawQuad(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}
void CRender::DrawQuadWithTexCoord(PyObject* a0, PyObject* a1, PyObject* a2, PyObject* a3, PyObject* a4,
                                   PyObject* a5, PyObject* a6, PyObject* a7, PyObject* a8, PyObject* a9,
                                   PyObject* a10, PyObject* a11, PyObject* a12, PyObject* a13, PyObject* a14,
                                   PyObject* a15, PyObject* a16, PyObject* a17, PyObject* a18, PyObject* a19) {
  float v[20];
  ReadFloats({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19}, 1, v);
  DrawQuadWithTexCoord(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                       v[14], v[15], v[16], v[17], v[18], v[19]);
}
void CRender::Set3DViewport(PyObject* a, PyObject* b, PyObject* c, PyObject* d, PyObject* e, PyObject* f,
                            PyObject* g, bool flag) {
  float v[7];
  ReadFloats({a, b, c, d, e, f, g}, 1, v);
  Set3DViewport(v[0], v[1], v[2], v[3], v[4], v[5], v[6], flag);
}
void CRender::SetProjMatrix(PyObject* a, PyObject* b, PyObject* c, PyObject* d, bool flag) {
  float v[4];
  ReadFloats({a, b, c, d}, 1, v);
  SetProjMatrix(v[0], v[1], v[2], v[3], flag);
}
void CRender::SetViewMatrix(PyObject* a, PyObject* b, PyObject* c, PyObject* d, PyObject* e, PyObject* f,
                            PyObject* g, PyObject* h, PyObject* i, PyObject* j, PyObject* k, PyObject* l,
                            PyObject* m) {
  float v[13];
  ReadFloats({a, b, c, d, e, f, g, h, i, j, k, l, m}, 1, v);
  SetViewMatrix(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
}
void CRender::SetRenderView(int view, PyObject* parameter) { SetRenderView(view, _f(parameter, 2)); }
void CRender::DrawTexture(CTexture* texture, PyObject* sl, PyObject* st, PyObject* sr, PyObject* sb,
                          PyObject* dl, PyObject* dt, PyObject* dr, PyObject* db) {
  float v[8];
  ReadFloats({sl, st, sr, sb, dl, dt, dr, db}, 2, v);
  DrawTexture(texture, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}
void CRender::DrawString(CFontTexture* text, PyObject* left, PyObject* top, PyObject* right, PyObject* bottom) {
  if (!text) return;
  if (!text->UseClearType()) {
    SetTexture(text);
    DrawString(left, top, right, bottom);
    return;
  }
  static const unsigned long kBlend[2][4] = {
      {BLEND_ZERO, BLEND_INV_SRC_COLOR, BLEND_ZERO, BLEND_INV_SRC_COLOR},
      {BLEND_ONE, BLEND_SRC_ALPHA, BLEND_ONE, BLEND_SRC_ALPHA},
  };
  for (int pass = 0; pass < 2; ++pass) {
    CEffect* effect = m_pRender ? m_pRender->GetClearTypeEffect(pass) : nullptr;
    if (effect) {
      PushEffect(effect);
      PushBlendFunc(kBlend[pass][0], kBlend[pass][1], kBlend[pass][2], kBlend[pass][3]);
    }
    SetTexture(text);
    DrawString(left, top, right, bottom);
    if (effect) {
      PopEffect(false);
      PopBlendFunc();
    }
  }
}

void CRender::DrawVideo(CTexture* video, PyObject* left, PyObject* top, PyObject* right, PyObject* bottom) {
  float v[4];
  ReadFloats({left, top, right, bottom}, 3, v);
  DrawVideo(video, v[0], v[1], v[2], v[3]);
}
void CRender::DrawVideoWithOrientation(CTexture* video, int orientation, PyObject* left, PyObject* top,
                                       PyObject* right, PyObject* bottom) {
  float v[4];
  ReadFloats({left, top, right, bottom}, 4, v);
  DrawVideoWithOrientation(video, orientation, v[0], v[1], v[2], v[3]);
}
void CRender::SetEffectFloat(CEffect* effect, const char* name, PyObject* value) {
  SetEffectFloat(effect, name, _f(value, 3));
}
void CRender::SetEffectVector(CEffect* effect, const char* name, PyObject* x, PyObject* y, PyObject* z,
                              PyObject* w) {
  float v[4];
  ReadFloats({x, y, z, w}, 3, v);
  SetEffectVector(effect, name, v[0], v[1], v[2], v[3]);
}
void CRender::SetEffectVec4(CEffect* effect, const char* name, PyObject* x, PyObject* y, PyObject* z,
                            PyObject* w) {
  float v[4];
  ReadFloats({x, y, z, w}, 3, v);
  SetEffectVec4(effect, name, v[0], v[1], v[2], v[3]);
}
void CRender::SetEffectVec3(CEffect* effect, const char* name, PyObject* x, PyObject* y, PyObject* z) {
  float v[3];
  ReadFloats({x, y, z}, 3, v);
  SetEffectVec3(effect, name, v[0], v[1], v[2]);
}
void CRender::SetEffectVec2(CEffect* effect, const char* name, PyObject* x, PyObject* y) {
  float v[2];
  ReadFloats({x, y}, 3, v);
  SetEffectVec2(effect, name, v[0], v[1]);
}

int32_t CRender::PushSight(PyObject* x, PyObject* y, PyObject* width, PyObject* height, bool dirty) {
  // The arguments drive the Test words; the sight keeps their values now.
  float v[4];
  ReadFloats({x, y, width, height}, 1, v);
  AppendOp(RC_Test);
  AppendFloats({0, 0, 0, 0});
  return PushSight(v[0], v[1], v[2], v[3], dirty);
}

int32_t CRender::PushDirty(PyObject* x, PyObject* y, PyObject* width, PyObject* height, bool dirty) {
  return PushSight(x, y, width, height, dirty);
}
