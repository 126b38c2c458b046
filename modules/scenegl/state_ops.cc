// Replay of the operations that change render state: colour, alpha, cull
// mode, pixel unit, draw bounds, lights, the world, view and projection
// matrices, viewports, render views, blend and depth-test functions.
#include <cmath>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/transforms.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// Truncated toward zero; values no integer holds read as 0.
int64_t Truncate(float v) { return std::fabs(v) < 9.2e18f ? static_cast<int64_t>(v) : 0; }

// Wraps instead of clamping, since only the low eight bits survive: 300.7 truncates to 300 and
// becomes 44, and -1 becomes 255.
uint8_t LowByte(float v) { return static_cast<uint8_t>(Truncate(v)); }

// NaN reads as 0.
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// A pixel position for the viewport: negative or unrepresentable is 0.
uint32_t Pixel(float v) { return v > 0 ? (v < 4.0e9f ? static_cast<uint32_t>(v) : 4000000000u) : 0; }

// Computes c * k / 255, rounded, without a division: adding t >> 8 before the final shift turns a
// divide by 256 into one by 255. For c = 128 and k = 255, t is 32767, t >> 8 is 127, and 32894 >>
// 8 gives 128, so a full k leaves c unchanged.
uint8_t MultiplyByte(float c, uint8_t k) {
  const int64_t t = Truncate(c) * k + 127;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Reduced into 0..2pi; false when the rotation is too small to apply.
bool ReduceAngle(float* angle) {
  // fmod keeps the sign of its input, so a negative angle needs one more turn added: -1.57 becomes
  // about 4.71.
  float a = std::fmod(*angle, kTwoPi);
  if (a < 0) a += kTwoPi;
  *angle = a;
  // An infinite or NaN angle has become NaN by now, which fails this comparison, so such a
  // rotation is dropped as well.
  return std::fabs(a) > 1e-4f;
}

}  // namespace

// Fills a table indexed by op code, so t must reach past the highest code used here. Each handler
// has to read exactly the arguments its operation was recorded with, in order, even when there is
// no renderer; otherwise the next operation would start reading in the wrong place.
void CRender::AddStateHandlers(OpHandler* t) {
  t[RC_Clear] = &CRender::__Clear;
  t[RC_IdentityWorld] = &CRender::__IdentityWorld;
  t[RC_PushPixelUnit] = &CRender::__PushPixelUnit;
  t[RC_PopPixelUnit] = &CRender::__PopPixelUnit;
  t[RC_SetColor] = &CRender::__SetColor;
  t[RC_PushColor] = &CRender::__PushColor;
  t[RC_PopColor] = &CRender::__PopColor;
  t[RC_PushCullMode] = &CRender::__PushCullMode;
  t[RC_PopCullMode] = &CRender::__PopCullMode;
  t[RC_ColorMask] = &CRender::__ColorMask;
  t[RC_PushAlpha] = &CRender::__PushAlpha;
  t[RC_SetAlpha] = &CRender::__SetAlpha;
  t[RC_PopAlpha] = &CRender::__PopAlpha;
  t[RC_PushBound] = &CRender::__PushBound;
  t[RC_PopBound] = &CRender::__PopBound;
  t[RC_IdentityBound] = &CRender::__IdentityBound;
  t[RC_PushMatrix] = &CRender::__PushMatrix;
  t[RC_PopMatrix] = &CRender::__PopMatrix;
  t[RC_Identity] = &CRender::__Identity;
  t[RC_Translate] = &CRender::__Translate;
  t[RC_Rotate] = &CRender::__Rotate;
  t[RC_Scale] = &CRender::__Scale;
  t[RC_Translate3D] = &CRender::__Translate3D;
  t[RC_Rotate3D] = &CRender::__Rotate3D;
  t[RC_RotateQuaternion] = &CRender::__RotateQuaternion;
  t[RC_RotateQuaternionTargetAnim] = &CRender::__RotateQuaternionTargetAnim;
  t[RC_RotateQuaternionVelocityAnim] = &CRender::__RotateQuaternionVelocityAnim;
  t[RC_PostRotate3D] = &CRender::__PostRotate3D;
  t[RC_Scale3D] = &CRender::__Scale3D;
  t[RC_Set3DViewport] = &CRender::__Set3DViewport;
  t[RC_SetRenderView] = &CRender::__SetRenderView;
  t[RC_PushRenderView] = &CRender::__PushRenderView;
  t[RC_PopRenderView] = &CRender::__PopRenderView;
  t[RC_SetViewport] = &CRender::__SetViewport;
  t[RC_PushViewport] = &CRender::__PushViewport;
  t[RC_PopViewport] = &CRender::__PopViewport;
  t[RC_PushProjMatrix] = &CRender::__PushProjMatrix;
  t[RC_PopProjMatrix] = &CRender::__PopProjMatrix;
  t[RC_SetProjMatrix] = &CRender::__SetProjMatrix;
  t[RC_PushViewMatrix] = &CRender::__PushViewMatrix;
  t[RC_PopViewMatrix] = &CRender::__PopViewMatrix;
  t[RC_SetViewMatrix] = &CRender::__SetViewMatrix;
  t[RC_TranslateView] = &CRender::__TranslateView;
  t[RC_RotateView] = &CRender::__RotateView;
  t[RC_PostRotateView] = &CRender::__PostRotateView;
  t[RC_SetTextureMatrix] = &CRender::__SetTextureMatrix;
  t[RC_PushTransform] = &CRender::__PushTransform;
  t[RC_PopTransform] = &CRender::__PopTransform;
  t[RC_EnableLight] = &CRender::__EnableLight;
  t[RC_SetLight] = &CRender::__SetLight;
  t[RC_ClearZ] = &CRender::__ClearZ;
  t[RC_ZTest] = &CRender::__ZTest;
  t[RC_EnableAntiAliasLine] = &CRender::__EnableAntiAliasLine;
  t[RC_PushBlendFunc] = &CRender::__PushBlendFunc;
  t[RC_PopBlendFunc] = &CRender::__PopBlendFunc;
  t[RC_PushZTestFunc] = &CRender::__PushZTestFunc;
  t[RC_PopZTestFunc] = &CRender::__PopZTestFunc;
}

