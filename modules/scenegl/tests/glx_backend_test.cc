// The OpenGL backend on a headless test window (Mesa's surfaceless EGL
// platform, llvmpipe): device objects, frame state, textures, render
// targets and their read-back, checked on the pixels OpenGL holds.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/platform/vsync.h"
#include "modules/scenegl/platform/window_glue.h"
#include "modules/scenegl/tests/glx_test_support.h"
#include "testing/support/vtable_slot.h"

// Drives CGlxRender against a 64 by 48 headless window and takes the answers from OpenGL itself:
// pixels read back, bound names, enabled states. The fixture creates the window and the render but
// leaves the device objects to Ready(), so a case can first look at the state without a context.
// Drawing cases call Ready(), begin a frame, draw or clear, read pixels, and end the frame. The
// GlxBackendRules cases need no window: they use static functions or a render that was never
// created on one. One case starts this executable again with a changed environment, for which it
// copies environ.
extern char** environ;

namespace scenegl_testing {
namespace {

// Counts the notifications a render sends to its resources. It is declared inside a test body, so
// it is destroyed before TearDown resets the render and removes itself while that render still
// exists.
class CountingResource : public IHWResource {
 public:
  explicit CountingResource(IRender* render) : IHWResource(render, 0) { PostInitial(); }
  ~CountingResource() override { IHWResource::Remove(this); }
  void RestoreResource() override { ++restores; }
  void FreeResource() override { ++frees; }
  int restores = 0;
  int frees = 0;
};

// Shares one window and one render per test. The render refers to the window's handle, so the
// window has to live longer than the render.
class GlxBackendTest : public ::testing::Test {
 protected:
  // Stops at the first failure with the window's own error text, because nothing after it can run
  // without a window. No context is current when it returns; that comes with InitDeviceObjects.
  void SetUp() override {
    std::string error;
    window = TestWindow::Headless(64, 48, &error);
    ASSERT_TRUE(window) << error;
    render.reset(new CGlxRender);
    ASSERT_TRUE(CreateOn(*render, window->Handle()));
  }
  // googletest calls this even when SetUp failed, hence the test for a null render. Device objects
  // go first, while the window and its context still exist, then the render, then the window.
  void TearDown() override {
    if (render) render->DeleteDeviceObjects();
    render.reset();
    window.reset();
  }
  // Makes the device objects, then reports a move. Tests that change the window's scale do so
  // before calling this. The assertion returns only from this helper, so a failed test body still
  // carries on after it.
  void Ready() {
    render->InitDeviceObjects();
    ASSERT_TRUE(render->DeviceObjectsReady());
    render->DxNotifyMove();
  }
  // Creates a texture that must succeed. The pointer starts as null and a refused creation leaves
  // it alone, so a failure shows up as null in the caller. The caller holds the creator's
  // reference and gives it up through DeleteTexture or hands the texture to a WrappedTarget.
  void** Texture(unsigned int width, unsigned int height, unsigned long hints, TexFormat format) {
    void** out = nullptr;
    EXPECT_EQ(1, render->CreateTexture(out, width, height, hints, format));
    return out;
  }
  // Paints row i of the target in rows[i], counted from the top, without drawing geometry: a clip
  // rectangle one pixel high limits each clear. This relies on a window scale of 1, where points
  // and pixels agree.
  void FillRows(CRenderTexture* target, const std::vector<ARGB>& rows, long width) {
    render->BeginRenderTexture(target);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(rows.size()));
    // Frames start with alpha writes off, so without this the alpha of the clear colours would not
    // reach the target.
    render->ColorMask(true, true, true, true);
    for (size_t i = 0; i < rows.size(); ++i) {
      tagRECT row{0, static_cast<long>(i), width, static_cast<long>(i + 1)};
      render->SetClip2D(&row);
      render->ClearColor(0, nullptr, &rows[i]);
    }
    // The clip goes before the target is ended, or later clears would still be cut to the last
    // row.
    render->SetClip2D(nullptr);
    render->EndRenderTexture();
  }

  std::unique_ptr<TestWindow> window;
  std::unique_ptr<CGlxRender> render;
};

// Follows the device objects through four steps: refused without a context, made with one, asked
// for again when ready, and deleted. The resource's counters tell making apart from merely
// notifying.
TEST_F(GlxBackendTest, DeviceObjectsWaitForAContextThenOnlyNotify) {
  CountingResource resource(render.get());
  window->SetHasContext(false);
  render->InitDeviceObjects();
  EXPECT_FALSE(render->DeviceObjectsReady());
  EXPECT_EQ(0, resource.restores);
  EXPECT_TRUE(render->SamplerNames().empty());
  // Without a context there is no driver to ask, so the maximum stays at its starting value of
  // 4096.
  EXPECT_EQ(4096u, render->MaxTextureWidth());
  EXPECT_EQ(0.0, render->VSync()->refreshRate()) << "linked without a context";

  window->SetHasContext(true);
  render->InitDeviceObjects();
  ASSERT_TRUE(render->DeviceObjectsReady());
  EXPECT_EQ(1, resource.restores);
  // InitDeviceObjects makes the window's context current itself, which is why the glGet calls
  // below can run in this test.
  EXPECT_EQ(window->Record()->context, eglGetCurrentContext());
  EXPECT_TRUE(render->FBORenderTargets());
  EXPECT_TRUE(render->SupportMultiRenderTarget());
  GLint driverMaximum = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMaximum);
  EXPECT_EQ(static_cast<unsigned int>(driverMaximum), render->MaxTextureWidth());
  EXPECT_EQ(static_cast<unsigned int>(driverMaximum), render->MaxTextureHeight());
  ASSERT_EQ(8u, render->SamplerNames().size());
  for (int unit = 0; unit < 8; ++unit) EXPECT_EQ("g_Tex" + std::to_string(unit), render->SamplerNames().at(unit));
  EXPECT_GT(render->VSync()->refreshRate(), 0.0);

