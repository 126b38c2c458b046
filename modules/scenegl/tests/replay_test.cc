// Replay control and drawing operations against the counting backend:
// repeats, loops, effect passes, sights, depth-sorted sections, filters,
// nine-patches, pie fans, text snapping and zero alpha.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/texture_cell.h"

// Feeds recorded operations to a CRender whose backend is a TestBackend, then checks what reached
// that backend. Most tests record through CRender's own calls and then Play, which moves the
// recording to the front buffer and replays it; others hand the replay a word list directly with
// PlayWords. CRenderTestAccess opens the private buffers, dirty rectangle and colour stack for
// this. The backend's lists and call counts keep growing from one replay to the next, so tests
// with several cases clear them or take a baseline first.
class CRenderTestAccess {
 public:
  // Stores the bare pointer; the fixture owns the backend and sets this back to null before it
  // deletes the renderer.
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void Play(CRender* r) {
    // After the swap the back buffer holds the words of the previous frame. They must be cleared
    // and the write position reset, or the next recording would not start from an empty buffer.
    r->m_vFront.swap(r->m_vBack);
    r->m_vBack.clear();
    r->m_nWritePos = 0;
    r->Replay(CRender::s_opHandlers);
  }
  // Replaces the front buffer and leaves the back buffer alone, so anything recorded but not yet
  // played stays waiting for the next Play.
  static void PlayWords(CRender* r, const std::vector<RenderWord>& words) {
    r->m_vFront = words;
    r->Replay(CRender::s_opHandlers);
  }
  static void SetDirty(CRender* r, bool on, tagRECT rect) {
    r->m_bDirtyRect = on;
    r->m_rcDirty = rect;
  }
  // Packed as alpha, red, green, blue from the top byte down: components 1, 2, 3, 4 read back as
  // 0x01020304.
  static unsigned long Color(CRender* r) { return r->m_stkColor.Current(); }
};

namespace {

// Registered while statics are initialised, so it is in place before the tests start; googletest
// takes ownership and deletes it.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

constexpr float kHalfPi = 1.5707964f;

// A mesh that notes the textures it holds each time it is drawn.
class NotingMesh : public CMesh {
 public:
  // Points the backend data at the mesh itself, merely to make it non-null. Forget must undo this
  // before the last release.
  explicit NotingMesh(CRender* render) : CMesh(render, 0) { m_pBackendData = this; }
  bool Render(ARGB) override {
    // Stores a copy of the map, so a texture change after this draw does not alter what was noted.
    drawn.push_back(m_textures);
    return true;
  }
  // No backend data left, so the last release deletes it at once.
  void Forget() { m_pBackendData = nullptr; }
  std::vector<TextureMap> drawn;
};

// Gives each test a new renderer and backend. The backend is a member, so it outlives the
// renderer, which TearDown deletes before members are destroyed.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_render = new CRender;
    CRenderTestAccess::SetBackend(m_render, &m_backend);
  }
  void TearDown() override {
    // The textures were created with the renderer, so they are released while it still exists.
    for (CTexture* t : m_textures) t->Release();
    CRenderTestAccess::SetBackend(m_render, nullptr);
    delete m_render;
  }
  void Play() { CRenderTestAccess::Play(m_render); }
  int Clears() { return m_backend.Count("ClearColor"); }
  // The fixture keeps the reference that comes with new and drops it in TearDown, so a test must
  // not release the result itself.
  CTexture* Texture(unsigned int width, unsigned int height) {
    m_textures.push_back(new TestTexture(m_render, width, height, L"t", nullptr, false));
    return m_textures.back();
  }
  // Colours of the rectangles drawn, in order, as their blue byte.
  std::vector<int> DrawnBlues() {
    // The first vertex speaks for the whole rectangle. Tests use the blue byte as a label: a
    // colour of 0xFF000003 comes out as 3.
    std::vector<int> out;
    for (const auto& r : m_backend.rects) out.push_back(static_cast<int>(r[0].color & 0xFF));
    return out;
  }

  TestBackend m_backend;
  CRender* m_render = nullptr;
  std::vector<CTexture*> m_textures;
};