// Sends the world matrix lazily. World edits mostly just raise m_bWorldChanged, so several in a
// row cost one upload here. The flag is cleared even without a renderer.
void CRender::CheckMatrix() {
  if (!m_bWorldChanged) return;
  if (m_pRender) {
    m_pRender->SetWorldTransform(&m_stkWorld.Top());
    m_pRender->SetRotate(m_stkRotated.Top() != 0);
  }
  m_bWorldChanged = false;
}

// ---- colour, alpha, cull mode, pixel unit ----

void CRender::__Clear() {
  // Declarators in one declaration are evaluated left to right, which fixes the reading order as
  // a, r, g, b. Calling GetFloat() directly in an argument list would leave that order
  // unspecified.
  const float a = GetFloat(), r = GetFloat(), g = GetFloat(), b = GetFloat();
  ARGB colour(LowByte(a), LowByte(r), LowByte(g), LowByte(b));
  if (m_pRender) m_pRender->ClearColor(0, nullptr, &colour);
}

void CRender::__PushPixelUnit() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat();
  // Pushing first keeps the outer value underneath. The new unit then replaces the copy on top and
  // is not combined with it.
  m_stkPixelUnit.Push();
  m_stkPixelUnit.Current() = Vector3f(x, y, z);
}

void CRender::__PopPixelUnit() { m_stkPixelUnit.Pop(); }

// Overwrites the current colour without growing the stack or multiplying by the outer one, so the
// enclosing push still needs only one pop.
void CRender::__SetColor() {
  const float a = GetFloat(), r = GetFloat(), g = GetFloat(), b = GetFloat();
  m_stkColor.Current() = ARGB(LowByte(a), LowByte(r), LowByte(g), LowByte(b));
}

// Nests by multiplication: after Push() the top still reads as the outer colour, and each channel
// is scaled by it. A channel of 128 inside an outer 128 ends up as 64.
void CRender::__PushColor() {
  const float a = GetFloat(), r = GetFloat(), g = GetFloat(), b = GetFloat();
  m_stkColor.Push();
  ARGB& k = m_stkColor.Current();
  k = ARGB(MultiplyByte(a, k.alpha), MultiplyByte(r, k.red), MultiplyByte(g, k.green), MultiplyByte(b, k.blue));
}

void CRender::__PopColor() { m_stkColor.Pop(); }

void CRender::__PushCullMode() {
  const int mode = GetInt();
  m_stkCullMode.Push();
  m_stkCullMode.Current() = mode;
  // The cull mode goes to the renderer at once, unlike colour and alpha, which are only kept on
  // their stacks here.
  if (m_pRender) m_pRender->SetCullMode(mode);
}

void CRender::__PopCullMode() {
  m_stkCullMode.Pop();
  // The renderer still holds the popped mode, so the one uncovered has to be sent again.
  if (m_pRender) m_pRender->SetCullMode(m_stkCullMode.Current());
}

void CRender::__ColorMask() {
  const bool a = GetDWord() != 0, r = GetDWord() != 0, g = GetDWord() != 0, b = GetDWord() != 0;
  if (m_pRender) m_pRender->ColorMask(a, r, g, b);
}

// Alpha nests by multiplication, read from the copy Push() leaves on top: 0.5 inside 0.5 gives
// 0.25. The product is held to 0..1, so an inner value above 1 can brighten a faded parent but not
// exceed full opacity.
void CRender::__PushAlpha() {
  const float alpha = GetFloat();
  m_stkAlpha.Push();
  m_stkAlpha.Current() = Clamp01(alpha * m_stkAlpha.Current());
}

