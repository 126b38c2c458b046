// The recorders: Python's calls that append operations to the back command
// buffer between BeginRender and EndRender.
#include "modules/scenegl/crender.h"

#include "modules/scenegl/effect.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/texture.h"
#include "modules/scenegl/transforms.h"
#include "vesk/interpolator/interpolator.h"

void CRender::BeginRender() {
  SettlePendingAnim(RenderOp(0));
  m_stkSight.clear();
  m_stkEffect.clear();
  m_rgnRecorded.Clear();
  m_vBack.clear();
  m_nWritePos = 0;
  m_pCurrentManager = m_pDefaultManager;
  m_bRecordingToTexture = false;
  m_stkTwoEye.clear();
  AppendOp(RC_Jump);
  m_stkScene.push_back(m_nWritePos);
  m_nPatchPos = m_nWritePos;
  Append(0);
}

void CRender::EndRender(bool activateDefault) {
  if (!m_vPendingAnim.empty()) SettlePendingAnim(RenderOp(0));
  Append(0);
  // Without an open frame there is nothing to patch.
  if (!m_stkScene.empty()) {
    uint32_t position = m_stkScene.back();
    m_stkScene.pop_back();
    if (m_nPatchPos < m_vBack.size()) {
      m_vBack[m_nPatchPos] = static_cast<RenderWord>(static_cast<int64_t>(position) - m_nPatchPos);
    }
  }
  m_nWritePos = 0;
  m_pCurrentManager = nullptr;
  CallWorker(activateDefault ? RENDER_CMD_COMMIT : RENDER_CMD_COMMIT_DRAW_WAIT, 0, 0);
  EmptyBackCoommand();
}

void CRender::CancelRender() {
  SettlePendingAnim(RenderOp(0));
  ResetMirror();
  EmptyBackCoommand();
  m_vBack.clear();
  m_nWritePos = 0;
  m_stkEffect.clear();
  m_stkSight.clear();
  m_stkRenderToTextureEx.clear();
  m_stkTwoEye.clear();
  m_stkScene.clear();
}

void CRender::OpenScene() {
  AppendOp(RC_Jump);
  m_stkScene.push_back(m_nWritePos);
  Append(0);
}

void CRender::CloseScene() {
  // Scenes replay in place: the closing Jump skips nothing, with or without
  // multiple render targets, so replay always reaches the terminator.
  if (!m_stkScene.empty()) m_stkScene.pop_back();
  AppendOp(RC_Jump);
  Append(0);
}

void CRender::AppendAnimatedTexture(CTexture* texture) {
  uint32_t word = m_nWritePos;
  AppendPointer(texture);
  Append(0);
  if (!texture) return;
  auto* animated = dynamic_cast<IInterpolatorTexture*>(texture);
  if (animated && animated->GetInterpolator()) AddAnimTarget(animated->GetInterpolator(), word + 1);
}