TEST_F(ReplayTest, RepeatRunsItsBodyCountPlusOneTimesAndANegativeCountOnce) {
  // The last count is the smallest int, written as a subtraction because 2147483648 does not fit
  // an int literal. Adding one to a negative count would give zero or fewer runs, yet one is
  // expected.
  for (auto [count, runs] : {std::pair{0, 1}, {2, 3}, {-1, 1}, {-2147483647 - 1, 1}}) {
    m_backend.ClearCalls();
    m_render->Repeat(count);
    m_render->Clear(255, 0, 0, 0);
    m_render->EndRepeat();
    Play();
    EXPECT_EQ(Clears(), runs) << count;
  }
}

TEST_F(ReplayTest, LoopIndicesReachTheBodyAndAStepThatCannotEndRunsOnce) {
  struct Case {
    int start, end, step;
    // The backend notes i when pass i begins and -(i + 1) when it ends, so the end of pass 0 is -1
    // and differs from its beginning. The end index is exclusive: 0 to 3 by 1 gives 0, 1, 2.
    // Starting at 2147483646 with step 5 the next index would overflow, so one run is expected:
    // 2147483646, then -2147483647.
    std::vector<int> passes;
  } cases[] = {{0, 3, 1, {0, -1, 1, -2, 2, -3}},
               {5, 3, 1, {5, -6}},
               {0, 5, 0, {0, -1}},
               {0, 5, -1, {0, -1}},
               {2147483646, 2147483647, 5, {2147483646, -2147483647}}};
  for (const Case& c : cases) {
    m_backend.passes.clear();
    CRenderTestAccess::PlayWords(m_render, {RC_Loop, static_cast<RenderWord>(static_cast<int64_t>(c.start)),
                                            static_cast<RenderWord>(static_cast<int64_t>(c.end)),
                                            static_cast<RenderWord>(static_cast<int64_t>(c.step)),
                                            RC_BeginEffectPass, RC_EndEffectPass, RC_EndLoop});
    EXPECT_EQ(m_backend.passes, c.passes) << c.start << " " << c.end << " " << c.step;
  }
}

TEST_F(ReplayTest, EffectLoopRunsEachPassAndOnceInsideADepthSort) {
  auto* effect = new CEffect(static_cast<IRender*>(&m_backend));
  effect->SetPassCount(3);
  // Cast to the IHWResource base first, because reinterpret_cast does not adjust an address
  // between a class and its bases.
  const RenderWord e = static_cast<RenderWord>(reinterpret_cast<uintptr_t>(static_cast<IHWResource*>(effect)));
  const std::vector<RenderWord> scope{RC_PushEffect,   e, RC_EffectLoop, e, RC_BeginEffectPass,
                                      RC_EndEffectPass, RC_EndLoop, RC_PopEffect, 0};
  CRenderTestAccess::PlayWords(m_render, scope);
  EXPECT_EQ(m_backend.passes, (std::vector<int>{0, -1, 1, -2, 2, -3}));

  m_backend.passes.clear();
  std::vector<RenderWord> sorted{RC_BeginZSort};
  // Drops the closing 0 of the scope so that the end of the depth sort can follow it. The 0 after
  // RC_EndZSort is that operation's argument.
  sorted.insert(sorted.end(), scope.begin(), scope.end() - 1);
  sorted.insert(sorted.end(), {RC_EndZSort, 0});
  CRenderTestAccess::PlayWords(m_render, sorted);
  // Three passes are still set on the effect, but inside the section the loop body runs for pass 0
  // alone.
  EXPECT_EQ(m_backend.passes, (std::vector<int>{0, -1}));
  effect->Release();
}

