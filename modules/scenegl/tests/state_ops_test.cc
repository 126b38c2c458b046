// Replay of the state and transform operations against the counting backend;
// matrices are checked against GLM.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/transforms.h"
#include "modules/scenegl/tests/test_backend.h"

// Replays state and transform operations and then reads the renderer's stacks, or the calls and
// rectangles that reached the TestBackend. Tests record through CRender and Play, or pass raw
// words to PlayWords when they need an operation's exact arguments. CRenderTestAccess exposes the
// private stacks for the checks. State left on those stacks carries over from one replay to the
// next within a test, and several tests build on that, so the order of their steps matters.
class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  // Hands the recorded frame to the front and replays it.
  static void Play(CRender* r) {
    r->m_vFront.swap(r->m_vBack);
    r->m_vBack.clear();
    r->m_nWritePos = 0;
    r->Replay(CRender::s_opHandlers);
  }
  // Overwrites the front buffer only; the stacks keep what earlier replays left on them.
  static void PlayWords(CRender* r, const std::vector<RenderWord>& words) {
    r->m_vFront = words;
    r->Replay(CRender::s_opHandlers);
  }
  static unsigned long Color(CRender* r) { return r->m_stkColor.Current(); }
  static float Alpha(CRender* r) { return r->m_stkAlpha.Current(); }
  static bool Rotated(CRender* r) { return r->m_stkRotated.Top() != 0; }
  static const StkBound& Bounds(CRender* r) { return r->m_stkBound; }
  static const Matrix44f& View(CRender* r) { return r->m_stkView.Top(); }
  static const Matrix44f& Proj(CRender* r) { return r->m_stkProj.Top(); }
  static size_t ViewportDepth(CRender* r) { return r->m_stkViewport.size(); }
  static void SetDirty(CRender* r, tagRECT rect) {
    r->m_bDirtyRect = true;
    r->m_rcDirty = rect;
  }
};

namespace {

// The hint tests share it.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

class StateOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_render = new CRender;
    CRenderTestAccess::SetBackend(m_render, &m_backend);
  }
  // The backend is detached before the renderer is deleted, and as a member it is destroyed after
  // both steps.
  void TearDown() override {
    CRenderTestAccess::SetBackend(m_render, nullptr);
    delete m_render;
  }
  void Play() { CRenderTestAccess::Play(m_render); }

  TestBackend m_backend;
  CRender* m_render = nullptr;
};

// Compares in storage order, without transposing, so both types must lay out elements alike: GLM
// stores columns one after another, which puts the translation at 12 to 14.
void ExpectMatrix(const Matrix44f& m, const glm::mat4& g) {
  const float* p = glm::value_ptr(g);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], p[i], 1e-5) << "element " << i;
}

TEST_F(StateOpsTest, ColourAndAlphaArithmetic) {
  m_render->SetColor(255, 255, 0, 0);
  m_render->PushColor(128, 255, 255, 255);
  Play();
  // A pushed colour multiplies the current one by channel: alpha 255 * 128 / 255 = 0x80, red stays
  // 255, and green and blue stay 0.
  EXPECT_EQ(CRenderTestAccess::Color(m_render), 0x80FF0000ul);
  m_render->PopColor();
  m_render->PopColor();  // unpaired: back to opaque white
  Play();
  EXPECT_EQ(CRenderTestAccess::Color(m_render), 0xFFFFFFFFul);

  struct Case {
    // The set value is clamped to 0..1 and so is its product with the pushed one: 1.7 counts as 1,
    // and 0.5 * -1 ends at 0. NaN also has to end at 0, which a plain comparison clamp could let
    // through.
    float set, push, want;
  } cases[] = {{1.7f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.25f}, {0.5f, -1.0f, 0.0f}, {-3.0f, 1.0f, 0.0f}, {0.8f, NAN, 0.0f}};
  for (const Case& c : cases) {
    m_render->SetAlpha(c.set);
    m_render->PushAlpha(c.push);
    Play();
    EXPECT_FLOAT_EQ(CRenderTestAccess::Alpha(m_render), c.want) << c.set << " " << c.push;
  }
}

TEST_F(StateOpsTest, WorldTransformsMatchGlm) {
  m_render->Translate(10, 20);
  m_render->Rotate(0.3f);
  m_render->Scale(2, 3);
  m_render->Translate3D(1, 2, 3);
  m_render->Rotate3D(0.7f, 0, 1, 0);
  m_render->Scale3D(1, 1, 4);
  Play();
  glm::mat4 g(1.0f);
  // Each GLM call multiplies on the right, as the recorded operations must, so the order here has
  // to match the recording. The flat operations become 3D ones with z translation 0, rotation
  // about z and z scale 1.
  g = glm::translate(g, glm::vec3(10, 20, 0));
  g = glm::rotate(g, 0.3f, glm::vec3(0, 0, 1));
  g = glm::scale(g, glm::vec3(2, 3, 1));
  g = glm::translate(g, glm::vec3(1, 2, 3));
  g = glm::rotate(g, 0.7f, glm::vec3(0, 1, 0));
  g = glm::scale(g, glm::vec3(1, 1, 4));
  ExpectMatrix(m_render->GetTopMatrix(), g);
  EXPECT_TRUE(CRenderTestAccess::Rotated(m_render));
}