void CRender::Clear(float a, float r, float g, float b) {
  AppendOp(RC_Clear);
  AppendFloats({a, r, g, b});
}
void CRender::IdentityWorld() {
  m_stkMirror.Top().identity();
  AppendOp(RC_IdentityWorld);
}
void CRender::PushPixelUnit(float x, float y, float z) {
  AppendOp(RC_PushPixelUnit);
  AppendFloats({x, y, z});
}
void CRender::PopPixelUnit() { AppendOp(RC_PopPixelUnit); }
void CRender::SetColor(float a, float r, float g, float b) {
  AppendOp(RC_SetColor);
  AppendFloats({a, r, g, b});
}
void CRender::PushColor(float a, float r, float g, float b) {
  AppendOp(RC_PushColor);
  AppendFloats({a, r, g, b});
}
void CRender::PopColor() { AppendOp(RC_PopColor); }
void CRender::PushCullMode(int mode) {
  AppendOp(RC_PushCullMode);
  AppendInt(mode);
}
void CRender::PopCullMode() { AppendOp(RC_PopCullMode); }
void CRender::ColorMask(signed char a, signed char r, signed char g, signed char b) {
  AppendOp(RC_ColorMask);
  for (signed char flag : {a, r, g, b}) AppendInt(flag);
}
void CRender::PushAlpha(float alpha) {
  AppendOp(RC_PushAlpha);
  AppendFloat(alpha);
}
void CRender::SetAlpha(float alpha) {
  AppendOp(RC_SetAlpha);
  AppendFloat(alpha);
}
void CRender::PopAlpha() { AppendOp(RC_PopAlpha); }
void CRender::EnableTextureMarginScale(unsigned long enable) {
  AppendOp(RC_EnableTextureMarginScale);
  Append(enable);
}
void CRender::TransformWorldByMatrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                                     float m7, float m8, float m9, float m10, float m11, float m12, float m13,
                                     float m14, float m15) {
  AppendOp(RC_TransformWorldByMatrix);
  AppendFloats({m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15});
}
void CRender::EnableVRTransformPrediction(CVRTransform* transform, signed char enable) {
  // Registers nothing: the transform is named by the frame's TransformView
  // or TransformWorld.
  AppendOp(RC_EnableVRTransformPrediction);
  AppendPointer(static_cast<IHWResource*>(transform));
  AppendInt(enable);
}
void CRender::PushBound(float x0, float y0, float z0, float w0, float x1, float y1, float z1, float w1) {
  AppendOp(RC_PushBound);
  AppendFloats({x0, y0, z0, w0, x1, y1, z1, w1});
}
void CRender::PopBound() { AppendOp(RC_PopBound); }
void CRender::IdentityBound() { AppendOp(RC_IdentityBound); }
void CRender::PushMatrix() {
  m_stkMirror.Push();
  AppendOp(RC_PushMatrix);
}
void CRender::PopMatrix() {
  m_stkMirror.Pop();
  AppendOp(RC_PopMatrix);
}
void CRender::Identity() { AppendOp(RC_Identity); }
void CRender::Translate(float x, float y) {
  m_stkMirror.Top().translate_local(x, y, 0);
  AppendOp(RC_Translate);
  AppendFloats({x, y});
}
void CRender::Rotate(float angle) {
  const Vector3f axis(0, 0, 1);
  m_stkMirror.Top().rotate_local(&axis, angle);
  AppendOp(RC_Rotate);
  AppendFloat(angle);
}
void CRender::Scale(float x, float y) {
  m_stkMirror.Top().scale_local(x, y, 0);
  AppendOp(RC_Scale);
  AppendFloats({x, y});
}
void CRender::Translate3D(float x, float y, float z) {
  m_stkMirror.Top().translate_local(x, y, z);
  AppendOp(RC_Translate3D);
  AppendFloats({x, y, z});
}
void CRender::Rotate3D(float angle, float x, float y, float z) {
  const Vector3f axis(x, y, z);
  m_stkMirror.Top().rotate_local(&axis, angle);
  AppendOp(RC_Rotate3D);
  AppendFloats({angle, x, y, z});
}
void CRender::RotateQuaternion(float x, float y, float z, float w) {
  AppendOp(RC_RotateQuaternion);
  AppendFloats({x, y, z, w});
}
void CRender::PostRotate3D(float angle, float x, float y, float z) {
  const Vector3f axis(x, y, z);
  m_stkMirror.Top().rotate(&axis, angle);
  AppendOp(RC_PostRotate3D);
  AppendFloats({angle, x, y, z});
}
void CRender::Scale3D(float x, float y, float z) {
  m_stkMirror.Top().scale_local(x, y, z);
  AppendOp(RC_Scale3D);
  AppendFloats({x, y, z});
}
void CRender::Set3DViewport(float a, float b, float c, float d, float e, float f, float g, bool flag) {
  AppendOp(RC_Set3DViewport);
  AppendFloats({a, b, c, d, e, f, g});
  AppendBool(flag);
}
void CRender::SetRenderView(int view, float parameter) {
  AppendOp(RC_SetRenderView);
  AppendInt(view);
  AppendFloat(parameter);
}
void CRender::PushRenderView() { AppendOp(RC_PushRenderView); }
void CRender::PopRenderView() { AppendOp(RC_PopRenderView); }
void CRender::SetViewport(float x, float y, float width, float height) {
  AppendOp(RC_SetViewport);
  AppendFloats({x, y, width, height});
}
void CRender::PushViewport() { AppendOp(RC_PushViewport); }
void CRender::PopViewport() { AppendOp(RC_PopViewport); }
void CRender::PushProjMatrix() { AppendOp(RC_PushProjMatrix); }
void CRender::PopProjMatrix() { AppendOp(RC_PopProjMatrix); }
void CRender::SetProjMatrix(float a, float b, float c, float d, bool flag) {
  AppendOp(RC_SetProjMatrix);
  AppendFloats({a, b, c, d});
  AppendBool(flag);
}
void CRender::PushViewMatrix() { AppendOp(RC_PushViewMatrix); }
void CRender::PopViewMatrix() { AppendOp(RC_PopViewMatrix); }
void CRender::SetViewMatrix(float a, float b, float c, float d, float e, float f, float g, float h, float i,
                            float j, float k, float l, float m) {
  AppendOp(RC_SetViewMatrix);
  AppendFloats({a, b, c, d, e, f, g, h, i, j, k, l, m});
}
void CRender::TranslateView(float x, float y, float z) {
  AppendOp(RC_TranslateView);
  AppendFloats({x, y, z});
}
void CRender::RotateView(float angle, float x, float y, float z) {
  AppendOp(RC_RotateView);
  AppendFloats({angle, x, y, z});
}
void CRender::PostRotateView(float angle, float x, float y, float z) {
  AppendOp(RC_PostRotateView);
  AppendFloats({angle, x, y, z});
}
void CRender::SetTextureMatrix(float a, float b, float c, float d) {
  AppendOp(RC_SetTextureMatrix);
  AppendFloats({a, b, c, d});
}
void CRender::PushTransform() { AppendOp(RC_PushTransform); }
void CRender::PopTransform() { AppendOp(RC_PopTransform); }
void CRender::DrawLine(float x0, float y0, float x1, float y1) {
  AppendOp(RC_DrawLine);
  AppendFloats({x0, y0, x1, y1});
}
void CRender::DrawLine3D(float x0, float y0, float z0, float x1, float y1, float z1) {
  AppendOp(RC_DrawLine3D);
  AppendFloats({x0, y0, z0, x1, y1, z1});
}
void CRender::DrawRect(float left, float top, float right, float bottom) {
  AppendOp(RC_DrawRect);
  AppendFloats({left, top, right, bottom});
}
void CRender::DrawString(float left, float top, float right, float bottom) {
  AppendOp(RC_DrawString);
  AppendFloats({left, top, right, bottom});
}
void CRender::DrawRenderToTexture(float left, float top, float right, float bottom) {
  AppendOp(RC_DrawRenderToTexture);
  AppendFloats({left, top, right, bottom});
}
void CRender::DrawRectEx(float left, float top, float right, float bottom, float e) {
  AppendOp(RC_DrawRectEx);
  AppendFloats({left, top, right, bottom, e});
}
void CRender::DrawRectPie(float a, float b, float c, float d, float e, float f) {
  AppendOp(RC_DrawRectPie);
  AppendFloats({a, b, c, d, e, f});
}
void CRender::DrawQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  AppendOp(RC_DrawQuad);
  AppendFloats({x0, y0, x1, y1, x2, y2, x3, y3});
}
void CRender::DrawQuadWithTexCoord(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                                   float a8, float a9, float a10, float a11, float a12, float a13, float a14,
                                   float a15, float a16, float a17, float a18, float a19) {
  AppendOp(RC_DrawQuadWithTexCoord);
  AppendFloats({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19});
}
void CRender::DrawExtLayer(float left, float top, float right, float bottom) {
  AppendOp(RC_DrawExtLayer);
  AppendFloats({left, top, right, bottom});
}
void CRender::EnableLight(unsigned long enable) {
  AppendOp(RC_EnableLight);
  Append(enable);
}
void CRender::SetLight(int index, int type, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                       float a7, float a8, float a9, float a10, float a11, float a12, float a13) {
  AppendOp(RC_SetLight);
  AppendInt(index);
  AppendInt(type);
  AppendFloats({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13});
}
void CRender::Repeat(int count) {
  AppendOp(RC_Repeat);
  AppendInt(count);
}
void CRender::EndRepeat() { AppendOp(RC_EndRepeat); }
void CRender::Loop(int a, int b, int c) {
  AppendOp(RC_Loop);
  AppendInt(a);
  AppendInt(b);
  AppendInt(c);
}
void CRender::EndLoop() { AppendOp(RC_EndLoop); }
void CRender::ClearZ(float depth) {
  AppendOp(RC_ClearZ);
  AppendFloat(depth);
}
void CRender::ZTest(bool enable) {
  AppendOp(RC_ZTest);
  AppendBool(enable);
}
void CRender::BeginZSort() { AppendOp(RC_BeginZSort); }
void CRender::EndZSort(int mode) {
  AppendOp(RC_EndZSort);
  AppendInt(mode);
}
void CRender::Probe(int value) {
  AppendOp(RC_Probe);
  AppendInt(value);
}
void CRender::EnableAntiAliasLine(unsigned long enable) {
  AppendOp(RC_EnableAntiAliasLine);
  Append(enable);
}
void CRender::PushBlendFunc(unsigned long src, unsigned long dst, unsigned long srcAlpha, unsigned long dstAlpha) {
  AppendOp(RC_PushBlendFunc);
  for (unsigned long v : {src, dst, srcAlpha, dstAlpha}) Append(v);
}
void CRender::PopBlendFunc() { AppendOp(RC_PopBlendFunc); }
void CRender::PushZTestFunc(unsigned long func) {
  AppendOp(RC_PushZTestFunc);
  Append(func);
}
void CRender::PopZTestFunc() { AppendOp(RC_PopZTestFunc); }

