// Replay of the operations that steer the replay rather than draw: texture
// and effect binding, effect parameters, counted repeats and loops, effect
// passes, sight scopes and depth-sorted sections.
#include <algorithm>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/texture.h"

// Each handler reads its own operands from the replay position and has to take all of them, even
// when it then returns early: a word left unread would be replayed as the next operation.
void CRender::AddControlHandlers(OpHandler* t) {
  t[RC_SetTexture] = &CRender::__SetTexture;
  t[RC_SetTextureEx] = &CRender::__SetTextureEx;
  t[RC_EnableTextureMarginScale] = &CRender::__EnableTextureMarginScale;
  t[RC_SetMeshTexture] = &CRender::__SetMeshTexture;
  t[RC_PushEffect] = &CRender::__PushEffect;
  t[RC_PopEffect] = &CRender::__PopEffect;
  t[RC_SetEffectTechnique] = &CRender::__SetEffectTechnique;
  t[RC_SetEffectInt] = &CRender::__SetEffectInt;
  t[RC_SetEffectFloat] = &CRender::__SetEffectFloat;
  t[RC_SetEffectVector] = &CRender::__SetEffectVector;
  t[RC_SetEffectVec4] = &CRender::__SetEffectVec4;
  t[RC_SetEffectVec3] = &CRender::__SetEffectVec3;
  t[RC_SetEffectVec2] = &CRender::__SetEffectVec2;
  t[RC_SetEffectMat4] = &CRender::__SetEffectMat4;
  t[RC_SetEffectMat3] = &CRender::__SetEffectMat3;
  t[RC_SetEffectMat2] = &CRender::__SetEffectMat2;
  t[RC_Repeat] = &CRender::__Repeat;
  t[RC_EndRepeat] = &CRender::__EndRepeat;
  t[RC_Loop] = &CRender::__Loop;
  t[RC_EffectLoop] = &CRender::__EffectLoop;
  t[RC_EndLoop] = &CRender::__EndLoop;
  t[RC_BeginEffectPass] = &CRender::__BeginEffectPass;
  t[RC_EndEffectPass] = &CRender::__EndEffectPass;
  t[RC_BeginZSort] = &CRender::__BeginZSort;
  t[RC_EndZSort] = &CRender::__EndZSort;
  t[RC_Sight] = &CRender::__Sight;
  t[RC_Test] = &CRender::__Test;
  t[RC_Probe] = &CRender::__Probe;
  t[RC_Trace] = &CRender::__Trace;
}

void CRender::ResetReplayControl() {
  m_stkReturn.clear();
  m_stkRepeat.clear();
  m_stkLoopIndex.clear();
  m_stkLoopEnd.clear();
  m_stkLoopStep.clear();
  // One empty list stays at the bottom, since the depth-sort handlers call back() without testing
  // for an empty stack.
  m_stkRenderObjects.assign(1, RenderObjectList());
  m_bDepthSort = false;
  // A frame that left a scratch target open does not shift the next one.
  m_nRTDepth = 0;
}

// ---- textures ----

void CRender::__SetTexture() {
  // Recorders store resource pointers as IHWResource, so the untyped word goes back to that type
  // first and then down to CTexture; a direct cast would give a wrong address wherever that base
  // is not at the start of the object.
  auto* texture = static_cast<CTexture*>(static_cast<IHWResource*>(GetDWordPtr()));
  GetDWord();
  _SetTexture(0, texture);
}

void CRender::__SetTextureEx() {
  const int slot = GetInt();
  auto* texture = static_cast<CTexture*>(static_cast<IHWResource*>(GetDWordPtr()));
  GetDWord();
  _SetTexture(slot, texture);
}

void CRender::__EnableTextureMarginScale() { m_bMarginScale = GetDWord() != 0; }

void CRender::__SetMeshTexture() {
  auto* mesh = static_cast<CMesh*>(static_cast<IHWResource*>(GetDWordPtr()));
  const char* name = static_cast<const char*>(GetDWordPtr());
  const int slot = GetInt();
  auto* texture = static_cast<CTexture*>(static_cast<IHWResource*>(GetDWordPtr()));
  GetDWord();
  if (mesh) mesh->ApplyTexture(name, slot, texture);
}

// ---- effects ----

void CRender::__PushEffect() {
  auto* effect = static_cast<CEffect*>(static_cast<IHWResource*>(GetDWordPtr()));
  if (!effect || !m_pRender) return;
  // The result is not tested: the effect is pushed even when it could not be prepared, so the
  // recorded RC_PopEffect finds its match.
  effect->Prepare();
  m_pRender->PushEffect(effect);
}

void CRender::__PopEffect() {
  const bool flag = GetDWord() != 0;
  if (m_pRender) m_pRender->PopEffect(flag);
}