  // Ready already: the resources hear of it again, nothing is re-made.
  void** kept = Texture(4, 4, TXHINT_RENDERTARGET, TEX_FMT_ARGB);
  render->InitDeviceObjects();
  EXPECT_EQ(2, resource.restores);
  // The texture made before the second call is still valid, so that call did not delete and
  // rebuild anything.
  EXPECT_TRUE(CGlxTexture::From(kept)->IsValid());
  render->DeleteTexture(kept);

  render->DeleteDeviceObjects();
  EXPECT_FALSE(render->DeviceObjectsReady());
  // One free answers two restores: frees follow the deletion, not the number of notifications.
  // TearDown deletes the device objects once more, but by then this resource is gone.
  EXPECT_EQ(1, resource.frees);
  EXPECT_TRUE(render->SamplerNames().empty());
}

// The Intel HD Graphics 3000 name fixes the maximum at 4096 whether the driver reports more (8192)
// or less (2048). Other names, and a null name, take the driver's figure.
TEST(GlxBackendRules, TextureMaximumFollowsTheRendererName) {
  EXPECT_EQ(4096, CGlxRender::MaxTextureSizeFor("Intel HD Graphics 3000 OpenGL Engine", 8192));
  EXPECT_EQ(4096, CGlxRender::MaxTextureSizeFor("Intel HD Graphics 3000 OpenGL Engine", 2048));
  EXPECT_EQ(8192, CGlxRender::MaxTextureSizeFor("llvmpipe (LLVM 15.0.6, 256 bits)", 8192));
  EXPECT_EQ(2048, CGlxRender::MaxTextureSizeFor(nullptr, 2048));
}

// Callers reach these methods by their position in the virtual table, so the numbers are a binary
// contract. A virtual method inserted above one of them, or a changed order of declaration, moves
// the slots and fails here.
TEST(GlxBackendRules, NativeTextureAndManagerSlotOrder) {
  // The core releases native textures through vesk::IUnknown's slots.
  EXPECT_EQ(0, VtableSlot(&CGlxTexture::AddRef));
  EXPECT_EQ(1, VtableSlot(&CGlxTexture::Release));
  EXPECT_EQ(VtableSlot(&IUnknown::Release), VtableSlot(&CGlxTexture::Release));
  EXPECT_EQ(4, VtableSlot(&CGlxTexture::IsValid));
  EXPECT_EQ(0, VtableSlot(&CGlxRTTManager::CreateRenderTexture));
  EXPECT_EQ(1, VtableSlot(&CGlxRTTManager::BindRenderTexture));
  EXPECT_EQ(2, VtableSlot(&CGlxRTTManager::RestoreRenderTexture));
  EXPECT_EQ(3, VtableSlot(&CGlxRTTManager::UnbindRenderTexture));
}