TEST_F(ReplayTest, UnbalancedEndsLeaveTheReplayGoing) {
  // The 1 after RC_EndZSort is its argument. The closing SetColor is the probe: its colour can
  // arrive only if the replay got past each unmatched end and kept its place in the words.
  CRenderTestAccess::PlayWords(m_render, {RC_EndRepeat, RC_EndLoop, RC_BeginEffectPass, RC_EndEffectPass,
                                          RC_EndZSort, 1, RC_EndLoop, RC_SetColor, WordFromFloat(1),
                                          WordFromFloat(2), WordFromFloat(3), WordFromFloat(4)});
  EXPECT_EQ(CRenderTestAccess::Color(m_render), 0x01020304ul);
  EXPECT_TRUE(m_backend.passes.empty()) << m_backend.passes.size() << " " << m_backend.passes[0];
  // A loop left open at the end of one frame does not reach the next.
  CRenderTestAccess::PlayWords(m_render, {RC_Loop, 0, 3, 1, RC_Probe, 0});
  m_backend.passes.clear();
  // A pass outside a loop notes nothing, so an empty list shows that the open loop of the previous
  // frame has been dropped. Had it survived, this pass would have been noted with an index.
  CRenderTestAccess::PlayWords(m_render, {RC_BeginEffectPass, RC_EndLoop});
  EXPECT_TRUE(m_backend.passes.empty()) << m_backend.passes.size() << " " << m_backend.passes[0];
}

TEST_F(ReplayTest, SightsOutsideTheDirtyRectangleAreSkippedOnlyWithDirtySwap) {
  // Holds one Clear inside the sight and one after it, so a count of 1 means the sight was skipped
  // and 2 means it was replayed.
  auto frame = [this] {
    m_render->PushSight(11, 11, 8, 8, false);  // (10, 10, 20, 20) with its margin
    m_render->Clear(255, 0, 0, 0);
    m_render->PopSight();
    m_render->Clear(255, 0, 0, 0);
  };
  struct Case {
    bool dirty;
    int64_t left;
    bool dirtySwap;
    // The sight with its margin ends at x = 20. A dirty rectangle starting at 20 merely touches it
    // and allows the skip; one starting at 19 overlaps by a pixel and does not. The last two cases
    // each turn off one of the two conditions.
    int clears;
  } cases[] = {{true, 20, true, 1}, {true, 19, true, 2}, {true, 20, false, 2}, {false, 20, true, 2}};
  for (const Case& c : cases) {
    m_backend.ClearCalls();
    m_backend.dirtySwap = c.dirtySwap;
    CRenderTestAccess::SetDirty(m_render, c.dirty, tagRECT{c.left, 0, 100, 100});
    frame();
    Play();
    EXPECT_EQ(Clears(), c.clears) << c.left << " " << c.dirtySwap << " " << c.dirty;
  }
}

TEST_F(ReplayTest, DepthSortDrawsNearestOrFarthestFirstAndKeepsTiesInOrder) {
  auto rect = [this](float z, uint8_t blue) {
    m_render->SetColor(255, 0, 0, blue);
    m_render->DrawRectEx(0, 0, 10, 10, z);
  };
  for (int nearestFirst : {0, 1}) {
    m_backend.rects.clear();
    m_render->BeginZSort();
    rect(0.5f, 1);
    rect(0.2f, 2);
    rect(0.5f, 3);
    rect(-0.2f, 4);  // the key is the distance: a tie with 0.2
    rect(0.9f, 5);
    m_render->EndZSort(nearestFirst);
    Play();
    // Ties stay in recording order both ways: 2 before 4 and 1 before 3. Reversing a nearest-first
    // list would give 5, 3, 1, 4, 2, which fails here.
    const std::vector<int> want = nearestFirst ? std::vector<int>{2, 4, 1, 3, 5} : std::vector<int>{5, 1, 3, 2, 4};
    EXPECT_EQ(DrawnBlues(), want) << nearestFirst;
  }

  // Nested sections sort once, at the outermost end.
  m_backend.rects.clear();
  // If the inner section were drawn at its own end, rectangle 2 would come out first. The expected
  // 3, 2, 1 is one sort by 0.1, 0.2, 0.5.
  m_render->BeginZSort();
  rect(0.5f, 1);
  m_render->BeginZSort();
  rect(0.2f, 2);
  m_render->EndZSort(1);
  rect(0.1f, 3);
  m_render->EndZSort(1);
  Play();
  EXPECT_EQ(DrawnBlues(), (std::vector<int>{3, 2, 1}));
}