// Takes the effect and the parameter name and turns the name into a handle. On null the handle is
// left as it was and the value operands are still unread, so callers read those before they test
// the effect.
CEffect* CRender::ReadPreparedEffect(const char** handle) {
  auto* effect = static_cast<CEffect*>(static_cast<IHWResource*>(GetDWordPtr()));
  const char* name = static_cast<const char*>(GetDWordPtr());
  if (!effect || !m_pRender || !effect->Prepare()) return nullptr;
  *handle = static_cast<const char*>(m_pRender->GetEffectHandle(effect, name));
  return effect;
}

void CRender::__SetEffectTechnique() {
  auto* effect = static_cast<CEffect*>(static_cast<IHWResource*>(GetDWordPtr()));
  const char* name = static_cast<const char*>(GetDWordPtr());
  if (!effect || !m_pRender || !effect->Prepare()) return;
  m_pRender->SetTechnique(effect, static_cast<const char*>(m_pRender->GetEffectTechniqueHandle(effect, name)));
}

void CRender::__SetEffectInt() {
  const char* handle = nullptr;
  CEffect* effect = ReadPreparedEffect(&handle);
  const int value = GetInt();
  if (effect) effect->SetInt(handle, value);
}

void CRender::__SetEffectFloat() {
  const char* handle = nullptr;
  CEffect* effect = ReadPreparedEffect(&handle);
  const float value = GetFloat();
  if (effect) effect->SetFloat(handle, value);
}

// Reads the effect, its parameter and n floats; the setter sees them all.
template <int N, typename Set>
void CRender::SetEffectValues(Set set) {
  const char* handle = nullptr;
  CEffect* effect = ReadPreparedEffect(&handle);
  float values[N];
  for (float& v : values) v = GetFloat();
  if (effect) set(effect, handle, values);
}

void CRender::__SetEffectVector() {
  SetEffectValues<4>([](CEffect* e, const char* h, const float* v) { e->SetVec4(h, v); });
}
void CRender::__SetEffectVec4() { __SetEffectVector(); }
void CRender::__SetEffectVec3() {
  SetEffectValues<3>([](CEffect* e, const char* h, const float* v) { e->SetVec3(h, v); });
}
void CRender::__SetEffectVec2() {
  SetEffectValues<2>([](CEffect* e, const char* h, const float* v) { e->SetVec2(h, v); });
}
void CRender::__SetEffectMat4() {
  SetEffectValues<16>([](CEffect* e, const char* h, const float* v) { e->SetMat4(h, v); });
}
void CRender::__SetEffectMat3() {
  SetEffectValues<9>([](CEffect* e, const char* h, const float* v) { e->SetMat3(h, v); });
}
void CRender::__SetEffectMat2() {
  SetEffectValues<4>([](CEffect* e, const char* h, const float* v) { e->SetMat2(h, v); });
}

// ---- repeats, loops and effect passes ----

void CRender::__Repeat() {
  // A negative count would read as an endless unsigned one: the body runs
  // once.
  const int64_t count = static_cast<int64_t>(GetDWord());
  // The number counts jumps back, not runs. With 2 the body runs, __EndRepeat lowers 2 to 1 and
  // jumps, lowers 1 to 0 and jumps, then finds 0 and pops: three runs.
  m_stkRepeat.push_back(count > 0 ? static_cast<uint64_t>(count) : 0);
  m_stkReturn.push_back(static_cast<int64_t>(m_nReplayPos));
}

void CRender::__EndRepeat() {
  if (m_stkRepeat.empty() || m_stkReturn.empty()) return;
  if (m_stkRepeat.back() > 0) {
    --m_stkRepeat.back();
    m_nReplayPos = static_cast<size_t>(m_stkReturn.back());
    return;
  }
  m_stkRepeat.pop_back();
  m_stkReturn.pop_back();
}

// The first run is unconditional, as the end is tested in __EndLoop alone. Repeats keep their
// return positions on the same m_stkReturn, so loops and repeats have to close in reverse order of
// opening, or one would jump into the other's body.
void CRender::PushLoop(int32_t start, int32_t end, int32_t step) {
  m_stkLoopIndex.push_back(start);
  m_stkLoopEnd.push_back(end);
  m_stkLoopStep.push_back(step);
  m_stkReturn.push_back(static_cast<int64_t>(m_nReplayPos));
}

void CRender::__Loop() {
  // Separate declarators are evaluated from left to right, which fixes the operand order; as
  // arguments of a single call the three reads could run in any order.
  const int32_t start = GetInt(), end = GetInt(), step = GetInt();
  PushLoop(start, end, step);
}

void CRender::__EffectLoop() {
  auto* effect = static_cast<CEffect*>(static_cast<IHWResource*>(GetDWordPtr()));
  if (effect) effect->Prepare();
  // Deferred objects keep the effect and run its passes when drawn.
  const int32_t passes = m_bDepthSort || !effect ? 1 : effect->GetPass();
  // The loop index doubles as the pass number: an effect with 2 passes replays the body with 0 and
  // then 1.
  PushLoop(0, passes, 1);
}

