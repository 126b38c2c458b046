// The scoped and composite recorders on the counting backend: render-to-
// texture operands, the two-eye copies and their bookmarks, effect scopes,
// lines and quads from Python objects.
#include <gtest/gtest.h>

#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/testing/scripted_vr_presenter.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/transforms.h"

class CRenderTestAccess {
 public:
  // Swaps the backend pointer directly, with no window or render thread involved. The recordings
  // below are returned by reference, so a later read through the same reference shows words added
  // since.
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static const std::vector<RenderWord>& Back(CRender* r) { return r->m_vBack; }
  static const AnimTargetList& BackAnims(CRender* r) { return *r->m_pBackAnim; }
  static const HWResourceList& BackResources(CRender* r) { return *r->m_pBackRes; }
};

namespace {

// Registered during static initialisation, before the tests run; the test framework then owns and
// deletes the environment.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

using Words = std::vector<RenderWord>;

// A pointer as it appears in the word stream. Callers cast to IHWResource first, because the
// address of a base part can differ from that of the whole object.
RenderWord Ptr(const void* p) { return static_cast<RenderWord>(reinterpret_cast<uintptr_t>(p)); }

// Records into the back buffer without playing it, so the tests compare plain words and nothing is
// drawn.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_render = new CRender;
    CRenderTestAccess::SetBackend(m_render, &m_backend);
  }
  // The recording is dropped first, while the backend is still attached. The backend is a member
  // of the fixture, so it is detached before the renderer is deleted.
  void TearDown() override {
    m_render->CancelRender();
    CRenderTestAccess::SetBackend(m_render, nullptr);
    delete m_render;
    // Textures that held GPU objects go on the render thread's pass.
    IHWResource::FreeDeadResource(&m_backend);
  }
  const Words& Back() { return CRenderTestAccess::Back(m_render); }

  TestBackend m_backend;
  CRender* m_render = nullptr;
};

TEST_F(RecorderTest, RenderToTextureExOperandIsZeroOrTheBlockLength) {
  auto* texture = new CRenderTexture(m_render);
  m_render->BeginRenderToTextureEx(texture, false);
  // Kept as an index, since further recording can move the vector's storage.
  const size_t operand = Back().size() - 1;
  m_render->DrawRect(0, 0, 1, 1);
  m_render->EndRenderToTextureEx(texture);
  // Without refresh the operand is still zero once the block has been closed.
  EXPECT_EQ(0u, Back()[operand]);
  EXPECT_EQ(RC_BeginRenderToTextureEx, Back()[operand - 2]);

  m_render->CancelRender();
  m_render->BeginRenderToTextureEx(texture, true);
  const size_t index = Back().size() - 1;
  m_render->DrawRect(0, 0, 1, 1);  // 5 words
  m_render->EndRenderToTextureEx(texture);  // 2 words, then the closing Jump
  // From the word after the operand through the texture of operation 20.
  EXPECT_EQ(7u, Back()[index]);
  // The rectangle fills index + 1 to index + 5, which puts the end code at index + 6.
  EXPECT_EQ(RC_EndRenderToTextureEx, Back()[index + 6]);
  EXPECT_EQ(Ptr(static_cast<IHWResource*>(texture)), Back()[index + 7]);
  texture->Release();
}

TEST_F(RecorderTest, StereoFirstEyeIsCopiedForTheSecondWithEyeWordTwo) {
  auto* stereo = new CStereoRenderTexture(m_render);
  // The number of words between begin and end: none, one or two rectangles of five words.
  for (int k : {0, 5, 10}) {
    m_render->CancelRender();
    const CRender::TwoEyeBookmark mark = m_render->BeginStereo(stereo);
    // The eye number is the third word of the begin operation, after the code and the texture.
    EXPECT_EQ(2, mark.eyeOffset);
    for (int i = 0; i < k / 5; ++i) m_render->DrawRect(1, 2, 3, 4);
    ASSERT_TRUE(m_render->EndStereo(stereo, mark));
    const size_t start = static_cast<size_t>(mark.start);
    const size_t first = static_cast<size_t>(k) + 5;  // 21, st, eye, ..., 22, st
    // Two eye blocks and the closing Jump of two words. One rectangle makes each block 10 words
    // long, so 22 words follow the start.
    ASSERT_EQ(start + 2 * first + 2, Back().size()) << k;
    const Words eye1(Back().begin() + start, Back().begin() + start + first);
    Words eye2(Back().begin() + start + first, Back().begin() + start + 2 * first);
    EXPECT_EQ(1u, eye1[2]);
    EXPECT_EQ(2u, eye2[2]);
    // With the eye word set back to 1 the blocks must match exactly, which shows that nothing else
    // differs.
    eye2[2] = 1;
    EXPECT_EQ(eye1, eye2) << k;
    EXPECT_EQ(RC_EndStereoRenderToTexture, eye2[first - 2]);
  }
  stereo->Release();
}

