// Dirty regions and sights: the recording-side mirror of the world matrix,
// window rectangles of local points, and the Sight records a partial redraw
// skips or a later frame copies.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/hwresource.h"
#include "vesk/interpolator/interpolator.h"

namespace {

// Truncated toward zero; values no 32-bit integer holds read as 0.
int64_t TruncatePixel(float v) { return std::fabs(v) < 2.0e9f ? static_cast<int64_t>(v) : 0; }

// Operands of a Sight, after the operation word: four edges in words 1 to 4, the length in 5, then
// first index and count for targets (6, 7), resources (8, 9) and messages (10, 11).
constexpr uint32_t kSightWords = 11;

}  // namespace

void CRender::ResetMirror() {
  while (m_stkMirror.Size() > 1) m_stkMirror.Pop();
  m_stkMirror.Top().identity();
}

tagRECT CRender::WindowRectOf(float x1, float y1, float x2, float y2) {
  const Matrix44f& m = m_stkMirror.Top();
  Vector3f p(x1, y1, 0), q(x2, y2, 0);
  p *= m;
  q *= m;
  tagRECT w{0, 0, 0, 0};
  if (m_pRender) m_pRender->DxGetWindowRect(&w);
  // One pixel is added on each side to make up for the truncation: 10.7 to 20.3 becomes 9 to 21.
  // With no renderer the size stays 0 and clamping is left out, as it would pull the right and
  // bottom edges to 0.
  const int64_t width = w.right - w.left, height = w.bottom - w.top;
  tagRECT r{TruncatePixel(p.x) - 1, TruncatePixel(p.y) - 1, TruncatePixel(q.x) + 1, TruncatePixel(q.y) + 1};
  if (width != 0 && height != 0) {
    r.left = std::max<int64_t>(0, r.left);
    r.top = std::max<int64_t>(0, r.top);
    r.right = std::max<int64_t>(0, std::min<int64_t>(width, r.right));
    r.bottom = std::max<int64_t>(0, std::min<int64_t>(height, r.bottom));
  }
  return r;
}

void CRender::DirtyRect(float x1, float y1, float x2, float y2) {
  const tagRECT r = WindowRectOf(x1, y1, x2, y2);
  m_rgnRecorded.Combine(&r);
}

int32_t CRender::PushSight(float x, float y, float width, float height, bool dirty) {
  const tagRECT r = WindowRectOf(x, y, x + width, y + height);
  const uint32_t s = m_nWritePos;
  m_stkSight.push_back(s);
  if (dirty) m_rgnRecorded.Combine(&r);
  AppendOp(RC_Sight);
  for (int64_t edge : {r.left, r.top, r.right, r.bottom}) AppendInt(static_cast<int>(edge));
  // The zeros hold places for the length and the three counts, which PopSight fills in. Until then
  // the length of 0 keeps __Sight from skipping and ReuseSight from copying.
  AppendInt(0);
  AppendInt(static_cast<int>(m_pBackAnim->size()));
  AppendInt(0);
  AppendInt(static_cast<int>(m_pBackRes->size()));
  AppendInt(0);
  AppendInt(static_cast<int>(m_pBackMsg->size()));
  AppendInt(0);
  return static_cast<int32_t>(s);
}

void CRender::PopSight() {
  // Unbalanced pops are the caller's error; nothing to close.
  if (m_stkSight.empty()) return;
  const uint32_t s = m_stkSight.back();
  m_stkSight.pop_back();
  if (static_cast<size_t>(s) + kSightWords >= m_vBack.size()) return;
  // Turns the first index in word k into a count in word k + 1: a list that had 4 entries at the
  // push and has 7 now gives 3.
  auto count = [this, s](uint32_t k, size_t size) {
    m_vBack[s + k + 1] = static_cast<RenderWord>(static_cast<int64_t>(size) - static_cast<int32_t>(m_vBack[s + k]));
  };
  // Measured from the operation word: a sight at 40 closed at write position 90 gets 50, and a
  // skip lands on 90.
  m_vBack[s + 5] = static_cast<RenderWord>(m_nWritePos - s);
  count(6, m_pBackAnim->size());
  count(8, m_pBackRes->size());
  count(10, m_pBackMsg->size());
}