TEST_F(ReplayTest, DeferredObjectsKeepTheStateTheyWereRecordedUnder) {
  m_render->BeginZSort();
  m_render->Translate(100, 0);
  m_render->SetAlpha(0.5f);
  m_render->DrawRectEx(0, 0, 10, 10, 0.3f);
  m_render->Identity();
  m_render->SetAlpha(1.0f);
  m_render->DrawRectEx(0, 0, 10, 10, 0.1f);
  m_render->EndZSort(1);
  Play();
  ASSERT_EQ(m_backend.rects.size(), 2u);
  EXPECT_EQ(m_backend.rects[0][0].color >> 24, 255ul);
  // Nearest first puts the second recorded rectangle at index 0. The one recorded at half alpha
  // comes next, with 0.5 * 255 = 127.5 cut to 127, although the alpha was back at 1 when the
  // section ended.
  EXPECT_EQ(m_backend.rects[1][0].color >> 24, 127ul);
}

TEST_F(ReplayTest, DeferredObjectsDrawWithTheEffectParametersTheyWereRecordedUnder) {
  auto* effect = new CEffect(static_cast<IRender*>(&m_backend));
  static const char kName[] = "level";
  // Pushed inside the section: the object captures the effect and its
  // value, sets it for its draw and puts the effect's own value back.
  effect->SetFloat(kName, 0.25f);
  m_render->BeginZSort();
  m_render->PushEffect(effect);
  m_render->DrawRectEx(0, 0, 10, 10, 0.5f);
  m_render->PopEffect(true);
  m_render->EndZSort(1);
  // Cleared after recording so that the list holds just the values set during the replay.
  m_backend.floatsSet.clear();
  Play();
  ASSERT_EQ(1u, m_backend.rects.size());
  // One value is set for the draw and one put back after it. They are equal because the effect's
  // own value did not change in between.
  EXPECT_EQ((std::vector<float>{0.25f, 0.25f}), m_backend.floatsSet);
  EXPECT_EQ(2, m_backend.Count("PushEffect"));  // the handler's, then the object's
  EXPECT_TRUE(m_backend.effects.empty());

  // Already on top when drawn: no push and no passes, the values still set
  // for the draw and put back afterwards.
  m_backend.effects.push_back(effect);
  m_render->BeginZSort();
  m_render->DrawRectEx(0, 0, 10, 10, 0.5f);
  m_render->EndZSort(1);
  // With three passes set, an object that ran the effect's passes would leave entries in the pass
  // list, so the empty list below means something.
  effect->SetPassCount(3);
  m_backend.floatsSet.clear();
  m_backend.rects.clear();
  m_backend.passes.clear();
  // The call count runs on from the first half of the test, so the check compares with this
  // baseline.
  const int pushes = m_backend.Count("PushEffect");
  Play();
  ASSERT_EQ(1u, m_backend.rects.size());
  EXPECT_EQ(pushes, m_backend.Count("PushEffect"));
  EXPECT_TRUE(m_backend.passes.empty());
  EXPECT_EQ(1u, m_backend.effects.size());
  EXPECT_EQ((std::vector<float>{0.25f, 0.25f}), m_backend.floatsSet);
  // Takes the hand-placed pointer off the backend's stack before the effect is released.
  m_backend.effects.clear();
  effect->Release();
}

TEST_F(ReplayTest, DeferredMeshesDrawWithTheTexturesTheyHadWhenRecorded) {
  CTexture* first = Texture(4, 4);
  CTexture* second = Texture(4, 4);
  auto* mesh = new NotingMesh(m_render);
  m_render->BeginZSort();
  m_render->SetMeshTexture(mesh, "map", 0, first);
  m_render->DrawMesh(mesh);
  m_render->SetMeshTexture(mesh, "map", 0, second);
  m_render->DrawMesh(mesh);
  m_render->EndZSort(1);
  Play();
  // A mesh texture is found by its name together with a number, both as given to SetMeshTexture.
  const std::pair<std::string, int> key("map", 0);
  ASSERT_EQ(2u, mesh->drawn.size());
  EXPECT_EQ(first, mesh->drawn[0].at(key));
  EXPECT_EQ(second, mesh->drawn[1].at(key));
  // Its own textures are given back after each draw.
  EXPECT_EQ(second, mesh->GetTextureMap()->at(key));
  mesh->Forget();
  mesh->Release();
}