TEST_F(RecorderTest, AnimatedWordInTheFirstVREyeDrivesOneWordInEachEye) {
  scenegl_testing::ScriptedVRPresenter presenter;
  presenter.capabilities = vesk::IVRPresenter::kPoseDevice;
  auto* vr = new CVRTexture(m_render, &presenter);
  auto* transform = new CVRTransform(m_render, &presenter);
  const CRender::TwoEyeBookmark mark = m_render->BeginVR(vr);
  m_render->TransformView(transform);
  // Counted after the first eye is recorded, so the growth seen later comes from the copy made by
  // EndVR.
  const size_t resourcesBefore = CRenderTestAccess::BackResources(m_render).size();
  ASSERT_TRUE(m_render->EndVR(vr, mark));
  const AnimTargetList& anims = CRenderTestAccess::BackAnims(m_render);
  ASSERT_EQ(2u, anims.size());
  EXPECT_EQ(anims[0].interpolator, anims[1].interpolator);
  EXPECT_EQ(transform->GetInterpolator(), anims[0].interpolator);
  // Both targets name the same word of their own eye block, so their distance is the length of one
  // block. Adding it to the start plus two lands on the second eye's number, which is 5 here where
  // a stereo block has 2.
  const uint32_t shift = anims[1].word - anims[0].word;
  EXPECT_EQ(RC_TransformView, Back()[anims[0].word - 2]);
  EXPECT_EQ(RC_TransformView, Back()[anims[1].word - 2]);
  EXPECT_EQ(5u, Back()[mark.start + shift + 2]);
  // The transform is held once more for the second eye.
  EXPECT_EQ(resourcesBefore + 1, CRenderTestAccess::BackResources(m_render).size());
  // The presenter is a local and ends before TearDown, so the objects built on it are released and
  // freed here, after the recording that holds them is dropped.
  m_render->CancelRender();
  transform->Release();
  vr->Release();
  IHWResource::FreeDeadResource(&m_backend);
}

TEST_F(RecorderTest, WrongBookmarkCopiesNothingAndClosesTheScope) {
  auto* stereo = new CStereoRenderTexture(m_render);
  const CRender::TwoEyeBookmark mark = m_render->BeginStereo(stereo);
  m_render->DrawRect(1, 2, 3, 4);
  const size_t before = Back().size();
  CRender::TwoEyeBookmark wrong = mark;
  wrong.start += 1;  // would steer the copy and the eye write elsewhere
  // The call reports failure but still ends the open scope, so a bad bookmark cannot leave the
  // recorder inside it.
  EXPECT_FALSE(m_render->EndStereo(stereo, wrong));
  EXPECT_EQ(0u, m_render->OpenTwoEyeScopes());
  // Only the end operation and the closing Jump.
  ASSERT_EQ(before + 4, Back().size());
  EXPECT_EQ(RC_EndStereoRenderToTexture, Back()[before]);
  // The first eye's number is untouched.
  EXPECT_EQ(1u, Back()[mark.start + 2]);
  // Nothing open: a second end records nothing.
  EXPECT_FALSE(m_render->EndStereo(stereo, mark));
  EXPECT_EQ(before + 4, Back().size());

  // An inner scope must be closed first: the outer bookmark is refused and
  // the inner scope closes on its own texture.
  m_render->CancelRender();
  auto* inner = new CStereoRenderTexture(m_render);
  const CRender::TwoEyeBookmark outerMark = m_render->BeginStereo(stereo);
  const CRender::TwoEyeBookmark innerMark = m_render->BeginStereo(inner);
  const size_t at = Back().size();
  EXPECT_FALSE(m_render->EndStereo(stereo, outerMark));
  EXPECT_EQ(Ptr(static_cast<IHWResource*>(inner)), Back()[at + 1]);
  // The refused call closed the inner scope, so the outer one is now innermost and the same
  // bookmark is accepted.
  EXPECT_TRUE(m_render->EndStereo(stereo, outerMark));
  (void)innerMark;
  m_render->CancelRender();
  inner->Release();
  stereo->Release();
}