// The Map functions replace their argument in place, so each row is copied to a local before the
// call. The tables include values outside the known constants to fix what becomes of them.
TEST(GlxBackendRules, PortableConstantsMapToOpenGL) {
  CGlxRender render;
  const struct {
    unsigned long portable;
    unsigned long gl;
  } blend[] = {{BLEND_ZERO, GL_ZERO},
               {BLEND_ONE, GL_ONE},
               {BLEND_SRC_COLOR, GL_SRC_COLOR},
               {BLEND_INV_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
               {BLEND_DST_COLOR, GL_DST_COLOR},
               {BLEND_INV_DST_COLOR, GL_ONE_MINUS_DST_COLOR},
               {BLEND_SRC_ALPHA, GL_SRC_ALPHA},
               {BLEND_INV_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
               {BLEND_DST_ALPHA, GL_DST_ALPHA},
               {BLEND_INV_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
               {10, 0x0500},
               {~0ul, 0x0500}};
  // The module's constants as numbers, as the recorded frames carry them.
  static_assert(BLEND_DST_COLOR == 4 && BLEND_SRC_ALPHA == 6 && BLEND_INV_DST_ALPHA == 9, "blend constants");
  static_assert(COMPARISON_LESS_EQUAL == 4 && COMPARISON_ALWAYS == 8, "comparison constants");
  for (const auto& row : blend) {
    unsigned long value = row.portable;
    // 10 is one past BLEND_INV_DST_ALPHA (9). It and the largest unsigned long both become 0x0500
    // instead of passing through unchanged.
    render.MapBlendFunc(value);
    EXPECT_EQ(row.gl, value) << "blend " << row.portable;
  }
  const struct {
    unsigned long portable;
    unsigned long gl;
  } depth[] = {{0, GL_LEQUAL},  {1, GL_NEVER},    {2, GL_LESS},   {3, GL_EQUAL}, {4, GL_LEQUAL},
               {5, GL_GREATER}, {6, GL_NOTEQUAL}, {7, GL_GEQUAL}, {8, GL_ALWAYS}, {9, GL_LEQUAL}};
  for (const auto& row : depth) {
    unsigned long value = row.portable;
    // Unlike the blend mapping, this one has a usable fallback: 0 and 9 lie outside the
    // comparisons 1 to 8 and become GL_LEQUAL, the same as 4.
    render.MapZTestFunc(value);
    EXPECT_EQ(row.gl, value) << "depth " << row.portable;
  }
}

// These answers must hold for a render that was never created on a window and has no device
// objects, so none of the calls here may depend on a current context.
TEST(GlxBackendRules, FixedAnswers) {
  CGlxRender render;
  // Starts as a non-null pointer so that the null check after LockTexture proves the call wrote
  // it.
  void* bits = &render;
  int pitch = 0, width = 0, height = 0;
  EXPECT_STREQ("GLX", render.GetName());
  EXPECT_TRUE(render.Is3D());
  EXPECT_EQ(E_FAIL, render.LockBackBuffer(bits, pitch, width, height));
  EXPECT_EQ(E_FAIL, render.UnlockBackBuffer());
  EXPECT_EQ(E_FAIL, render.DxSetRenderTarget(nullptr));
  // The module's E_FAIL is 0x80000008, not the 0x80004005 of the Windows headers, so code that
  // compares raw numbers must use this one.
  EXPECT_EQ(static_cast<HRESULT>(0x80000008u), E_FAIL);
  EXPECT_EQ(E_NOTIMPL, render.DxResizeBuffer(10, 10));
  EXPECT_EQ(0x20000000ul, render.GetFreeMemory());
  EXPECT_EQ(60u, render.GetRefreshRate());
  EXPECT_FALSE(render.IsPower2());
  EXPECT_FALSE(render.IsSquareOnly());
  EXPECT_FALSE(render.SupportHWClipPlane());
  EXPECT_FALSE(render.SupportDirtySwap());
  EXPECT_TRUE(render.SupportHWScissor());
  EXPECT_TRUE(render.SupportA8Texture());
  EXPECT_TRUE(render.SupportVertexColor());
  EXPECT_FALSE(render.SupportMultiRenderTarget()) << "before device objects";
  EXPECT_EQ(4096u, render.MaxTextureWidth());
  for (TexFormat format : {TEX_FMT_A8, TEX_FMT_AC16, TEX_FMT_ARGB, TEX_FMT_XRGB})
    EXPECT_TRUE(render.SupportTextureFormat(format, 0)) << format;
  for (TexFormat format : {TEX_FMT_RGB, TEX_FMT_BGRA, TEX_FMT_RGBA, TEX_FMT_ABGR, TEX_FMT_UNKNOWN})
    EXPECT_FALSE(render.SupportTextureFormat(format, 0)) << format;
  EXPECT_EQ(0, render.DxTestDeviceLost());
  EXPECT_EQ(0, render.DxResetState());
  EXPECT_EQ(nullptr, render.DxGetRender());
  EXPECT_EQ(0.0, render.DxGetShowFrameTime());
  EXPECT_FALSE(render.DxIsFullScreen() || render.DxIsBackbufferLost() || render.DxIsOverlayPresent() ||
               render.DxIsFlipExPresent() || render.DxIsFullscreenBackbuffer());
  void** texture = nullptr;
  EXPECT_FALSE(render.CreateTextureFromFileInMemory(texture, "x", 1));
  EXPECT_FALSE(render.LockTexture(nullptr, bits, pitch, 1, 1));
  EXPECT_EQ(nullptr, bits);
  EXPECT_EQ(0u, render.GetTextureSize(nullptr));
  // Before device objects, files are not read and |out| stays as it was.
  void** sentinel = reinterpret_cast<void**>(&render);
  texture = sentinel;
  EXPECT_EQ(0, render.CreateTextureFromFile(texture, L"/nonexistent.dds"));
  EXPECT_EQ(sentinel, texture);
  EXPECT_EQ(E_POINTER, render.QueryGlxContext(nullptr));
}

// Walks one frame from begin to end and compares the render's own getters with OpenGL's state. The
// frame's defaults are checked first, then each setter changes one of them.
TEST_F(GlxBackendTest, CreateLeavesNoGlCallAndStatesFollowTheFrame) {
  // Create made nothing current.
  EXPECT_EQ(EGL_NO_CONTEXT, eglGetCurrentContext());
  Ready();
  EXPECT_EQ(0, render->DxBeginRender());
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // A frame begins with colour writes on and alpha writes off.
  EXPECT_EQ((std::array<GLboolean, 4>{GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE}),
            (std::array<GLboolean, 4>{mask[0], mask[1], mask[2], mask[3]}));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "created without a depth buffer";
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  BlendState blend{};
  render->GetBlendFunc(blend);
  // GetBlendFunc returns OpenGL's constants, not the portable BLEND_ values, and SetBlendFunc
  // below takes them in the same form.
  EXPECT_EQ(static_cast<unsigned long>(GL_SRC_ALPHA), blend.srcColor);
  EXPECT_EQ(static_cast<unsigned long>(GL_ONE_MINUS_SRC_ALPHA), blend.dstColor);
  unsigned long depth = 0;
  render->GetZTestFunc(depth);
  EXPECT_EQ(static_cast<unsigned long>(GL_LEQUAL), depth);
  unsigned long width = 0, height = 0;
  render->DxGetBufferSize(width, height);
  EXPECT_EQ(64ul, width);
  EXPECT_EQ(48ul, height);
  tagRECT rect{};
  render->DxGetWindowRect(&rect);
  EXPECT_EQ(64, rect.right);
  EXPECT_EQ(48, rect.bottom);

  // Alpha writes stay off until ColorMask turns them on; its alpha comes first.
  render->ColorMask(true, true, true, true);
  ARGB opaque(255, 10, 20, 30);
  render->ClearColor(0, nullptr, &opaque);
  // Puts the default write mask back, alpha off. The next clear therefore changes the colour to
  // 40, 50, 60 but leaves the alpha of 255 from the first clear, not its own 128.
  render->InitDeviceStates();
  ARGB half(128, 40, 50, 60);
  render->ClearColor(0, nullptr, &half);
  EXPECT_EQ((Rgba{40, 50, 60, 255}), ReadPixels(0, 0, 1, 1)[0]);
  // Only alpha is on, which shows that it is the first parameter: the clear with (7, 1, 2, 3)
  // changes the pixel's alpha to 7 and keeps 40, 50, 60.
  render->ColorMask(true, false, false, false);
  ARGB other(7, 1, 2, 3);
  render->ClearColor(0, nullptr, &other);
  EXPECT_EQ((Rgba{40, 50, 60, 7}), ReadPixels(0, 0, 1, 1)[0]);

  // Mode 2 culls front faces, 3 and the unknown 9 cull back faces, and 1 turns culling off. Mode 1
  // follows two rows that set GL_BACK, so its face is GL_BACK whether the call leaves the face
  // alone or sets it.
  const struct {
    int mode;
    bool enabled;
    GLenum face;
  } cull[] = {{2, true, GL_FRONT}, {3, true, GL_BACK}, {9, true, GL_BACK}, {1, false, GL_BACK}};
  for (const auto& row : cull) {
    render->SetCullMode(row.mode);
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(row.enabled, glIsEnabled(GL_CULL_FACE) == GL_TRUE) << row.mode;
    EXPECT_EQ(static_cast<GLint>(row.face), face) << row.mode;
  }
  render->EnableLight(true);
  // Light 3 is switched on directly in OpenGL to show that EnableLight(false) turns off single
  // lights as well as the lighting switch.
  glEnable(GL_LIGHT3);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  render->EnableLight(false);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING) || glIsEnabled(GL_LIGHT3));
  // The arguments are colour source, colour destination, alpha source, alpha destination. The
  // alpha pair differs from the colour pair so that a mix-up shows.
  render->SetBlendFunc(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE, true);
  render->GetBlendFunc(blend);
  EXPECT_EQ((std::array<unsigned long, 4>{GL_ONE, GL_ZERO, GL_ZERO, GL_ONE}),
            (std::array<unsigned long, 4>{blend.srcColor, blend.dstColor, blend.srcAlpha, blend.dstAlpha}));
  render->SetZTestFunc(GL_GREATER);
  render->GetZTestFunc(depth);
  EXPECT_EQ(static_cast<unsigned long>(GL_GREATER), depth);

  EXPECT_EQ(0, render->DxEndRender());
  // Blending belongs to the frame: DxEndRender switches it off again.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// A clip rectangle is in points from the top left, while glScissor counts pixels from the bottom
// left. The scale of 2 and a box away from the middle make a missed scaling or a missed flip
// visible.
TEST_F(GlxBackendTest, ScissoredClearsLandWhereTheRectangleSaysOnADoubledWindow) {
  window->SetScale(2.0f);
  Ready();
  render->DxBeginRender();
  render->ColorMask(true, true, true, true);
  ARGB black(255, 0, 0, 0), red(255, 255, 0, 0);
  render->ClearColor(0, nullptr, &black);
  // Points (1, 2)-(3, 5) are pixels (2, 4)-(6, 10), counted from the top.
  tagRECT box{1, 2, 3, 5};
  render->SetClip2D(&box);
  render->ClearColor(0, nullptr, &red);
  render->SetClip2D(nullptr);
  std::vector<Rgba> all = ReadPixels(0, 0, 64, 48);
  int reds = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // ReadPixels returns the bottom row first, so 47 - y is the row counted from the top.
      const bool inside = x >= 2 && x < 6 && (47 - y) >= 4 && (47 - y) < 10;
      const bool isRed = all[static_cast<size_t>(y) * 64 + x][0] == 255;
      reds += isRed;
      EXPECT_EQ(inside, isRed) << x << "," << y;
    }
  }
  // The box is 6 - 2 = 4 pixels wide and 10 - 4 = 6 high, which makes 24.
  EXPECT_EQ(24, reds);
  render->DxEndRender();
}