TEST_F(ReplayTest, ZeroEffectiveAlphaDrawsAndDefersNothing) {
  // Not zero itself, but 0.001 * 255 = 0.255, which becomes an alpha byte of 0.
  m_render->SetAlpha(0.001f);
  m_render->DrawRect(0, 0, 10, 10);
  m_render->DrawLine(0, 0, 10, 10);
  m_render->DrawRectPie(0, 0, 10, 10, 0, 1);
  m_render->BeginZSort();
  m_render->DrawRect(0, 0, 10, 10);
  m_render->EndZSort(0);
  Play();
  EXPECT_TRUE(m_backend.fans.empty());
  EXPECT_EQ(m_backend.Count("DxDrawLinePrimitive"), 0);
}

TEST_F(ReplayTest, RectangleFilterIsPointOnlyForPixelExactPlacement) {
  CTexture* texture = Texture(64, 32);
  struct Case {
    const char* what;
    float right;
    float rotate;
    float z;
    // 'P' stands for point filtering and 'L' for linear. The exact case covers 74 - 10 = 64 by 42
    // - 10 = 32 pixels, one per texel of the 64 by 32 texture; a right edge of 75 stretches 64
    // texels over 65 pixels.
    char filter;
  } cases[] = {{"exact", 74, 0, 0, 'P'}, {"one pixel wider", 75, 0, 0, 'L'}, {"rotated", 74, 0.5f, 0, 'L'},
               {"depth", 74, 0, 0.5f, 'L'}};
  for (const Case& c : cases) {
    m_backend.filters.clear();
    m_render->SetTexture(texture);
    if (c.rotate != 0) m_render->Rotate(c.rotate);
    m_render->DrawRectEx(10, 10, c.right, 42, c.z);
    Play();
    ASSERT_EQ(m_backend.filters.size(), 1u) << c.what;
    EXPECT_EQ(m_backend.filters[0], c.filter) << c.what;
  }
}

TEST_F(ReplayTest, NinePatchKeepsItsBordersInPixelsAndHollowLeavesTheCentre) {
  CTexture* texture = Texture(32, 32);
  texture->SetMargin(8, 8, 8, 8);
  texture->SetFilter(TEX_FILTER_LINEAR);
  m_render->SetTexture(texture);
  m_render->Scale(2, 2);
  m_render->DrawRect(0, 0, 50, 50);
  Play();
  // The four corners, four edges and the centre, which comes last at index 8. In each rectangle
  // vertex 0 is the top left and vertex 2 the bottom right.
  ASSERT_EQ(m_backend.rects.size(), 9u);
  // Top-left corner: 4 local units, 8 pixels under the scale.
  EXPECT_FLOAT_EQ(m_backend.rects[0][2].x, 4);
  EXPECT_FLOAT_EQ(m_backend.rects[0][2].y, 4);
  // Centre: from 4 to 46.
  EXPECT_FLOAT_EQ(m_backend.rects[8][0].x, 4);
  // The right border also takes 8 / 2 = 4 local units, so the centre ends at 50 - 4 = 46.
  EXPECT_FLOAT_EQ(m_backend.rects[8][2].x, 46);

  m_backend.rects.clear();
  texture->SetHollow(true);
  m_render->SetTexture(texture);
  m_render->DrawRect(0, 0, 50, 50);
  Play();
  EXPECT_EQ(m_backend.rects.size(), 8u);

  m_backend.rects.clear();
  texture->SetHollow(false);
  texture->SetMargin(0, 0, 0, 0);
  m_render->SetTexture(texture);
  m_render->DrawRect(0, 0, 50, 50);
  Play();
  EXPECT_EQ(m_backend.rects.size(), 1u);
}