void CRender::__EndLoop() {
  if (m_stkLoopIndex.empty() || m_stkReturn.empty()) return;
  // A step that cannot reach the end leaves the loop after one pass.
  const int64_t next = static_cast<int64_t>(m_stkLoopIndex.back()) + m_stkLoopStep.back();
  // The sum is made in 64 bits, so it cannot wrap before the comparison, and a value below the
  // 32-bit end fits the index again. For start 0, end 5 and step 2 the body runs with 0, 2 and 4;
  // next is then 6 and the loop closes.
  if (m_stkLoopStep.back() > 0 && next < m_stkLoopEnd.back()) {
    m_stkLoopIndex.back() = static_cast<int32_t>(next);
    m_nReplayPos = static_cast<size_t>(m_stkReturn.back());
    return;
  }
  m_stkLoopIndex.pop_back();
  m_stkLoopEnd.pop_back();
  m_stkLoopStep.pop_back();
  m_stkReturn.pop_back();
}

void CRender::__BeginEffectPass() {
  // The innermost index is taken as the pass, so no other loop may be open between the effect loop
  // and this operation.
  if (!m_stkLoopIndex.empty() && m_pRender) m_pRender->BeginEffectPass(m_stkLoopIndex.back());
}

void CRender::__EndEffectPass() {
  if (!m_stkLoopIndex.empty() && m_pRender) m_pRender->EndEffectPass(m_stkLoopIndex.back());
}

// ---- sights ----

void CRender::__Sight() {
  // The replay position has already passed the operation word, and the sight's length counts from
  // that word.
  const size_t s = m_nReplayPos - 1;
  int32_t w[11];
  // Read before any return, so that a sight that is not skipped goes on with its body. w[k] is
  // word k + 1 of the record; w[4] is the length PopSight stores in word 5.
  for (int32_t& v : w) v = GetInt();
  if (!m_bDirtyRect || !m_pRender || !m_pRender->SupportDirtySwap()) return;
  const int64_t left = w[0], top = w[1], right = w[2], bottom = w[3];
  const tagRECT& d = m_rcDirty;
  // Edges that merely touch do not meet: a sight ending at 100 and a dirty rectangle starting at
  // 100 share no pixel. A skipped body replays none of its pushes and pops, so a sight has to
  // enclose balanced scopes.
  const bool meets = left < d.right && d.left < right && top < d.bottom && d.top < bottom;
  // A length that does not move forward cannot skip anything.
  if (!meets && w[4] > 11) m_nReplayPos = s + static_cast<uint32_t>(w[4]);
}

void CRender::__Test() {
  for (int i = 0; i < 4; ++i) GetFloat();
}

void CRender::__Probe() { GetInt(); }

void CRender::__Trace() { GetDWordPtr(); }

// ---- depth-sorted sections ----

void CRender::__BeginZSort() {
  RenderObjectList& list = m_stkRenderObjects.back();
  // Only the outermost section empties the list and turns sorting on; an inner one shares the
  // list, and its own order is ignored at its end.
  if (list.nesting == 0) {
    m_bDepthSort = true;
    list.objects.clear();
  }
  ++list.nesting;
}

void CRender::__EndZSort() {
  const int nearestFirst = GetInt();
  RenderObjectList& list = m_stkRenderObjects.back();
  // An inner section closes into the outer one; an unopened one is ignored.
  if (list.nesting <= 0 || --list.nesting > 0) return;
  std::vector<RenderObject> objects;
  objects.swap(list.objects);
  // The sort is stable so that objects of equal depth keep their order in the list. Depths 5, 2, 5
  // become 2, 5, 5 here and 5, 5, 2 in the other branch, the first 5 leading both times.
  if (nearestFirst != 0) {
    std::stable_sort(objects.begin(), objects.end(),
                     [](const RenderObject& a, const RenderObject& b) { return a.depth < b.depth; });
  } else {
    std::stable_sort(objects.begin(), objects.end(),
                     [](const RenderObject& a, const RenderObject& b) { return a.depth > b.depth; });
  }
  // Matrix, pixel unit and margin scale are saved around the drawing, and the depth test goes back
  // to m_bZTest, so operations after the section find the state from before it.
  __PushMatrix();
  m_stkPixelUnit.Push();
  const bool marginScale = m_bMarginScale;
  for (const RenderObject& object : objects) DrawRenderObject(object);
  if (m_pRender) m_pRender->EnableZ(m_bZTest);
  m_bMarginScale = marginScale;
  m_stkPixelUnit.Pop();
  __PopMatrix();
  m_bDepthSort = false;
}