TEST_F(GlxBackendTest, DirtyOutlineDrawsFourBandsInsideTheRectangle) {
  window->SetScale(2.0f);
  Ready();
  render->DxBeginRender();
  glViewport(0, 0, 64, 48);
  render->ColorMask(true, true, true, true);
  ARGB black(255, 0, 0, 0);
  render->ClearColor(0, nullptr, &black);
  // Points (4, 3)-(20, 15) are pixels (8, 6)-(40, 30); bands 2 x 2 = 4 wide.
  tagRECT box{4, 3, 20, 15};
  EXPECT_EQ(0, render->DxDrawDirty(&box));
  std::vector<Rgba> all = ReadPixels(0, 0, 64, 48);
  // Takes a row counted from the top and flips it to the bottom-first order of the pixels. Any
  // colour other than black counts as lit, so the test fixes where the outline lies and not its
  // colour.
  auto lit = [&](int x, int top) {
    const Rgba& p = all[static_cast<size_t>(47 - top) * 64 + x];
    return p[0] != 0 || p[1] != 0 || p[2] != 0;
  };
  // The probes come in pairs on either side of an edge. The left band covers x 8 to 11, so 11 is
  // lit while 7 and 12 are not; the top band covers rows 6 to 9, so 9 is lit while 5 and 10 are
  // not. The right and bottom bands are tested the same way.
  const struct {
    int x, top;
    bool lit;
  } probes[] = {{8, 6, true}, {39, 6, true}, {8, 29, true}, {39, 29, true}, {11, 18, true}, {36, 18, true}, {20, 9, true},
                {20, 26, true},
                {12, 18, false}, {35, 18, false}, {20, 10, false}, {20, 25, false}, {7, 18, false},
                {40, 18, false}, {20, 5, false}, {20, 30, false}};
  for (const auto& probe : probes) EXPECT_EQ(probe.lit, lit(probe.x, probe.top)) << probe.x << "," << probe.top;
  render->DxEndRender();
}