TEST_F(RecorderTest, PythonScratchTargetReadsSizeThenOptionalColour) {
  PyObject* w = PyLong_FromLong(64);
  PyObject* h = PyLong_FromLong(32);
  PyObject* alpha = PyFloat_FromDouble(200);
  m_render->BeginRenderToTexture(w, h, alpha);
  m_render->EndRenderToTexture();
  // Sizes are stored as integers and colours as the bits of a float. Just the first colour value
  // is passed, so the other three are recorded as 0.
  const Words want{RC_Jump, 0, RC_BeginRenderToTexture, 64, 32, WordFromFloat(200), WordFromFloat(0),
                   WordFromFloat(0), WordFromFloat(0), RC_EndRenderToTexture, RC_Jump, 0};
  EXPECT_EQ(want, Back());
  Py_DECREF(w);
  Py_DECREF(h);
  Py_DECREF(alpha);
}

// A backend short of video memory: every target creation is refused for
// want of it, and memory counts as free below |freeBytes|.
class ShortOfMemory : public TestBackend {
 public:
  // Counts the attempt and returns -2, with the output nulled so that the caller is left with no
  // texture.
  int CreateTexture(void**& out, unsigned int&, unsigned int&, unsigned long, TexFormat) override {
    ++creations;
    out = nullptr;
    return -2;
  }
  unsigned long GetFreeMemory() override { return freeBytes; }
  int creations = 0;
  unsigned long freeBytes = 0;
};

TEST(RenderTargetMemoryTest, RecoveryDoublesTheRequestUntilNothingMoreIsFreed) {
  ShortOfMemory backend;
  // 16 x 16 pixels at 4 bytes each make 1024; 2048 still fits in 3000 and 4096 does not.
  backend.freeBytes = 3000;  // a 16 x 16 target needs 1024, then 2048, then 4096
  CRender* render = new CRender;
  CRenderTestAccess::SetBackend(render, &backend);
  auto* target = new CRenderTexture(render);
  // Succeeds although the backend refuses each texture, because no creation is tried yet; the
  // attempts counted below come from __Create.
  ASSERT_TRUE(target->Create(16, 16));
  EXPECT_FALSE(target->__Create(16, 16, TEX_FMT_ARGB));
  // The first refusal, then one attempt per request: 1024 and 2048 are
  // granted, 4096 is not and ends the loop.
  EXPECT_EQ(4, backend.creations);
  EXPECT_EQ(nullptr, target->GetTexture());
  // The flag is static and would otherwise carry the shortage into later tests.
  IHWResource::s_bLowVRAM = false;
  target->Release();
  CRenderTestAccess::SetBackend(render, nullptr);
  delete render;
}

TEST_F(RecorderTest, EffectScopeOfNoneRecordsNothing) {
  m_render->PushEffect(nullptr);
  m_render->PopEffect();
  EXPECT_TRUE(Back().empty());
  m_render->PopEffect();  // an unbalanced pop records nothing either
  EXPECT_TRUE(Back().empty());
}

TEST_F(RecorderTest, PythonLineOnThisBackendIsOperation67AndBadVerticesReadAsZero) {
  PyObject* v[5];
  // The values 1.5 to 5.5 are exact as floats, so they can be compared for equality.
  for (int i = 0; i < 5; ++i) v[i] = PyFloat_FromDouble(i + 1.5);
  m_render->DrawLineEx(v[0], v[1], v[2], v[3], v[4]);
  ASSERT_EQ(6u, Back().size());
  EXPECT_EQ(RC_DrawLineEx, Back()[0]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i + 1.5f, FloatFromWord(Back()[1 + i]));

  m_render->CancelRender();
  PyObject* good = Py_BuildValue("(fffff)", 1.0, 2.0, 3.0, 4.0, 5.0);
  PyObject* shortOne = Py_BuildValue("(ff)", 7.0, 8.0);
  // A tuple of two and None each become five zeros; the 7 and 8 that could be read are not kept.
  // The failure must also leave no Python exception pending.
  m_render->DrawQuadWithTexCoord(good, shortOne, Py_None, good);
  EXPECT_FALSE(PyErr_Occurred());
  // One code and four vertices of five floats, which start at words 1, 6, 11 and 16.
  ASSERT_EQ(21u, Back().size());
  EXPECT_EQ(RC_DrawQuadWithTexCoord, Back()[0]);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(i + 1.0f, FloatFromWord(Back()[1 + i]));
    EXPECT_EQ(0.0f, FloatFromWord(Back()[6 + i]));
    EXPECT_EQ(0.0f, FloatFromWord(Back()[11 + i]));
    EXPECT_EQ(i + 1.0f, FloatFromWord(Back()[16 + i]));
  }
  Py_DECREF(good);
  Py_DECREF(shortOne);
  for (PyObject* o : v) Py_DECREF(o);
}

}  // namespace