// Replaces the alpha outright, ignoring what the outer levels contributed, until the matching pop.
void CRender::__SetAlpha() { m_stkAlpha.Current() = Clamp01(GetFloat()); }

void CRender::__PopAlpha() { m_stkAlpha.Pop(); }

// ---- draw bounds ----

void CRender::SetClipFromBound(const Bound& bound) {
  const VESKVIEWPORT& vp = m_stkViewport.back();
  const float x0 = static_cast<float>(vp.left), y0 = static_cast<float>(vp.top);
  const float x1 = x0 + static_cast<float>(vp.width), y1 = y0 + static_cast<float>(vp.height);
  // Rounds to a whole pixel and keeps the edge within the viewport: 10.6 becomes 11.09 and is cut
  // to 11, while 10.5 stays at 10. A NaN edge falls back to lo, because both comparisons with it
  // fail.
  auto edge = [](float v, float lo, float hi) { return static_cast<long>(std::max(lo, std::min(v + 0.49f, hi))); };
  tagRECT clip{edge(bound.inner.left, x0, x1), edge(bound.inner.top, y0, y1), edge(bound.inner.right(), x0, x1),
               edge(bound.inner.bottom(), y0, y1)};
  // No null check here: both callers return early when there is no renderer.
  m_pRender->SetClip2D(&clip);
}

// Fixes the bound in world space at push time, so later matrix changes do not move it. Just two
// opposite corners are transformed, and the rectangle is the span between them.
void CRender::PushDrawBound(const DRAWBOUND& d) {
  const Matrix44f& m = m_stkWorld.Top();
  Bound b;
  Vector3f p(d.left, d.top, 0);
  p *= m;
  Vector3f q(d.right, d.bottom, 0);
  q *= m;
  // The rectangle holds origin and size, not two corners. Edges 10 and 30 under a world scale of 2
  // give a left of 20 and a width of 40.
  b.inner = vesk::Rect<float>{p.x, p.y, q.x - p.x, q.y - p.y};
  b.depth[0] = p.z;
  b.depth[1] = q.z;
  // With no fade the outer rectangle equals the inner one, so its depths are copied too. Slots 0
  // and 1 of depth belong to the inner corners, 2 and 3 to the outer ones.
  if (d.hard) {
    b.outer = b.inner;
    b.depth[2] = p.z;
    b.depth[3] = q.z;
  } else {
    // Fades widen the rectangle before the transform, so they scale with the world: a left edge of
    // 10 with a fade of 4 starts at 6 in local units.
    Vector3f po(d.left - d.leftFade, d.top - d.topFade, 0);
    po *= m;
    Vector3f qo(d.right + d.rightFade, d.bottom + d.bottomFade, 0);
    qo *= m;
    b.outer = vesk::Rect<float>{po.x, po.y, qo.x - po.x, qo.y - po.y};
    b.depth[2] = po.z;
    b.depth[3] = qo.z;
  }
  b.opacity = d.opacity;
  b.hard = d.hard;
  b.identity = false;
  m_stkBound.Push(b);
  if (!m_pRender) return;
  // A scissor has sharp edges, so a bound with fades gets no device clip, and the clip of the
  // bound outside it is lifted as well.
  if (!m_pRender->SupportHWScissor() || !m_stkBound.Top().hard) {
    m_pRender->SetClip2D(nullptr);
  } else {
    SetClipFromBound(m_stkBound.Top());
  }
}

// Puts back the clip of the bound that is uncovered, since the device still has the popped one.
// With no bound left, or one that is soft or identity, the clip is removed.
void CRender::PopDrawBound() {
  m_stkBound.Pop();
  if (!m_pRender || !m_pRender->SupportHWScissor()) return;
  // The identity test is needed besides the hard one: __IdentityBound() marks its entry hard too
  // but leaves the old rectangle in it, which must not become a clip again.
  if (m_stkBound.IsStackEmpty() || !m_stkBound.Top().hard || m_stkBound.Top().identity) {
    m_pRender->SetClip2D(nullptr);
  } else {
    SetClipFromBound(m_stkBound.Top());
  }
}

void CRender::__PushBound() {
  DRAWBOUND d;
  d.left = GetFloat();
  d.top = GetFloat();
  d.right = GetFloat();
  d.bottom = GetFloat();
  d.leftFade = GetFloat();
  d.topFade = GetFloat();
  d.rightFade = GetFloat();
  d.bottomFade = GetFloat();
  d.opacity = 1.0f;
  // One non-zero fade is enough to make the whole bound soft, and PushDrawBound() then computes a
  // separate outer rectangle.
  d.hard = d.leftFade == 0 && d.topFade == 0 && d.rightFade == 0 && d.bottomFade == 0;
  PushDrawBound(d);
}