// The result is x, y, width and height in pixels, with y measured from the bottom of a 200 by 100
// buffer. For the first row, bottom 50 at scale 2 is pixel 100, so y is 100 - 100 = 0; at scale 1
// it is 100 - 50 = 50. A null rectangle gives the whole buffer.
TEST(GlxBackendRules, SwapRectangleCountsPixelsFromTheBottom) {
  const struct {
    bool withRect;
    tagRECT rect;
    float scale;
    std::array<int, 4> swap;
  } rows[] = {
      {true, {10, 20, 30, 50}, 2.0f, {20, 0, 40, 60}},
      {true, {10, 20, 30, 50}, 1.0f, {10, 50, 20, 30}},
      {true, {0, 0, 100, 50}, 2.0f, {0, 0, 200, 100}},
      {false, {}, 2.0f, {0, 0, 200, 100}},
  };
  for (const auto& row : rows) {
    int swap[4];
    CGlxRender::SwapRect(row.withRect ? &row.rect : nullptr, row.scale, row.scale, 200, 100, swap);
    EXPECT_EQ(row.swap, (std::array<int, 4>{swap[0], swap[1], swap[2], swap[3]}));
  }
}

// Covers what CreateTexture turns down, what GetTextureSize reports, and who keeps a texture
// alive. A refusal must leave the caller's pointer as it was, which the sentinel shows.
TEST_F(GlxBackendTest, CreateTextureRefusalsAndSizes) {
  Ready();
  void** sentinel = reinterpret_cast<void**>(this);
  const unsigned int above = render->MaxTextureWidth() + 1;
  const struct {
    unsigned int width, height;
  } refused[] = {{0, 4}, {4, 0}, {above, 4}, {4, above}};
  for (const auto& row : refused) {
    void** out = sentinel;
    unsigned int width = row.width, height = row.height;
    EXPECT_EQ(0, render->CreateTexture(out, width, height, 0, TEX_FMT_ARGB)) << row.width << "x" << row.height;
    EXPECT_EQ(sentinel, out);
  }

  // With video memory low, only a texture marked TXHINT_NONURGENT is put off, with -2 instead of
  // 0; the same request without the hint succeeds. The flag is static and shared by the whole
  // process, so it is reset below before other tests run.
  IHWResource::s_bLowVRAM = true;
  void** out = sentinel;
  unsigned int width = 2, height = 2;
  EXPECT_EQ(-2, render->CreateTexture(out, width, height, TXHINT_NONURGENT, TEX_FMT_ARGB));
  EXPECT_EQ(sentinel, out);
  EXPECT_EQ(1, render->CreateTexture(out, width, height, 0, TEX_FMT_ARGB));
  IHWResource::s_bLowVRAM = false;
  render->DeleteTexture(out);

  // The size is width times height times bytes per texel: 1 for A8, 8 for AC16 and 4 for ARGB, so
  // 5 x 7 x 4 = 140. RGB also counts 4 bytes, giving 16 for 2 x 2.
  const struct {
    TexFormat format;
    unsigned int width, height, bytes;
  } sizes[] = {{TEX_FMT_A8, 3, 3, 9}, {TEX_FMT_AC16, 1, 1, 8}, {TEX_FMT_ARGB, 5, 7, 140}, {TEX_FMT_RGB, 2, 2, 16}};
  for (const auto& row : sizes) {
    void** texture = Texture(row.width, row.height, 0, row.format);
    ASSERT_TRUE(texture);
    EXPECT_EQ(row.bytes, render->GetTextureSize(texture)) << row.format;
    // The OpenGL name is fetched before the deletion, because afterwards there is no texture
    // object left to ask.
    unsigned int name = 0;
    EXPECT_EQ(0, render->QueryTextureGlxId(texture, &name));
    EXPECT_TRUE(glIsTexture(name));
    render->DeleteTexture(texture);
    EXPECT_FALSE(glIsTexture(name)) << "the creator's reference was the last";
  }

  // A second reference keeps the texture past DeleteTexture.
  void** shared = Texture(2, 2, TXHINT_RENDERTARGET, TEX_FMT_ARGB);
  unsigned int name = 0;
  render->QueryTextureGlxId(shared, &name);
  // The count goes from 1 to 2 here, DeleteTexture drops it to 1, and Release returns 0 and frees
  // the OpenGL name. The pointer must not be used after that.
  EXPECT_EQ(2ul, CGlxTexture::From(shared)->AddRef());
  render->DeleteTexture(shared);
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_EQ(0ul, CGlxTexture::From(shared)->Release());
  EXPECT_FALSE(glIsTexture(name));
}