void CRender::SetTexture(CTexture* texture) {
  CacheHWResource(texture);
  AppendOp(RC_SetTexture);
  AppendAnimatedTexture(texture);
}

void CRender::SetTextureEx(int slot, CTexture* texture) {
  CacheHWResource(texture);
  AppendOp(RC_SetTextureEx);
  AppendInt(slot);
  AppendAnimatedTexture(texture);
}

void CRender::DrawMesh(CMesh* mesh) {
  CacheHWResource(mesh);
  AppendOp(RC_DrawMesh);
  AppendPointer(mesh);
}

void CRender::DrawTexture(CTexture* texture, float sl, float st, float sr, float sb, float dl, float dt, float dr,
                          float db) {
  CacheHWResource(texture);
  AppendOp(RC_DrawTexture);
  AppendPointer(texture);
  AppendFloats({sl, st, sr, sb, dl, dt, dr, db});
}

void CRender::DrawVideo(CTexture* video, float left, float top, float right, float bottom) {
  CacheHWResource(video);
  AppendOp(RC_DrawVideo);
  AppendAnimatedTexture(video);
  AppendFloats({left, top, right, bottom});
}

void CRender::DrawVideoEx(CTexture* video, float left, float top, float right, float bottom, float e) {
  CacheHWResource(video);
  AppendOp(RC_DrawVideoEx);
  AppendAnimatedTexture(video);
  AppendFloats({left, top, right, bottom, e});
}