TEST_F(StateOpsTest, QuaternionAnimationsRotateTheWorldByTheirCurrentOrientation) {
  const float half = 0.6f;
  // A turn of 1.2 radians about z, which makes the quaternion (0, 0, sin 0.6, cos 0.6).
  const glm::quat q = glm::angleAxis(2 * half, glm::vec3(0, 0, 1));
  const float from[4] = {0, 0, 0, 1};
  const float to[4] = {q.x, q.y, q.z, q.w};
  // No duration: the orientation is the target at once.
  auto* target = new CQuaternionTargetTransform(&m_backend, 0.0f, from, to);
  auto* turning = new CQuaternionVelocityTransform(&m_backend, 0, 0, 1);
  // The word carries the address of the IHWResource base, so the cast to it comes before the
  // reinterpretation.
  const RenderWord targetWord = reinterpret_cast<uintptr_t>(static_cast<IHWResource*>(target));
  const RenderWord turningWord = reinterpret_cast<uintptr_t>(static_cast<IHWResource*>(turning));

  CRenderTestAccess::PlayWords(m_render, {RC_RotateQuaternionTargetAnim, targetWord, 0});
  ExpectMatrix(m_render->GetTopMatrix(), glm::mat4_cast(q));
  EXPECT_EQ(m_backend.Count("SetWorldTransform"), 1);

  // As the plain quaternion rotation, after a translation.
  m_render->IdentityWorld();
  m_render->Translate(10, 20);
  m_render->RotateQuaternion(q.x, q.y, q.z, q.w);
  Play();
  // Taken as a copy, since the replays below change the top of the world stack.
  const Matrix44f plain = m_render->GetTopMatrix();
  m_render->IdentityWorld();
  m_render->Translate(10, 20);
  Play();
  // The translation played just before is still on the stack, so this rotation lands on top of it
  // as in the plain version.
  CRenderTestAccess::PlayWords(m_render, {RC_RotateQuaternionTargetAnim, targetWord, 0});
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m_render->GetTopMatrix().m[i], plain.m[i]) << i;

  // A velocity transform not yet evaluated stands at the identity; a null
  // transform does nothing, not even send the matrix.
  const Matrix44f before = m_render->GetTopMatrix();
  const int sent = m_backend.Count("SetWorldTransform");
  CRenderTestAccess::PlayWords(m_render, {RC_RotateQuaternionVelocityAnim, turningWord, 0});
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m_render->GetTopMatrix().m[i], before.m[i]) << i;
  // Turning by the identity leaves the matrix as it was but still sends it once; the null
  // transforms below add nothing to this count.
  EXPECT_EQ(m_backend.Count("SetWorldTransform"), sent + 1);
  CRenderTestAccess::PlayWords(m_render, {RC_RotateQuaternionTargetAnim, 0, 0, RC_RotateQuaternionVelocityAnim, 0, 0});
  EXPECT_EQ(m_backend.Count("SetWorldTransform"), sent + 1);
  target->Release();
  turning->Release();
}

TEST_F(StateOpsTest, RotationAnglesAreReduced) {
  // A full turn has to reduce to no rotation, with the rotated mark left unset as well as the
  // matrix at identity.
  m_render->Rotate(6.2831855f);
  Play();
  ExpectMatrix(m_render->GetTopMatrix(), glm::mat4(1.0f));
  EXPECT_FALSE(CRenderTestAccess::Rotated(m_render));

  m_render->Rotate(-1.5707964f);
  Play();
  // -pi/2 is brought into the range from 0 to a full turn: 6.283185 - 1.570796 = 4.712389.
  ExpectMatrix(m_render->GetTopMatrix(), glm::rotate(glm::mat4(1.0f), 4.712389f, glm::vec3(0, 0, 1)));
  EXPECT_TRUE(CRenderTestAccess::Rotated(m_render));
}

TEST_F(StateOpsTest, PoppedWorldReachesTheBackendOnlyWhenChecked) {
  m_render->PushMatrix();
  m_render->Translate(5, 5);
  m_render->PopMatrix();
  Play();
  EXPECT_EQ(m_backend.Count("SetWorldTransform"), 0);
  ExpectMatrix(m_render->GetTopMatrix(), glm::mat4(1.0f));
  // Called directly, not recorded. The first call sends the matrix left pending by the pop; the
  // second finds nothing new to send.
  m_render->CheckMatrix();
  EXPECT_EQ(m_backend.Count("SetWorldTransform"), 1);
  m_render->CheckMatrix();
  EXPECT_EQ(m_backend.Count("SetWorldTransform"), 1);
}