bool CRender::IsFrontOperation(size_t index) {
  // Operation words never change after commit (targets drive argument
  // words only), so one walk per committed frame serves every look-up.
  if (m_nOpIndexPaint != m_nPaintNumber || m_vFrontOps.size() != m_vFront.size()) {
    m_vFrontOps.assign(m_vFront.size(), false);
    size_t k = 0;
    while (k < m_vFront.size() && m_vFront[k] != 0) {
      const uint64_t op = m_vFront[k];
      // An unknown operation has no known operand count, so the walk stops and the words after it
      // are not accepted as operations.
      if (op < 1 || op > kRenderOpCount) break;
      m_vFrontOps[k] = true;
      k += 1 + static_cast<size_t>(g_RenderOps[op].count);
    }
    m_nOpIndexPaint = m_nPaintNumber;
  }
  return index < m_vFrontOps.size() && m_vFrontOps[index];
}

int32_t CRender::ReuseSight(int32_t index) {
  // All tests come before the first write, so a refusal with -1 leaves the frame being recorded as
  // it was.
  const size_t size = m_vFront.size();
  if (index < 0 || static_cast<size_t>(index) + kSightWords >= size) return -1;
  const size_t s = static_cast<size_t>(index);
  if (m_vFront[s] != RC_Sight || !IsFrontOperation(s)) return -1;
  // The render thread may be writing animated words of this frame: each is
  // read whole.
  auto word = [this, s](uint32_t k) {
    return static_cast<uint64_t>(static_cast<uint32_t>(__atomic_load_n(&m_vFront[s + k], __ATOMIC_RELAXED)));
  };
  const uint64_t length = word(5);
  if (length <= kSightWords || s + length >= size) return -1;
  const uint64_t animFirst = word(6), animCount = word(7);
  const uint64_t resFirst = word(8), resCount = word(9);
  const uint64_t msgFirst = word(10), msgCount = word(11);
  // The words were cut to 32 bits when read, so these 64-bit sums cannot wrap.
  if (animFirst + animCount > m_pFrontAnim->size() || resFirst + resCount > m_pFrontRes->size() ||
      msgFirst + msgCount > m_pFrontMsg->size()) {
    return -1;
  }
  // Every target must drive a word of the copy and name a sight inside it.
  for (uint64_t i = animFirst; i < animFirst + animCount; ++i) {
    const AnimTarget& t = (*m_pFrontAnim)[i];
    if (t.word < s || t.word >= s + length || t.sight < s || t.sight >= s + length) return -1;
  }

  const uint32_t n = m_nWritePos;
  // Signed, as the new place may lie before the old one: from 500 to 120 the shift is -380, and a
  // target on word 512 moves to 132.
  const int64_t shift = static_cast<int64_t>(n) - static_cast<int64_t>(s);
  for (size_t k = s; k < s + length; ++k) m_vBack.push_back(__atomic_load_n(&m_vFront[k], __ATOMIC_RELAXED));
  m_nWritePos += static_cast<uint32_t>(length);
  // The first indices now name the ends of the recording lists, so they have to be set before the
  // entries are appended below; the copied counts still hold.
  m_vBack[n + 6] = m_pBackAnim->size();
  m_vBack[n + 8] = m_pBackRes->size();
  m_vBack[n + 10] = m_pBackMsg->size();
  for (uint64_t i = animFirst; i < animFirst + animCount; ++i) {
    AnimTarget t = (*m_pFrontAnim)[i];
    t.interpolator->AddRef();
    t.word = static_cast<uint32_t>(t.word + shift);
    t.sight = static_cast<uint32_t>(t.sight + shift);
    m_pBackAnim->push_back(t);
  }
  for (uint64_t i = resFirst; i < resFirst + resCount; ++i) CacheHWResource((*m_pFrontRes)[i]);
  for (uint64_t i = msgFirst; i < msgFirst + msgCount; ++i) {
    const std::string* text = (*m_pFrontMsg)[i];
    m_pBackMsg->push_back(text);
    m_pool.AddRef(text);
  }
  // This index belongs to the new frame and can be passed in again once that frame is the
  // committed one.
  return static_cast<int32_t>(n);
}