void CRender::DrawVideoWithOrientation(CTexture* video, int orientation, float left, float top, float right,
                                       float bottom) {
  CacheHWResource(video);
  AppendOp(RC_DrawVideoWithOrientation);
  AppendAnimatedTexture(video);
  AppendInt(orientation);
  AppendFloats({left, top, right, bottom});
}

void CRender::SetMeshTexture(CMesh* mesh, const char* name, int slot, CTexture* texture) {
  CacheHWResource(mesh);
  CacheHWResource(texture);
  AppendOp(RC_SetMeshTexture);
  AppendPointer(mesh);
  AppendPointer(CacheMessage(name));
  AppendInt(slot);
  AppendAnimatedTexture(texture);
}

void CRender::AppendTransform(RenderOp op, IHWResource* transform, IInterpolator* interpolator) {
  CacheHWResource(transform);
  const uint32_t word = m_nWritePos + 2;
  AppendOp(op);
  AppendPointer(transform);
  Append(0);
  if (interpolator) AddAnimTarget(interpolator, word);
}

void CRender::RotateQuaternionAnim(CQuaternionTargetTransform* transform) {
  AppendTransform(RC_RotateQuaternionTargetAnim, transform, transform ? transform->GetInterpolator() : nullptr);
}

void CRender::RotateQuaternionAnim(CQuaternionVelocityTransform* transform) {
  AppendTransform(RC_RotateQuaternionVelocityAnim, transform, transform ? transform->GetInterpolator() : nullptr);
}