TEST_F(StateOpsTest, IdentityWorldEndsInAWholeBufferPerspective) {
  // A dirty rectangle away from the origin makes the check meaningful: a viewport taken from it
  // would start at 100, not 0.
  CRenderTestAccess::SetDirty(m_render, tagRECT{100, 100, 200, 150});
  m_render->PushColor(10, 10, 10, 10);
  m_render->IdentityWorld();
  Play();
  const VESKVIEWPORT& vp = m_render->GetTopViewport();
  EXPECT_EQ(vp.left, 0u);
  EXPECT_EQ(vp.width, m_backend.bufferWidth);
  EXPECT_EQ(vp.height, m_backend.bufferHeight);
  // A perspective projection carries the depth into w.
  EXPECT_NE(CRenderTestAccess::Proj(m_render).m[11], 0.0f);
  // An orthographic projection would have 1 here and 0 in element 11.
  EXPECT_EQ(CRenderTestAccess::Proj(m_render).m[15], 0.0f);
  EXPECT_FLOAT_EQ(m_backend.lastClearZ, 1.0f);
  EXPECT_EQ(CRenderTestAccess::Color(m_render), 0xFFFFFFFFul);
}

TEST_F(StateOpsTest, ViewRotationsMatchGlm) {
  // A quaternion holds the sine and cosine of half the angle, so 0.25 here matches the 0.5 given
  // to GLM below.
  const float s = std::sin(0.25f), c = std::cos(0.25f);
  m_render->TranslateView(1, 2, 3);
  m_render->RotateView(0, 0, s, c);  // quaternion x, y, z, w
  Play();
  glm::mat4 g = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  g = g * glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1));
  ExpectMatrix(CRenderTestAccess::View(m_render), g);
}

TEST_F(StateOpsTest, NestedHardBoundsSetAndRestoreTheScissor) {
  m_render->IdentityWorld();
  m_render->PushBound(10, 10, 110, 110, 0, 0, 0, 0);
  m_render->PushBound(50, 0, 200, 60, 0, 0, 0, 0);
  m_render->PopBound();
  m_render->PushBound(0, 0, 50, 50, 4, 4, 4, 4);  // soft: clip off
  m_render->PopBound();
  m_render->PopBound();
  Play();
  // One clip for each push and each pop. Four times -1 means no scissor.
  ASSERT_EQ(m_backend.clips.size(), 6u);
  auto expect = [&](size_t i, long l, long t, long r, long b) {
    const tagRECT& c = m_backend.clips[i];
    EXPECT_EQ(c.left, l) << i;
    EXPECT_EQ(c.top, t) << i;
    EXPECT_EQ(c.right, r) << i;
    EXPECT_EQ(c.bottom, b) << i;
  };
  expect(0, 10, 10, 110, 110);
  // The inner bound is cut by the outer one: left is max(50, 10), top max(0, 10), right min(200,
  // 110) and bottom min(60, 110).
  expect(1, 50, 10, 110, 60);
  expect(2, 10, 10, 110, 110);
  expect(3, -1, -1, -1, -1);
  expect(4, 10, 10, 110, 110);
  expect(5, -1, -1, -1, -1);
  EXPECT_TRUE(CRenderTestAccess::Bounds(m_render).Empty());
}

TEST_F(StateOpsTest, BoundsFollowTheWorldAndTheViewport) {
  m_render->IdentityWorld();
  m_render->Translate(700, 500);
  m_render->PushBound(0, 0, 300, 300, 0, 0, 0, 0);
  m_render->IdentityBound();
  Play();
  ASSERT_EQ(m_backend.clips.size(), 2u);
  EXPECT_EQ(m_backend.clips[0].left, 700);
  // 700 + 300 = 1000 is cut to the width of 800, and 500 + 300 = 800 below to the height of 600.
  EXPECT_EQ(m_backend.clips[0].right, 800);  // cut to the viewport
  EXPECT_EQ(m_backend.clips[0].bottom, 600);
  EXPECT_EQ(m_backend.clips[1].left, -1);
  EXPECT_TRUE(CRenderTestAccess::Bounds(m_render).Empty());
}

TEST_F(StateOpsTest, UnpairedPopsKeepTheBaseElements) {
  m_render->PopTransform();
  m_render->PopViewport();
  m_render->PopRenderView();
  m_render->PopBlendFunc();
  m_render->PopZTestFunc();
  m_render->PopBound();
  m_render->PopCullMode();
  m_render->PopPixelUnit();
  // Recorded after the pops to show that the replay went on and that a base world matrix is still
  // there to change.
  m_render->Translate(3, 4);
  Play();
  EXPECT_EQ(CRenderTestAccess::ViewportDepth(m_render), 1u);
  EXPECT_FLOAT_EQ(m_render->GetTopMatrix().m[12], 3.0f);
  EXPECT_EQ(m_backend.Count("SetBlendFunc"), 0);
  EXPECT_EQ(m_backend.Count("SetZTestFunc"), 0);
}