void CRender::__PopBound() { PopDrawBound(); }

// Turns the innermost bound into one that clips nothing, without popping it. The entry stays on
// the stack and still needs its own pop, which then brings back the bound outside it.
void CRender::__IdentityBound() {
  if (m_stkBound.IsStackEmpty()) return;
  m_stkBound.Top().identity = true;
  m_stkBound.Top().hard = true;
  if (m_pRender) m_pRender->SetClip2D(nullptr);
}

// ---- world matrix ----

void CRender::__PushMatrix() {
  // The matrix, its accumulated scale and its rotated flag describe the same level, so the three
  // stacks must grow and shrink together. Nothing is marked changed, as the top matrix keeps its
  // value.
  m_stkWorld.Push();
  m_stkWorldScale.Push();
  m_stkRotated.Push();
}

void CRender::__PopMatrix() {
  m_stkWorldScale.Pop();
  m_stkRotated.Pop();
  m_stkWorld.Pop();
  // The matrix uncovered may differ from the one last sent, so it has to go out again.
  m_bWorldChanged = true;
}

void CRender::__Identity() {
  m_stkWorld.Top().identity();
  m_stkWorldScale.Top() = Vector3f(1, 1, 1);
  m_stkRotated.Top() = 0;
  m_bWorldChanged = true;
}

// Moves along the matrix's own axes by changing the translation row alone, so earlier scaling and
// rotation apply to the offset: under a scale of 2, moving x by 5 adds 10 to m[12].
void CRender::_Translate(float x, float y, float z) {
  float* m = m_stkWorld.Top().m;
  m[12] += m[0] * x + m[4] * y + m[8] * z;
  m[13] += m[1] * x + m[5] * y + m[9] * z;
  m[14] += m[2] * x + m[6] * y + m[10] * z;
  m_bWorldChanged = true;
}

void CRender::_Rotate(float angle, const Vector3f& axis, bool local) {
  // A rotation too small to matter leaves the matrix, the changed flag and the rotated flag as
  // they were.
  if (!ReduceAngle(&angle)) return;
  if (local) {
    m_stkWorld.Top().rotate_local(&axis, angle);
  } else {
    m_stkWorld.Top().rotate(&axis, angle);
  }
  m_bWorldChanged = true;
  // Stays set for this level until __Identity(), a frame reset or a pop. Turning back by the same
  // angle does not clear it.
  m_stkRotated.Top() = 1;
}

// Scales the three axis rows and leaves the translation row alone, so the local origin stays put:
// with the origin at 10 and a scale of 2, local x = 5 lands at 20.
void CRender::ScaleWorld(float sx, float sy, float sz) {
  float* m = m_stkWorld.Top().m;
  for (int i = 0; i < 4; ++i) {
    m[i] *= sx;
    m[4 + i] *= sy;
    m[8 + i] *= sz;
  }
  // The product of the scales is kept beside the matrix, because it cannot simply be read off the
  // matrix's diagonal once a rotation is mixed in.
  Vector3f& s = m_stkWorldScale.Top();
  s.x *= sx;
  s.y *= sy;
  s.z *= sz;
  m_bWorldChanged = true;
}

void CRender::__Translate() {
  const float x = GetFloat(), y = GetFloat();
  _Translate(x, y, 0);
}

void CRender::__Rotate() { _Rotate(GetFloat(), Vector3f(0, 0, 1), true); }

void CRender::__Scale() {
  const float x = GetFloat(), y = GetFloat();
  ScaleWorld(x, y, 1);
}

void CRender::__Translate3D() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat();
  _Translate(x, y, z);
}

void CRender::__Rotate3D() {
  const float angle = GetFloat(), x = GetFloat(), y = GetFloat(), z = GetFloat();
  _Rotate(angle, Vector3f(x, y, z), true);
}

// Differs from __Rotate3D() in the last argument alone, which picks rotate() over rotate_local().
void CRender::__PostRotate3D() {
  const float angle = GetFloat(), x = GetFloat(), y = GetFloat(), z = GetFloat();
  _Rotate(angle, Vector3f(x, y, z), false);
}

void CRender::__RotateQuaternion() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat(), w = GetFloat();
  RotateWorldByQuaternion({x, y, z, w});
}

// Expects x, y, z, w, with the rotation as the right-hand factor; swapping the factors would
// change the result. The matrix is sent directly, without raising m_bWorldChanged. If the flag was
// already up it stays up, and CheckMatrix() sends the matrix again.
void CRender::RotateWorldByQuaternion(const float (&q)[4]) {
  Matrix44f r;
  r.define_Rotate(Vector4f(q[0], q[1], q[2], q[3]));
  m_stkWorld.Top() = m_stkWorld.Top() * r;
  if (m_pRender) m_pRender->SetWorldTransform(&m_stkWorld.Top());
}