void CRender::TransformView(CVRTransform* transform, bool a, bool b) {
  AppendTransform(RC_TransformView, transform, transform ? transform->GetInterpolator() : nullptr);
  AppendBool(a);
  AppendBool(b);
}

void CRender::TransformWorld(CVRTransform* transform, bool a, bool b) {
  AppendTransform(RC_TransformWorld, transform, transform ? transform->GetInterpolator() : nullptr);
  AppendBool(a);
  AppendBool(b);
}

// Effect recorders share their head: the effect cached, the name pooled.
void CRender::AppendEffectHead(RenderOp op, CEffect* effect, const char* name) {
  CacheHWResource(effect);
  AppendOp(op);
  AppendPointer(effect);
  AppendPointer(CacheMessage(name));
}

void CRender::SetEffectTechnique(CEffect* effect, const char* name) { AppendEffectHead(RC_SetEffectTechnique, effect, name); }
void CRender::SetEffectInt(CEffect* effect, const char* name, int value) {
  AppendEffectHead(RC_SetEffectInt, effect, name);
  AppendInt(value);
}
void CRender::SetEffectFloat(CEffect* effect, const char* name, float value) {
  AppendEffectHead(RC_SetEffectFloat, effect, name);
  AppendFloat(value);
}
void CRender::SetEffectVector(CEffect* effect, const char* name, float x, float y, float z, float w) {
  AppendEffectHead(RC_SetEffectVector, effect, name);
  AppendFloats({x, y, z, w});
}
void CRender::SetEffectVec4(CEffect* effect, const char* name, float x, float y, float z, float w) {
  AppendEffectHead(RC_SetEffectVec4, effect, name);
  AppendFloats({x, y, z, w});
}
void CRender::SetEffectVec3(CEffect* effect, const char* name, float x, float y, float z) {
  AppendEffectHead(RC_SetEffectVec3, effect, name);
  AppendFloats({x, y, z});
}
void CRender::SetEffectVec2(CEffect* effect, const char* name, float x, float y) {
  AppendEffectHead(RC_SetEffectVec2, effect, name);
  AppendFloats({x, y});
}
void CRender::SetEffectMat4(CEffect* effect, const char* name, float a0, float a1, float a2, float a3, float a4,
                            float a5, float a6, float a7, float a8, float a9, float a10, float a11, float a12,
                            float a13, float a14, float a15) {
  AppendEffectHead(RC_SetEffectMat4, effect, name);
  AppendFloats({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15});
}
void CRender::SetEffectMat3(CEffect* effect, const char* name, float a0, float a1, float a2, float a3, float a4,
                            float a5, float a6, float a7, float a8) {
  AppendEffectHead(RC_SetEffectMat3, effect, name);
  AppendFloats({a0, a1, a2, a3, a4, a5, a6, a7, a8});
}
void CRender::SetEffectMat2(CEffect* effect, const char* name, float a0, float a1, float a2, float a3) {
  AppendEffectHead(RC_SetEffectMat2, effect, name);
  AppendFloats({a0, a1, a2, a3});
}

void CRender::Trace(const char* text) {
  AppendOp(RC_Trace);
  AppendPointer(CacheMessage(text));
}