TEST_F(ReplayTest, CellTexturesDrawCellByCellAndOtherSlotsPlain) {
  auto* cells = new CAutoCellTexture(m_render);
  // Handing the pointer to the list lets TearDown release it, even when an assertion below ends
  // the test early.
  m_textures.push_back(cells);
  cells->SetMaxCellSize(32);
  ASSERT_EQ(1, cells->Create(80, 70, "ARGB"));
  // 80 splits into columns of 32, 32 and 16, and 70 into rows of 32, 32 and 6: three by three
  // cells.
  ASSERT_EQ(9u, cells->Cells().size());
  m_render->SetTexture(cells);
  m_render->SetTextureEx(1, Texture(8, 8));
  m_render->DrawRect(0, 0, 160, 70);  // twice as wide as the texture
  Play();
  // Nine cells of slot 0, then slot 1 once over the whole rectangle.
  ASSERT_EQ(m_backend.rects.size(), 10u);
  // Drawn at twice the texture's width, so x doubles and y does not: the first cell ends at 64,
  // 32. The last starts at texel 64, 64 and so runs from 128 to 160 across and from 64 to 70 down.
  EXPECT_FLOAT_EQ(m_backend.rects[0][2].x, 64);
  EXPECT_FLOAT_EQ(m_backend.rects[0][2].y, 32);
  EXPECT_FLOAT_EQ(m_backend.rects[8][0].x, 128);
  EXPECT_FLOAT_EQ(m_backend.rects[8][0].y, 64);
  EXPECT_FLOAT_EQ(m_backend.rects[8][2].x, 160);
  EXPECT_FLOAT_EQ(m_backend.rects[8][2].y, 70);
  EXPECT_FLOAT_EQ(m_backend.rects[9][0].x, 0);
  EXPECT_FLOAT_EQ(m_backend.rects[9][2].x, 160);
}

TEST_F(ReplayTest, QuarterPieIsAFanOfFiveVertices) {
  m_render->DrawRectPie(0, 0, 100, 100, 0, kHalfPi);
  Play();
  ASSERT_EQ(m_backend.fans.size(), 1u);
  const std::vector<Rect2DGeometry>& v = m_backend.fans[0];
  // The centre, the top middle where angle 0 lies, the corner passed on the way clockwise, then
  // the end point at the right middle. That point appears twice, as the quarter ends exactly
  // there.
  const float want[5][2] = {{50, 50}, {50, 0}, {100, 0}, {100, 50}, {100, 50}};
  ASSERT_EQ(v.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(v[i].x, want[i][0], 1e-3) << i;
    EXPECT_NEAR(v[i].y, want[i][1], 1e-3) << i;
  }
  EXPECT_FLOAT_EQ(v[2].u, 1);
  EXPECT_FLOAT_EQ(v[2].v, 0);
}

TEST_F(ReplayTest, TextLandsOnWholePixelsWithPointFiltering) {
  m_render->DrawString(10.6f, 20.4f, 50.6f, 40.4f);
  Play();
  ASSERT_EQ(m_backend.rects.size(), 1u);
  // Coordinates go to the nearest pixel, not down: 10.6 becomes 11 and 20.4 becomes 20. Both
  // corners are rounded, so the 40 by 20 size is kept here.
  EXPECT_FLOAT_EQ(m_backend.rects[0][0].x, 11);
  EXPECT_FLOAT_EQ(m_backend.rects[0][0].y, 20);
  EXPECT_FLOAT_EQ(m_backend.rects[0][2].x, 51);
  EXPECT_FLOAT_EQ(m_backend.rects[0][2].y, 40);
  EXPECT_EQ(m_backend.filters, std::vector<char>{'P'});
}

TEST_F(ReplayTest, LineWidthStaysForLaterLines) {
  m_render->DrawLineEx(0, 0, 10, 10, 3);
  m_render->DrawLine(0, 0, 10, 10);
  Play();
  // One entry for two lines: the plain DrawLine sends no width of its own, so the 3 set by the
  // first stays in force.
  EXPECT_EQ(m_backend.lineWidths, std::vector<float>{3});
  EXPECT_EQ(m_backend.Count("DxDrawLinePrimitive"), 2);
}

}  // namespace