// The op code alone decides Transform and nothing checks it at run time, so the recorded pointer
// must really refer to that class.
template <typename Transform>
void CRender::RotateByTransform() {
  // The stored word is an IHWResource pointer, so it is cast to that type before going down to
  // Transform. A direct cast from void* would skip any address adjustment between the two classes.
  auto* transform = static_cast<Transform*>(static_cast<IHWResource*>(GetDWordPtr()));
  // Read before the null test, so an operation with no transform still consumes both of its words.
  GetDWord();  // the interpolator word
  if (!transform) return;
  // Starts as the quaternion for no rotation.
  float q[4] = {0, 0, 0, 1};
  transform->GetValue(q);
  RotateWorldByQuaternion(q);
}

void CRender::__RotateQuaternionTargetAnim() { RotateByTransform<CQuaternionTargetTransform>(); }

void CRender::__RotateQuaternionVelocityAnim() { RotateByTransform<CQuaternionVelocityTransform>(); }

void CRender::__Scale3D() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat();
  ScaleWorld(x, y, z);
}

// ---- viewports, projection, view, render views ----

void CRender::_SetViewport(float x, float y, float width, float height) {
  Vector3f a(x, y, 0);
  a *= m_stkWorld.Top();
  Vector3f b(x + width, y + height, 0);
  b *= m_stkWorld.Top();
  // The size is taken from the unrounded corners and rounded on its own. A corner at 10.6 gives 11
  // and a width of 0.4 gives 0. A mirrored world matrix makes the size negative, which Pixel()
  // turns into 0.
  SetViewport3D(Pixel(a.x + 0.49f), Pixel(a.y + 0.49f), Pixel((b.x - a.x) + 0.49f), Pixel((b.y - a.y) + 0.49f));
}

void CRender::_SetProjMatrix(RENDER_VIEW view, float parameter, float fov, float aspect, float zNear, float zFar,
                             bool flag) {
  // fov is the full vertical angle in radians, so this is half the height of the near plane. With
  // fov = pi/2, zNear = 1 and aspect = 2, halfH is 1 and halfW is 2.
  const float halfH = std::tan(fov / 2) * zNear;
  const float halfW = halfH * aspect;
  // Four factors stretch the left, right, bottom and top sides separately; all ones give a
  // symmetric frustum.
  const Vector4f& f = m_stkFrustum.back();
  float left = -halfW * f.x, right = halfW * f.y;
  const float bottom = -halfH * f.z, top = halfH * f.w;
  const float vh = static_cast<float>(m_stkViewport.back().height);
  // The two eye views slide the near window in opposite directions. parameter * halfH / vh is half
  // the eye separation projected from the z = 0 plane of _Set3DViewport() onto the near plane, so
  // both eyes agree at that depth. With parameter = 60, halfH = 1 and vh = 600 the shift is 0.1.
  // Testing vh avoids dividing by an empty viewport's height.
  if ((view == 1 || view == 2) && vh > 0) {
    const float shift = parameter * halfH / vh;
    left += view == 1 ? shift : -shift;
    right += view == 1 ? shift : -shift;
  }
  m_stkProj.Top().define_ProjectionMatrixOffCenter(left, right, bottom, top, zNear, zFar, flag);
  if (m_pRender) m_pRender->SetProjTransform(&m_stkProj.Top());
}

void CRender::_SetViewMatrix(RENDER_VIEW view, float parameter, Vector3f eye, Vector3f target, Vector3f up,
                             const Vector3f& axis, float angle) {
  // Orbits the eye around the target: the eye is made relative to it, turned, and moved back, and
  // up turns along. An angle of 0 skips this, which lets callers pass a zero axis.
  if (angle != 0) {
    Matrix44f r;
    r.define_Rotate(axis, angle);
    eye -= target;
    eye *= r;
    eye += target;
    up *= r;
  }
  if (view == 1 || view == 2) {
    Vector3f side = (eye - target).cross(up);
    // When up is parallel to the line of sight the cross product is zero and cannot be normalized;
    // the eye then stays in the middle.
    if (side.magnitude() > 0) side.normalize();
    // Each eye moves half the separation, view 1 against side and view 2 along it. The target
    // moves too, so the two lines of sight stay parallel.
    side *= parameter / 2;
    if (view == 1) {
      eye -= side;
      target -= side;
    } else {
      eye += side;
      target += side;
    }
  }
  m_stkView.Top().define_ViewMatrix(eye, target, up);
  if (m_pRender) m_pRender->SetViewTransform(&m_stkView.Top());
}