// Level 0 of a texture as bytes of the given format.
std::vector<unsigned char> TexImage(void** texture, GLenum format, GLenum type, size_t bytes) {
  std::vector<unsigned char> out(bytes);
  glBindTexture(GL_TEXTURE_2D, CGlxTexture::From(texture)->Name());
  // OpenGL pads rows to 4 bytes by default. With alignment 1, a 3 x 3 alpha texture fills exactly
  // the 9 bytes the caller asked for.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

TEST_F(GlxBackendTest, UpdateTextureFollowsPitchAndFormat) {
  Ready();
  // 2 x 2 RGBA rows of 12 bytes: one unused texel each.
  void** argb = Texture(2, 2, 0, TEX_FMT_ARGB);
  // The 0xEE bytes would turn up in the second row if the upload ignored the pitch and read the
  // rows as tightly packed.
  const unsigned char rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,
                                9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(render->UpdateTexture(argb, rgba, sizeof(rgba), 2, 2, TEX_FMT_ARGB, 12, 0));
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
            TexImage(argb, GL_RGBA, GL_UNSIGNED_BYTE, 16));
  GLint filter = 0;
  glBindTexture(GL_TEXTURE_2D, CGlxTexture::From(argb)->Name());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  // OpenGL's default minifying filter needs mipmaps, and a texture with level 0 alone would then
  // be incomplete and not sample properly.
  EXPECT_EQ(GL_LINEAR, filter);
  glBindTexture(GL_TEXTURE_2D, 0);

  // BGRA bytes land as R, G, B, A.
  const unsigned char bgra[] = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16};
  // A pitch of 0 means tightly packed rows. The last argument is the texture unit to upload
  // through.
  EXPECT_TRUE(render->UpdateTexture(argb, bgra, sizeof(bgra), 2, 2, TEX_FMT_BGRA, 0, 1));
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
            TexImage(argb, GL_RGBA, GL_UNSIGNED_BYTE, 16));
  // The upload leaves its unit active, so the test goes back to unit 0 itself; otherwise the
  // bindings that follow would land on unit 1.
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(GL_TEXTURE1, unit);
  glActiveTexture(GL_TEXTURE0);

  // A8 rows of pitch 4 with alignment 1.
  void** a8 = Texture(3, 3, 0, TEX_FMT_A8);
  const unsigned char alpha[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  EXPECT_TRUE(render->UpdateTexture(a8, alpha, sizeof(alpha), 3, 3, TEX_FMT_A8, 4, 0));
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9}), TexImage(a8, GL_ALPHA, GL_UNSIGNED_BYTE, 9));

  // An upload OpenGL refuses (larger than the texture) reports false.
  std::vector<unsigned char> big(4 * 4 * 4, 0x55);
  EXPECT_FALSE(render->UpdateTexture(argb, big.data(), static_cast<unsigned int>(big.size()), 4, 4, TEX_FMT_ARGB, 0, 0));
  // UpdateTexture has already taken the OpenGL error it caused, so it cannot be mistaken for the
  // failure of a later call.
  EXPECT_EQ(GL_NO_ERROR, glGetError());
  EXPECT_FALSE(render->UpdateTexture(nullptr, big.data(), 4, 1, 1, TEX_FMT_ARGB, 0, 0));
  render->DeleteTexture(argb);
  render->DeleteTexture(a8);
}

// OpenGL hands back the bottom row first, but GetRenderTextureData promises the top row first, in
// R, G, B, A order. Three rows of different colours on a target that is not square make a wrong
// order or a wrong stride visible.
TEST_F(GlxBackendTest, TargetReadsBackTopRowFirst) {
  Ready();
  render->DxBeginRender();
  WrappedTarget target(Texture(2, 3, TXHINT_RENDERTARGET, TEX_FMT_ARGB), 2, 3);
  const std::vector<ARGB> rows = {ARGB(255, 200, 0, 0), ARGB(255, 0, 200, 0), ARGB(255, 0, 0, 200)};
  FillRows(&target, rows, 2);
  unsigned char out[2 * 3 * 4];
  ASSERT_TRUE(render->GetRenderTextureData(&target, out));
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 2; ++x) {
      const unsigned char* p = out + (row * 2 + x) * 4;
      EXPECT_EQ((Rgba{rows[row].red, rows[row].green, rows[row].blue, 255}), (Rgba{p[0], p[1], p[2], p[3]}))
          << "row " << row << " x " << x;
    }
  }
  EXPECT_FALSE(render->GetRenderTextureData(nullptr, out));
  EXPECT_FALSE(render->GetRenderTextureData(&target, nullptr));
  render->DxEndRender();
}

// Targets form a stack: ending one binds the one beneath it again, and the window's framebuffer,
// name 0, comes back last. DxGetBufferSize follows the bound target, so the two targets differ in
// both width and height.
TEST_F(GlxBackendTest, NestedTargetsBindBackInOrder) {
  Ready();
  render->DxBeginRender();
  WrappedTarget a(Texture(8, 4, TXHINT_RENDERTARGET, TEX_FMT_ARGB), 8, 4);
  WrappedTarget b(Texture(2, 6, TXHINT_RENDERTARGET, TEX_FMT_ARGB), 2, 6);
  // The cast is right only while the render uses framebuffer objects, because only then is a
  // render target a CGlxFBORenderTexture.
  const GLint fboA = static_cast<GLint>(static_cast<CGlxFBORenderTexture*>(CGlxTexture::From(a.GetTexture()))->Framebuffer());
  const GLint fboB = static_cast<GLint>(static_cast<CGlxFBORenderTexture*>(CGlxTexture::From(b.GetTexture()))->Framebuffer());
  auto bound = [] {
    GLint name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &name);
    return name;
  };
  auto size = [this] {
    unsigned long width = 0, height = 0;
    render->DxGetBufferSize(width, height);
    return std::make_pair(width, height);
  };
  render->BeginRenderTexture(&a);
  EXPECT_EQ(fboA, bound());
  EXPECT_EQ(std::make_pair(8ul, 4ul), size());
  render->BeginRenderTexture(&b);
  EXPECT_EQ(fboB, bound());
  EXPECT_EQ(std::make_pair(2ul, 6ul), size());
  render->EndRenderTexture();
  EXPECT_EQ(fboA, bound());
  EXPECT_EQ(std::make_pair(8ul, 4ul), size());
  render->EndRenderTexture();
  EXPECT_EQ(0, bound());
  EXPECT_EQ(std::make_pair(64ul, 48ul), size());
  // A null target is kept on the stack but binds nothing; more ends than
  // begins change nothing.
  render->BeginRenderTexture(nullptr);
  render->EndRenderTexture();
  // The first end takes the null entry off; this one finds the stack empty and must leave the
  // window bound.
  render->EndRenderTexture();
  EXPECT_EQ(0, bound());
  EXPECT_EQ(std::make_pair(64ul, 48ul), size());
  render->DxEndRender();
}