// Every handler reads exactly its operation's argument words: a SetColor
// placed after it still reads its own four (an argument read as an operation
// ends the frame).
TEST_F(StateOpsTest, HandlersConsumeTheirArguments) {
  int handled = 0;
  for (uint32_t op = 1; op <= kRenderOpCount; ++op) {
    if (!CRender::s_opHandlers[op] || op == RC_Jump) continue;
    ++handled;
    std::vector<RenderWord> words{op};
    // Object arguments null; the rest 1.0.
    for (int i = 0; i < g_RenderOps[op].count; ++i) {
      // An 'o' marks an object argument. It gets null, because a handler would take any other
      // made-up word for a pointer.
      words.push_back(g_RenderOps[op].args[i] == 'o' ? 0 : WordFromFloat(1.0f));
    }
    words.push_back(RC_SetColor);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) words.push_back(WordFromFloat(v));
    CRenderTestAccess::PlayWords(m_render, words);
    EXPECT_EQ(CRenderTestAccess::Color(m_render), 0x01020304ul) << g_RenderOps[op].name;
    // Sets the colour to 0 between operations. Without this, the value left by the previous round
    // would let a handler that loses its place pass the check.
    CRenderTestAccess::PlayWords(m_render, {RC_SetColor, 0, 0, 0, 0});
  }
  // Shows that the loop did run over the handlers; adding or removing one means changing this
  // number.
  EXPECT_EQ(handled, 115);
}

TEST_F(StateOpsTest, SoftBoundsCutRectanglesIntoFadingBlocks) {
  // The edges come first, then the fade widths, of which the second is the right one, then the
  // alpha and the hard mark.
  const DRAWBOUND soft{10, 10, 20, 20, 0, 10, 0, 0, 1.0f, false};  // right fade only
  // Wholly inside: one piece.
  m_render->DrawRectBound(12, 12, 18, 18, 0xFF102030ul, &soft, 0, 0, 0, 1, 1);
  ASSERT_EQ(m_backend.rects.size(), 1u);
  EXPECT_EQ(m_backend.rects[0][0].color, 0xFF102030ul);

  // Across the right edge: the centre block and the right fade.
  m_backend.rects.clear();
  m_render->DrawRectBound(10, 10, 30, 20, 0xFF000000ul, &soft, 0, 0, 0, 1, 1);
  ASSERT_EQ(m_backend.rects.size(), 2u);
  const std::vector<Rect2DGeometry>& centre = m_backend.rects[0];
  EXPECT_FLOAT_EQ(centre[1].x, 20);
  // The rectangle runs from 10 to 30 and is cut at 20, halfway, so u is (20 - 10) / (30 - 10) =
  // 0.5.
  EXPECT_FLOAT_EQ(centre[1].u, 0.5f);  // texture cut where the block ends
  const std::vector<Rect2DGeometry>& fade = m_backend.rects[1];
  EXPECT_FLOAT_EQ(fade[0].x, 20);
  // The fade ends at the bound's right edge plus its width, 20 + 10.
  EXPECT_FLOAT_EQ(fade[1].x, 30);
  EXPECT_EQ(fade[0].color >> 24, 0xFFul);  // inner side opaque
  EXPECT_EQ(fade[1].color >> 24, 0ul);     // outer side clear

  // Fades of 0 without the hard mark: only the centre block.
  m_backend.rects.clear();
  const DRAWBOUND flat{10, 10, 20, 20, 0, 0, 0, 0, 0.5f, false};
  m_render->DrawRectBound(0, 0, 30, 30, 0xFF000000ul, &flat, 0, 0, 0, 1, 1);
  ASSERT_EQ(m_backend.rects.size(), 1u);
  // The bound's own alpha scales the colour: 255 * 0.5 = 127.5, cut to 127.
  EXPECT_EQ(m_backend.rects[0][0].color >> 24, 127ul);
  EXPECT_FLOAT_EQ(m_backend.rects[0][0].x, 10);

  // Inverted bound: nothing.
  m_backend.rects.clear();
  // Right lies left of left and bottom above top, so no area remains to draw.
  const DRAWBOUND inverted{20, 20, 10, 10, 0, 0, 0, 0, 1.0f, false};
  m_render->DrawRectBound(0, 0, 30, 30, 0xFF000000ul, &inverted, 0, 0, 0, 1, 1);
  EXPECT_TRUE(m_backend.rects.empty());
}

}  // namespace