void CRender::_Set3DViewport(float x, float y, float width, float height, float fov, float zNear, float zFar,
                             bool flag) {
  // Has to come first: _SetProjMatrix() reads the height of the current viewport for its eye
  // shift.
  _SetViewport(x, y, width, height);
  const VESKRENDERVIEW rv = m_stkRenderView.Top();
  _SetProjMatrix(rv.view, rv.parameter, fov, width / height, zNear, zFar, flag);
  float cx = width / 2, cy = height / 2;
  // The distance at which the given height exactly fills fov, so one unit at z = 0 covers one unit
  // of the viewport. For height = 600 and fov = pi/2 it is 300.
  float distance = cy / std::tan(fov / 2);
  // The window's backing scale; a window that gives none counts as 1.
  const float sx = 1, sy = 1;
  cx /= sx;
  cy /= sy;
  distance /= sy;
  // Looks straight at the centre of the area. Unless flag is set, up is -y, so y grows downward as
  // in window coordinates.
  _SetViewMatrix(rv.view, rv.parameter, Vector3f(cx, cy, distance), Vector3f(cx, cy, 0),
                 Vector3f(0, flag ? 1.0f : -1.0f, 0), Vector3f(0, 0, 0), 0);
}

void CRender::_SetRenderView(RENDER_VIEW view, float parameter) {
  // View 3 stands for the view at the bottom of the stack. Its parameter is not inherited; the
  // caller's is kept.
  if (view == 3) view = m_stkRenderView.Bottom().view;
  // The projection and view matrices are not rebuilt here. The new entry takes effect on them when
  // they are next set.
  m_stkRenderView.Top() = VESKRENDERVIEW{view, parameter};
  if (m_pRender) m_pRender->SetRenderView(view);
}

void CRender::__Set3DViewport() {
  float a[7];
  // In order: x, y, width, height, fov, zNear, zFar.
  for (float& v : a) v = GetFloat();
  const bool flag = GetDWord() != 0;
  _Set3DViewport(a[0], a[1], a[2], a[3], a[4], a[5], a[6], flag);
}

void CRender::__SetRenderView() {
  const int view = GetInt();
  const float parameter = GetFloat();
  _SetRenderView(view, parameter);
}

void CRender::__PushRenderView() { m_stkRenderView.Push(); }

void CRender::__PopRenderView() { m_stkRenderView.Pop(); }

void CRender::__SetViewport() {
  const float x = GetFloat(), y = GetFloat(), w = GetFloat(), h = GetFloat();
  _SetViewport(x, y, w, h);
}

// The frustum factors travel with the viewport, so both stacks always have the same depth.
void CRender::__PushViewport() {
  m_stkViewport.push_back(m_stkViewport.back());
  m_stkFrustum.push_back(m_stkFrustum.back());
}

void CRender::__PopViewport() {
  // The last entry is never popped, because back() is used elsewhere without an emptiness check.
  // The viewport is sent again even then.
  if (m_stkViewport.size() > 1) {
    m_stkViewport.pop_back();
    m_stkFrustum.pop_back();
  }
  if (m_pRender) m_pRender->SetViewport(&m_stkViewport.back());
}

void CRender::__PushProjMatrix() { m_stkProj.Push(); }

void CRender::__PopProjMatrix() {
  m_stkProj.Pop();
  if (m_pRender) m_pRender->SetProjTransform(&m_stkProj.Top());
}

void CRender::__SetProjMatrix() {
  const float fov = GetFloat(), aspect = GetFloat(), zNear = GetFloat(), zFar = GetFloat();
  const bool flag = GetDWord() != 0;
  const VESKRENDERVIEW rv = m_stkRenderView.Top();
  _SetProjMatrix(rv.view, rv.parameter, fov, aspect, zNear, zFar, flag);
}

void CRender::__PushViewMatrix() { m_stkView.Push(); }

void CRender::__PopViewMatrix() {
  m_stkView.Pop();
  if (m_pRender) m_pRender->SetViewTransform(&m_stkView.Top());
}

void CRender::__SetViewMatrix() {
  float a[13];
  // Four vectors and a scalar: eye, target, up, rotation axis, then the angle about that axis.
  for (float& v : a) v = GetFloat();
  const VESKRENDERVIEW rv = m_stkRenderView.Top();
  _SetViewMatrix(rv.view, rv.parameter, Vector3f(a[0], a[1], a[2]), Vector3f(a[3], a[4], a[5]),
                 Vector3f(a[6], a[7], a[8]), Vector3f(a[9], a[10], a[11]), a[12]);
}

void CRender::__TranslateView() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat();
  m_stkView.Top().translate(x, y, z);
  if (m_pRender) m_pRender->SetViewTransform(&m_stkView.Top());
}

void CRender::__RotateView() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat(), w = GetFloat();
  Matrix44f r;
  r.define_Rotate(Vector4f(x, y, z, w));
  // The new rotation is the left factor here and the right one in __PostRotateView(), so the two
  // differ as soon as the view matrix is not identity.
  m_stkView.Top() = r * m_stkView.Top();
  if (m_pRender) m_pRender->SetViewTransform(&m_stkView.Top());
}