// Reads the file back with two outside programs, so an error shared by the writer and a reader of
// our own could not hide. The host needs pngcheck and Python with Pillow.
TEST_F(GlxBackendTest, SavedTargetIsAPngOthersRead) {
  Ready();
  render->DxBeginRender();
  WrappedTarget target(Texture(3, 2, TXHINT_RENDERTARGET, TEX_FMT_ARGB), 3, 2);
  FillRows(&target, {ARGB(255, 250, 128, 3), ARGB(255, 17, 34, 51)}, 3);
  unsigned char expected[3 * 2 * 4];
  ASSERT_TRUE(render->GetRenderTextureData(&target, expected));
  // The process id in the name keeps test runs side by side from writing the same file.
  const std::string path = ::testing::TempDir() + "scenegl_target_" + std::to_string(getpid()) + ".png";
  // Widens byte by byte, which is correct only for an ASCII path.
  std::wstring wide(path.begin(), path.end());
  ASSERT_TRUE(render->SaveRenderTextureData(&target, wide.c_str()));
  int status = 0;
  const std::string check = RunCommand("pngcheck '" + path + "' 2>&1", &status);
  EXPECT_EQ(0, status) << check;
  EXPECT_EQ(0u, check.find("OK")) << check;
  std::string pillow = RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                           "im = Image.open(sys.argv[1]).convert('RGBA'); print(im.size, list(im.tobytes()))\" '" +
                           path + "'", &status);
  EXPECT_EQ(0, status);
  std::ostringstream want;
  // Spells out what Python prints for the size and the byte list, down to the commas and the final
  // newline, so the two strings can be compared whole.
  want << "(3, 2) [";
  for (size_t i = 0; i < sizeof(expected); ++i) want << (i ? ", " : "") << static_cast<int>(expected[i]);
  want << "]\n";
  EXPECT_EQ(want.str(), pillow);
  unlink(path.c_str());

  EXPECT_FALSE(render->SaveRenderTextureData(&target, L"/nonexistent-dir/x/target.png"));
  EXPECT_FALSE(render->SaveRenderTextureData(nullptr, wide.c_str()));
  render->DxEndRender();
}

// The copy strategy needs a driver without framebuffer objects: Mesa hides
// the extension from a process started with the override below, so the
// case runs again in a child process.
constexpr char kHideFbo[] = "MESA_EXTENSION_OVERRIDE=-GL_EXT_framebuffer_object";

TEST_F(GlxBackendTest, CopyTargetsRestoreOnlyAfterAFirstEnd) {
  // The variable also tells parent and child apart. The parent lacks it, starts the child and
  // returns; the child has it, skips this block and runs the real case, so no further process is
  // started.
  const char* override = getenv("MESA_EXTENSION_OVERRIDE");
  if (!override) {
    char self[4096];
    // readlink does not add a terminating zero, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back(kHideFbo);
    // Pointers are taken only once env is complete. Adding a string later could move the others
    // and leave envp pointing at freed memory.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=GlxBackendTest.CopyTargetsRestoreOnlyAfterAFirstEnd";
    char* argv[] = {self, &filter[0], nullptr};
    pid_t pid;
    ASSERT_EQ(0, posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child killed by a signal has no exit status to read, so that case is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the copy-target case failed in the child";
    return;
  }
  Ready();
  // Proves that the override took effect; otherwise the rest would test framebuffer objects under
  // the wrong name.
  ASSERT_FALSE(render->FBORenderTargets());
  EXPECT_FALSE(render->SupportMultiRenderTarget());
  render->DxBeginRender();
  WrappedTarget target(Texture(4, 4, TXHINT_RENDERTARGET, TEX_FMT_ARGB), 4, 4);
  // The renderer draws a target through a viewport of its size at the
  // lower left, y growing downward.
  glViewport(0, 0, 4, 4);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 4, 4, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const Rgba zero{0, 0, 0, 0};

  // The copy strategy draws in the back buffer and copies to the texture at the end. Before the
  // first end the texture holds no copy, so restoring must leave the pixels at zero.
  render->BeginRenderTexture(&target);
  render->RestoreRenderTexture(&target);
  for (const Rgba& p : ReadPixels(0, 0, 4, 4)) EXPECT_EQ(zero, p) << "nothing to restore before a first end";
  // Top half red, bottom half blue.
  render->ColorMask(true, true, true, true);
  ARGB red(255, 255, 0, 0), blue(255, 0, 0, 255);
  tagRECT top{0, 0, 4, 2}, bottom{0, 2, 4, 4};
  render->SetClip2D(&top);
  render->ClearColor(0, nullptr, &red);
  render->SetClip2D(&bottom);
  render->ClearColor(0, nullptr, &blue);
  render->SetClip2D(nullptr);
  render->EndRenderTexture();
  for (const Rgba& p : ReadPixels(0, 0, 4, 4)) EXPECT_EQ(zero, p) << "the back buffer is cleared after the copy";
  unsigned char out[4 * 4 * 4];
  ASSERT_TRUE(render->GetRenderTextureData(&target, out));
  EXPECT_EQ((Rgba{255, 0, 0, 255}), (Rgba{out[0], out[1], out[2], out[3]})) << "top row first";
  // Byte 60 is the last pixel of the last row, (3 x 4 + 3) x 4, which is blue because the bottom
  // half comes last.
  EXPECT_EQ((Rgba{0, 0, 255, 255}), (Rgba{out[60], out[61], out[62], out[63]}));

  render->BeginRenderTexture(&target);
  // Now there is a copy, and it is drawn back into the cleared buffer the right way up: blue in
  // the two lower rows, red above.
  render->RestoreRenderTexture(&target);
  std::vector<Rgba> restored = ReadPixels(0, 0, 4, 4);  // bottom row first
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(y < 2 ? (Rgba{0, 0, 255, 255}) : (Rgba{255, 0, 0, 255}), restored[y * 4 + x]) << x << "," << y;
  render->EndRenderTexture();
  render->DxEndRender();
}

// First shows that the vertical sync clock runs, then that DxPresent waits for it, and last that a
// stopped clock delays a present without hanging it.
TEST_F(GlxBackendTest, PresentWaitsForRefreshesAfterASwap) {
  Ready();
  // The display link ticks once device objects are made.
  const double first = render->VSync()->getTime();
  // A clock that never ticks ends the loop after 10 seconds and fails the check below instead of
  // blocking the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (render->VSync()->getTime() == first && std::chrono::steady_clock::now() < deadline) {
    render->VSync()->waitForVsync(0);
  }
  EXPECT_GT(render->VSync()->getTime(), first);

  render->DxBeginRender();
  render->DxEndRender();
  tagRECT box{1, 1, 5, 5};
  // The last argument is the number of refreshes to wait for after the swap; 0 does not wait.
  EXPECT_EQ(0, render->DxPresent(&box, false, 2));
  EXPECT_EQ(0, render->DxPresent(nullptr, false, 0));
  // With the link stopped each of the two waits runs out its 0.1 s.
  render->VSync()->stop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, render->DxPresent(&box, false, 2));
  // Two waits of 0.1 s give at least 200 ms. Only the lower bound is checked, since a busy machine
  // may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  scenegl::CGLContextObj context = nullptr;
  EXPECT_EQ(0, render->QueryGlxContext(&context));
  EXPECT_EQ(window->Record(), context);
}