void CRender::__PostRotateView() {
  const float x = GetFloat(), y = GetFloat(), z = GetFloat(), w = GetFloat();
  Matrix44f r;
  r.define_Rotate(Vector4f(x, y, z, w));
  m_stkView.Top() = m_stkView.Top() * r;
  if (m_pRender) m_pRender->SetViewTransform(&m_stkView.Top());
}

void CRender::__SetTextureMatrix() {
  const float sx = GetFloat(), sy = GetFloat(), tx = GetFloat(), ty = GetFloat();
  Matrix44f m;
  m.m[0] = sx;
  m.m[5] = sy;
  // The offset goes into both the third and the fourth row, so it applies whether coordinates are
  // extended as (u, v, 1) or (u, v, 0, 1). With sx = 0.5 and tx = 0.25, u = 1 maps to 0.75.
  m.m[8] = tx;
  m.m[9] = ty;
  m.m[12] = tx;
  m.m[13] = ty;
  if (!m_pRender) return;
  m_pRender->SetTextureTransform(&m);
  // Binding an ordinary texture to slot 0 keeps this matrix.
  m_pRender->IdentityTextureMatrix(true);
}

// Saves the complete transform state as one unit. __PopTransform() undoes it in reverse, and its
// pops also restore the renderer's viewport, projection and view.
void CRender::__PushTransform() {
  __PushRenderView();
  __PushViewport();
  __PushProjMatrix();
  __PushViewMatrix();
  __PushMatrix();
}

void CRender::__PopTransform() {
  __PopMatrix();
  __PopViewMatrix();
  __PopProjMatrix();
  __PopViewport();
  __PopRenderView();
}

// ---- the whole frame's state ----

void CRender::__IdentityWorld() {
  // These stacks are emptied, so pushes left unbalanced by the previous frame do not carry over.
  // The transform stacks below just have their top entry overwritten.
  m_stkAlpha.Clear();
  m_stkColor.Clear();
  m_stkCullMode.Clear();
  m_stkBound.Clear();
  m_stkPixelUnit.Clear();
  unsigned long bw = 0, bh = 0;
  if (m_pRender) m_pRender->DxGetBufferSize(bw, bh);
  VESKVIEWPORT& vp = m_stkViewport.back();
  Matrix44f& proj = m_stkProj.Top();
  if (m_bDirtyRect) {
    const tagRECT& r = m_rcDirty;
    // Viewport fields are unsigned, so negative values are raised to 0 before the cast.
    vp = VESKVIEWPORT{static_cast<unsigned long>(std::max(0L, r.left)), static_cast<unsigned long>(std::max(0L, r.top)),
                      static_cast<unsigned long>(std::max(0L, r.right - r.left)),
                      static_cast<unsigned long>(std::max(0L, r.bottom - r.top)), 0, 1};
    proj.define_OrthoOffCenterLH(static_cast<float>(r.left), static_cast<float>(r.right),
                                 static_cast<float>(r.bottom), static_cast<float>(r.top), -1, 10000);
  } else {
    vp = VESKVIEWPORT{0, 0, bw, bh, 0, 1};
    proj.define_OrthoOffCenterLH(0, static_cast<float>(bw), static_cast<float>(bh), 0, -1, 10000);
  }
  if (m_pRender) {
    m_pRender->SetViewport(&vp);
    m_pRender->SetProjTransform(&proj);
  }
  m_stkView.Top().identity();
  m_stkWorld.Top().identity();
  if (m_pRender) {
    m_pRender->SetViewTransform(&m_stkView.Top());
    m_pRender->SetWorldTransform(&m_stkWorld.Top());
  }
  m_stkWorldScale.Top() = Vector3f(1, 1, 1);
  // The identity matrix was just sent directly, so CheckMatrix() has nothing left to do.
  m_bWorldChanged = false;
  m_stkRotated.Top() = 0;
  // Needs the identity world matrix set above, because _SetViewport() transforms its corners by
  // it, and it replaces the projection and view just written. fov is 45 degrees, and dividing 3.1
  // by the tangent of half of it makes the near plane's half height exactly 3.1, at a zNear of
  // about 7.48.
  _Set3DViewport(0, 0, static_cast<float>(bw), static_cast<float>(bh), 0.7853982f, 3.1f / std::tan(0.39269908f),
                 10000, false);
  if (m_pRender) m_pRender->ClearZ(0, nullptr, 1.0f);
}

void CRender::_PushAll() {
  // The empty rectangle is a placeholder that gives this level its own bound entry; _IdentityAll()
  // then turns it into one without a clip.
  DRAWBOUND d{0, 0, 0, 0, 0, 0, 0, 0, 1.0f, true};
  PushDrawBound(d);
  __PushTransform();
  m_stkPixelUnit.Push();
  m_stkColor.Push();
  m_stkAlpha.Push();
}

// Overwrites the top entries in place, so it belongs after _PushAll(), which gives it copies to
// overwrite. Called alone, it would lose the values of the level it runs in.
void CRender::_IdentityAll() {
  m_stkAlpha.Current() = 1.0f;
  m_stkColor.Current() = ARGB(0xFFFFFFFFul);
  m_stkPixelUnit.Current() = Vector3f(1, 1, 1);
  __Identity();
  __IdentityBound();
  if (m_pRender) {
    m_pRender->SetWorldTransform(&m_stkWorld.Top());
    m_pRender->SetRotate(m_stkRotated.Top() != 0);
  }
  // Matrix and rotated flag were sent just above, so the change raised by __Identity() is already
  // dealt with.
  m_bWorldChanged = false;
}

// Exact reverse of _PushAll(); the two must be paired, or every stack they touch is left one entry
// off.
void CRender::_PopAll() {
  m_stkAlpha.Pop();
  m_stkColor.Pop();
  m_stkPixelUnit.Pop();
  __PopTransform();
  PopDrawBound();
}

// ---- lights, depth, blending ----

void CRender::__EnableLight() {
  const bool enable = GetDWord() != 0;
  if (m_pRender) m_pRender->EnableLight(enable);
}

void CRender::__SetLight() {
  const int index = GetInt();
  VESKLIGHT light;
  // Going through uint32_t keeps a value with its top bit set from being sign-extended where
  // unsigned long has 64 bits.
  light.type = static_cast<unsigned long>(static_cast<uint32_t>(GetInt()));
  float a[14];
  for (float& v : a) v = GetFloat();
  // The stream puts alpha first, while the light keeps it last. The specular colour has no data of
  // its own and copies the finished diffuse one, so it must be filled afterwards.
  light.diffuse[3] = a[0];
  light.diffuse[0] = a[1];
  light.diffuse[1] = a[2];
  light.diffuse[2] = a[3];
  std::copy(light.diffuse, light.diffuse + 4, light.specular);
  std::copy(a + 4, a + 7, light.position);
  std::copy(a + 7, a + 10, light.direction);
  light.falloff = a[10];
  std::copy(a + 11, a + 14, light.attenuation);
  if (m_pRender) m_pRender->SetLight(index, &light);
}

void CRender::__ClearZ() {
  const float depth = GetFloat();
  if (m_pRender) m_pRender->ClearZ(0, nullptr, depth);
}

void CRender::__ZTest() {
  // Remembered even without a renderer.
  m_bZTest = GetDWord() != 0;
  if (m_pRender) m_pRender->EnableZ(m_bZTest);
}

void CRender::__EnableAntiAliasLine() {
  const bool enable = GetDWord() != 0;
  if (m_pRender) m_pRender->EnableAntiAliasLine(enable);
}

void CRender::__PushBlendFunc() {
  unsigned long v[4];
  for (unsigned long& x : v) x = static_cast<uint32_t>(GetInt());
  // Without a renderer neither this push nor its pop touches the stack, so they stay balanced. The
  // four words have already been read by then.
  if (!m_pRender) return;
  const bool separate = v[0] != v[2] || v[1] != v[3];
  BlendState saved{};
  // What is saved is the renderer's state in force, not the last recorded operation, so it goes
  // back in __PopBlendFunc() without MapBlendFunc().
  m_pRender->GetBlendFunc(saved);
  m_stkBlend.push_back(saved);
  for (unsigned long& x : v) m_pRender->MapBlendFunc(x);
  m_pRender->SetBlendFunc(v[0], v[1], v[2], v[3], separate);
}

void CRender::__PopBlendFunc() {
  // A pop without a matching push is ignored.
  if (m_stkBlend.empty() || !m_pRender) return;
  const BlendState s = m_stkBlend.back();
  m_stkBlend.pop_back();
  m_pRender->SetBlendFunc(s.srcColor, s.dstColor, s.srcAlpha, s.dstAlpha,
                          s.srcColor != s.srcAlpha || s.dstColor != s.dstAlpha);
}

void CRender::__PushZTestFunc() {
  unsigned long func = static_cast<uint32_t>(GetInt());
  if (!m_pRender) return;
  unsigned long saved = 0;
  m_pRender->GetZTestFunc(saved);
  // Saved as the renderer reports it, before func is mapped, so the pop can hand it back unmapped.
  m_stkZTestFunc.push_back(saved);
  m_pRender->MapZTestFunc(func);
  m_pRender->SetZTestFunc(func);
}

void CRender::__PopZTestFunc() {
  if (m_stkZTestFunc.empty() || !m_pRender) return;
  m_pRender->SetZTestFunc(m_stkZTestFunc.back());
  m_stkZTestFunc.pop_back();
}