// Calls the scenegl window functions directly, without device objects. It checks the answers of a
// full table first, then the fallbacks when entries are cut off the end.
TEST_F(GlxBackendTest, GlueAnswersThroughTheWindowsTable) {
  void* handle = window->Handle();
  window->SetScale(2.0f);
  int width = 0, height = 0;
  scenegl::GetViewportSize(handle, &width, &height);
  EXPECT_EQ(std::make_pair(64, 48), std::make_pair(width, height));
  scenegl::GetWindowSize(handle, &width, &height);
  // The viewport is in pixels and the window size in points, so at scale 2 the 64 x 48 pixels are
  // 32 x 24 points.
  EXPECT_EQ(std::make_pair(32, 24), std::make_pair(width, height));
  float scaleX = 0, scaleY = 0;
  scenegl::GetDisplayScaleFactor(handle, &scaleX, &scaleY);
  EXPECT_EQ(std::make_pair(2.0f, 2.0f), std::make_pair(scaleX, scaleY));
  scenegl::CGLContextObj context = nullptr;
  EXPECT_EQ(window->Record(), scenegl::GetCGLContext(handle, &context));
  EXPECT_EQ(window->Record(), context);
  scenegl::CGLPixelFormatObj format = nullptr;
  EXPECT_EQ(window->Record()->config, scenegl::GetCGLPixelFormat(handle, &format));
  EXPECT_EQ(window->Record()->config, format);
  EXPECT_TRUE(scenegl::IsWindowVisible(handle));
  EXPECT_FALSE(scenegl::IsWindowMiniaturized(handle));
  window->SetMinimised(true);
  window->SetVisible(false);
  EXPECT_TRUE(scenegl::IsWindowMiniaturized(handle));
  EXPECT_FALSE(scenegl::IsWindowVisible(handle));
  window->SetHasContext(false);
  // Without a context both the return value and the output parameter become null, so the pointer
  // from the earlier call does not linger.
  EXPECT_EQ(nullptr, scenegl::GetCGLContext(handle, &context));
  EXPECT_EQ(nullptr, context);
  EXPECT_EQ(nullptr, scenegl::GetCGLPixelFormat(handle, &format));
  EXPECT_EQ(nullptr, scenegl::InitThread());
  scenegl::UninitThread(nullptr);

  // Message numbers travel as signed 16-bit values.
  EXPECT_FALSE(scenegl::PostMessage(nullptr, 1123, 6, 0));
  EXPECT_TRUE(scenegl::PostMessage(handle, 1123, 6, 0));
  EXPECT_TRUE(scenegl::PostMessage(handle, 40000, 0xFFFFFFFFu, -5));
  std::vector<PostedMessage> posts = window->Posts();
  ASSERT_EQ(2u, posts.size());
  EXPECT_EQ(1123, posts[0].message);
  EXPECT_EQ(6u, posts[0].wParam);
  EXPECT_EQ(0, posts[0].lParam);
  // 40000 does not fit in a signed 16-bit value and wraps to 40000 - 65536 = -25536. The other two
  // parameters arrive unchanged.
  EXPECT_EQ(-25536, posts[1].message);
  EXPECT_EQ(0xFFFFFFFFu, posts[1].wParam);
  EXPECT_EQ(-5, posts[1].lParam);

  // A table built before the later entries existed does not respond to them.
  window->TruncateGlue(offsetof(vesk::WindowGlue, isMinimised));
  // The table's size decides which entries exist. Cut at isMinimised, it loses that entry and the
  // ones after it: the message is refused and not recorded, and a minimised window answers false.
  // The earlier entries still work, as the viewport size shows.
  EXPECT_FALSE(scenegl::PostMessage(handle, 1123, 6, 0));
  EXPECT_FALSE(scenegl::IsWindowMiniaturized(handle));
  EXPECT_EQ(2u, window->Posts().size());
  scenegl::GetViewportSize(handle, &width, &height);
  EXPECT_EQ(std::make_pair(64, 48), std::make_pair(width, height));
  window->TruncateGlue(offsetof(vesk::WindowGlue, glContext));
  scenegl::GetViewportSize(handle, &width, &height);
  // With glContext and everything after it cut off, the answers are fixed: a size of 0 x 0 and a
  // scale of 1.
  EXPECT_EQ(std::make_pair(0, 0), std::make_pair(width, height));
  scenegl::GetDisplayScaleFactor(handle, &scaleX, &scaleY);
  EXPECT_EQ(std::make_pair(1.0f, 1.0f), std::make_pair(scaleX, scaleY));
  // The full size is put back so that TearDown works with a complete table.
  window->TruncateGlue(sizeof(vesk::WindowGlue));
}

}  // namespace
}  // namespace scenegl_testing
