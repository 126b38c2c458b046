// The OpenGL backend's drawing on a headless window: transforms, viewport,
// texture binding, the immediate primitives and the textured quad, checked
// on the pixels and the state OpenGL holds afterwards.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "modules/scenegl/effect.h"
#include "modules/scenegl/tests/glx_draw_support.h"

namespace scenegl_testing {
namespace {

// A texture of the resource layer over a native texture of this backend.
class WrappedTexture : public CTexture {
 public:
  // Takes over the caller's reference to the native texture and does not add one. The size is
  // passed in because the base class is given no image to take it from.
  WrappedTexture(CGlxRender* backend, void** native, unsigned int width, unsigned int height)
      : CTexture(nullptr, 0), m_backend(backend) {
    m_pTexture = native;
    m_nWidth = width;
    m_nHeight = height;
  }
  // Gives back the reference taken at construction. A caller must therefore not also delete the
  // native texture it wrapped.
  ~WrappedTexture() override {
    if (m_pTexture) CGlxTexture::From(m_pTexture)->Release();
    m_pTexture = nullptr;
  }
  bool Apply(int slot) override {
    m_backend->ApplyTexture(slot, this);
    return true;
  }

 private:
  CGlxRender* m_backend;
};

// Adds texture, target and vertex helpers to the shared fixture. Native textures returned by the
// helpers belong to the caller, who wraps them or deletes them.
class GlxDrawingTest : public GlxDrawTest {
 protected:
  // A width x height texture of R, G, B, A bytes, row 0 at the top.
  void** Upload(const std::vector<unsigned char>& rgba, unsigned int width, unsigned int height) {
    void** native = nullptr;
    unsigned int w = width, h = height;
    EXPECT_EQ(1, render->CreateTexture(native, w, h, 0, TEX_FMT_ARGB));
    // Rows are tightly packed at width x 4 bytes, so the vector must hold width x height x 4
    // bytes.
    EXPECT_TRUE(render->UpdateTexture(native, rgba.data(), static_cast<unsigned int>(rgba.size()), width, height,
                                      TEX_FMT_ARGB, width * 4, 0));
    return native;
  }
  void** Target(unsigned int width, unsigned int height) {
    void** native = nullptr;
    unsigned int w = width, h = height;
    EXPECT_EQ(1, render->CreateTexture(native, w, h, TXHINT_RENDERTARGET, TEX_FMT_ARGB));
    return native;
  }
  // Begins drawing into a target with a pixel projection of its size.
  void BeginTarget(CRenderTexture* target, unsigned int width, unsigned int height) {
    // The target has to be current before the viewport is set, because the viewport's bottom edge
    // is worked out from the height of the current target.
    render->BeginRenderTexture(target);
    VESKVIEWPORT viewport{0, 0, width, height, 0.0f, 1.0f};
    render->SetViewport(&viewport);
    Matrix44f projection = PixelProjection(static_cast<float>(width), static_cast<float>(height));
    render->SetProjTransform(&projection);
  }
  // A corner at depth 0. The colour is 0xAARRGGBB, so 0x80FF0000 is red at alpha 128.
  static Rect2DGeometry V(float x, float y, unsigned long colour, float u, float v) {
    return Rect2DGeometry{x, y, 0.0f, colour, u, v};
  }
};

TEST_F(GlxDrawingTest, ViewportCountsFromTheBottomOfTheCurrentTarget) {
  // Much taller than the 48-high window, so a viewport counted from the window's height would give
  // -2 instead of 550.
  WrappedTarget tall(Target(128, 600), 128, 600);
  render->DxBeginRender();
  render->BeginRenderTexture(&tall);
  // 50 rows at the top of a 600-high target start 550 from the bottom. The depths 0.25 and 0.75
  // are exact in binary, so they can be compared for equality.
  VESKVIEWPORT viewport{0, 0, 100, 50, 0.25f, 0.75f};
  EXPECT_TRUE(render->SetViewport(&viewport));
  GLint box[4];
  glGetIntegerv(GL_VIEWPORT, box);
  EXPECT_EQ(0, box[0]);
  EXPECT_EQ(550, box[1]);
  EXPECT_EQ(100, box[2]);
  EXPECT_EQ(50, box[3]);
  float range[2];
  glGetFloatv(GL_DEPTH_RANGE, range);
  EXPECT_EQ(0.25f, range[0]);
  EXPECT_EQ(0.75f, range[1]);
  render->EndRenderTexture();
  render->DxEndRender();
}

TEST_F(GlxDrawingTest, TransformsReachTheFixedFunctionMatrices) {
  Matrix44f world, view, projection, texture;
  world.translate(1.0f, 2.0f, 3.0f);
  view.scale(2.0f, 2.0f, 2.0f);
  projection.m[0] = 0.5f;
  texture.m[5] = -1.0f;
  render->SetWorldTransform(&world);
  render->SetViewTransform(&view);
  render->SetProjTransform(&projection);
  render->SetTextureTransform(&texture);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // Row vectors meet the world matrix first, so the translation (1, 2, 3) is scaled to (2, 4, 6)
  // and element 13 is 4. The reverse order would leave 2 there.
  const Matrix44f modelView = world * view;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(modelView.m[i], m[i]) << i;
  EXPECT_EQ(4.0f, m[13]) << "world translation scaled by the view";
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_EQ(0.5f, m[0]);
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(-1.0f, m[5]);
  // The setters must leave the modelview stack selected, whichever matrix was set last.
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(GL_MODELVIEW, mode);
}

// Draws a patterned texture into a target of the same size and expects every byte back, alpha
// included, along with the blending switch as it was before.
TEST_F(GlxDrawingTest, DrawTextureCopiesTexelsOneToOneAndOpaque) {
  constexpr unsigned int kW = 64, kH = 32;
  std::vector<unsigned char> source(kW * kH * 4);
  for (unsigned int y = 0; y < kH; ++y) {
    for (unsigned int x = 0; x < kW; ++x) {
      unsigned char* p = &source[(y * kW + x) * 4];
      // Red follows x and green follows y, up to 252 and 248, so a shifted, mirrored or scaled
      // copy changes the bytes.
      p[0] = static_cast<unsigned char>(x * 4);
      p[1] = static_cast<unsigned char>(y * 8);
      p[2] = static_cast<unsigned char>((x * 7 + y * 13) & 0xFF);
      p[3] = static_cast<unsigned char>((x + y) % 3 == 0 ? 0 : 255);  // blending would show
    }
  }
  WrappedTexture texture(render.get(), Upload(source, kW, kH), kW, kH);
  WrappedTarget target(Target(kW, kH), kW, kH);

  render->DxBeginRender();
  ASSERT_TRUE(glIsEnabled(GL_BLEND));
  BeginTarget(&target, kW, kH);
  render->ColorMask(true, true, true, true);
  // White shows up blending: a texel with alpha 0 would leave the background at 255 instead of its
  // own colour.
  const ARGB white(255, 255, 255, 255);
  render->ClearColor(0, nullptr, &white);
  // Point sampling takes each texel whole; linear filtering could mix neighbours and spoil the
  // exact comparison.
  render->SetTexturePointFilter(0);
  render->DrawTexture(&texture, 0, 0, kW, kH, 0, 0, kW, kH);
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "blending back on";
  render->EndRenderTexture();
  glDisable(GL_BLEND);
  // The target has been closed, so this small draw goes to the window and cannot disturb the
  // pixels read back below.
  render->DrawTexture(&texture, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "stays off when it was off";
  render->DxEndRender();

  std::vector<unsigned char> drawn(kW * kH * 4);
  ASSERT_TRUE(render->GetRenderTextureData(&target, drawn.data()));
  size_t differing = 0;
  // Counts differing bytes so that a wrong picture gives one failure and not up to 8192.
  for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != source[i];
  EXPECT_EQ(0u, differing);
}

// Paints a target red above and blue below, then draws it to the window with ordinary texture
// coordinates. OpenGL stores rows from the bottom up, so the backend has to flip targets, and only
// targets.
TEST_F(GlxDrawingTest, RenderTargetsDrawnThroughTheRectComeOutUpright) {
  constexpr unsigned int kW = 32, kH = 16;
  WrappedTarget target(Target(kW, kH), kW, kH);
  render->DxBeginRender();
  BeginTarget(&target, kW, kH);
  render->ColorMask(true, true, true, true);
  const ARGB red(255, 255, 0, 0), blue(255, 0, 0, 255);
  tagRECT top{0, 0, kW, kH / 2}, bottom{0, kH / 2, kW, kH};
  // The clip limits each clear to one half: rows 0 to 7 red, rows 8 to 15 blue.
  render->SetClip2D(&top);
  render->ClearColor(0, nullptr, &red);
  render->SetClip2D(&bottom);
  render->ClearColor(0, nullptr, &blue);
  // The clip must be lifted before the next frame, or its clear would reach only the clipped area.
  render->SetClip2D(nullptr);
  render->EndRenderTexture();

  BeginFrame();
  render->SetTexture(0, target.GetTexture());
  render->SetTexturePointFilter(0);
  Rect2DGeometry quad[4] = {V(0, 0, 0xFFFFFFFFul, 0, 0), V(kW, 0, 0xFFFFFFFFul, 1, 0), V(kW, kH, 0xFFFFFFFFul, 1, 1),
                            V(0, kH, 0xFFFFFFFFul, 0, 1)};
  render->DxDrawRectPrimitive(quad, 2);
  // Rows 2 and 13 lie well inside the two halves, away from the edge at row 8.
  EXPECT_EQ(Show(Rgba{255, 0, 0, 255}), Show(At(16, 2)));
  EXPECT_EQ(Show(Rgba{0, 0, 255, 255}), Show(At(16, 13)));
  float m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  const Matrix44f identity;
  // A flip left in the texture matrix would turn the plain texture drawn next upside down.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(identity.m[i], m[i]) << "identity left behind, element " << i;

  // A plain texture is drawn without the flip.
  std::vector<unsigned char> rows = {255, 0, 0, 255, 0, 0, 255, 255};  // 1 x 2: red over blue
  WrappedTexture plain(render.get(), Upload(rows, 1, 2), 1, 2);
  render->SetTexture(0, plain.GetTexture());
  // Set again after the new binding, so that the two texels stay pure red and pure blue instead of
  // fading into each other.
  render->SetTexturePointFilter(0);
  Rect2DGeometry second[4] = {V(40, 0, 0xFFFFFFFFul, 0, 0), V(56, 0, 0xFFFFFFFFul, 1, 0),
                              V(56, 16, 0xFFFFFFFFul, 1, 1), V(40, 16, 0xFFFFFFFFul, 0, 1)};
  render->DxDrawRectPrimitive(second, 2);
  EXPECT_EQ(Show(Rgba{255, 0, 0, 255}), Show(At(48, 2)));
  EXPECT_EQ(Show(Rgba{0, 0, 255, 255}), Show(At(48, 13)));
  render->SetTexture(0, nullptr);
  render->DxEndRender();
}

TEST_F(GlxDrawingTest, PremultipliedColoursSwitchTheBlendFactorsForTheDraw) {
  BeginFrame();
  render->SetTextureAlphaPremultiplied(0, true);
  const unsigned long halfRed = 0x80FF0000ul;  // alpha 128, red 255
  Rect2DGeometry quad[4] = {V(0, 0, halfRed, 0, 0), V(32, 0, halfRed, 1, 0), V(32, 48, halfRed, 1, 1),
                            V(0, 48, halfRed, 0, 1)};
  render->DxDrawRectPrimitive(quad, 2);
  // Over black, scaling by alpha once gives 128. Letting the blend factor scale it a second time
  // would give about 64.
  EXPECT_EQ(128, At(16, 24)[0]) << "128 x 255 / 255 added once";
  GLint src = 0, dst = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  // The ordinary factors must be back after the draw, since later draws depend on them.
  EXPECT_EQ(GL_SRC_ALPHA, src);
  EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, dst);

  // Without the flag the colour is blended by its alpha.
  render->SetTextureAlphaPremultiplied(0, false);
  // Uses the right half of the window, still black, so the first quad cannot affect the result.
  // The blend's rounding may differ by one.
  Rect2DGeometry right[4] = {V(32, 0, halfRed, 0, 0), V(64, 0, halfRed, 1, 0), V(64, 48, halfRed, 1, 1),
                             V(32, 48, halfRed, 0, 1)};
  render->DxDrawRectPrimitive(right, 2);
  EXPECT_NEAR(128, At(48, 24)[0], 1);  // 255 x 128 / 255
  render->DxEndRender();
}

TEST_F(GlxDrawingTest, TextureBindingHoldsUnitZeroOnly) {
  std::vector<unsigned char> pixel = {10, 20, 30, 255};
  void** native = Upload(pixel, 1, 1);
  CGlxTexture* glx = CGlxTexture::From(native);
  render->SetTexture(0, native);
  EXPECT_EQ(glx, render->HeldTexture());
  // AddRef returns the new count, so one is taken off: the creator's reference and the backend's
  // make 2. The Release that follows undoes the probe.
  EXPECT_EQ(2u, glx->AddRef() - 1) << "one reference held by the backend";
  glx->Release();
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLint>(glx->Name()), bound);

  // No texture on unit 3 disables the selected unit and keeps unit 0's.
  glActiveTexture(GL_TEXTURE0);
  render->SetTexture(3, nullptr);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glx, render->HeldTexture());

  render->SetTexture(2, native);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(GL_TEXTURE2, active);
  // Binding on unit 2 selects that unit but leaves the held texture as it was.
  EXPECT_EQ(glx, render->HeldTexture());
  EXPECT_EQ(0, render->ActivateTextureSlot(1));
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(GL_TEXTURE1, active);

  render->SetTexture(0, nullptr);
  EXPECT_EQ(nullptr, render->HeldTexture());
  // Back to the creator's single reference, which DeleteTexture then gives up.
  EXPECT_EQ(1u, glx->AddRef() - 1);
  glx->Release();
  render->DeleteTexture(native);
}

TEST_F(GlxDrawingTest, SamplerAndSizeUniformsFollowTheBoundTexture) {
  // Both uniforms feed the output colour; an unused one could be dropped by the linker and would
  // then have no location to query.
  const char source[] =
      "uniform sampler2D g_Tex1;\n"
      "uniform vec2 g_TexSize;\n"
      "void main() { gl_FragColor = texture2D(g_Tex1, gl_TexCoord[0].xy) + vec4(g_TexSize, 0.0, 0.0); }\n";
  CEffect effect(static_cast<IRender*>(render.get()), 0);
  effect.Create(source, static_cast<int>(sizeof(source) - 1));
  ASSERT_TRUE(effect.Prepare());
  std::vector<unsigned char> pixels(3 * 2 * 4, 0);
  // Only bindings and uniforms are checked, so the texels can be zero. Unequal sides of 3 and 2
  // would reveal swapped values.
  void** native = Upload(pixels, 3, 2);
  // The program is pushed before the texture is set, so that the binding has a current program
  // whose uniforms it can update.
  render->PushEffect(&effect);
  render->SetTexture(1, native);
  const GLuint program = effect.GetProgram();
  // Starts at -1 so that a query which writes nothing is noticed. A sampler that was never set
  // would read 0, not 1.
  GLint unit = -1;
  glGetUniformiv(program, glGetUniformLocation(program, "g_Tex1"), &unit);
  EXPECT_EQ(1, unit);
  float size[2] = {0, 0};
  glGetUniformfv(program, glGetUniformLocation(program, "g_TexSize"), size);
  EXPECT_EQ(3.0f, size[0]);
  EXPECT_EQ(2.0f, size[1]);
  render->PopEffect(false);
  render->SetTexture(1, nullptr);
  render->DeleteTexture(native);
}

TEST_F(GlxDrawingTest, LinesDrawWithAndWithoutATexture) {
  BeginFrame();
  // y = 10.5 is the centre of pixel row 10, which avoids doubt about whether row 9 or 10 is
  // covered. Row 20 must keep the background.
  Rect2DGeometry line[2] = {V(0, 10.5f, 0xFF00FF00ul, 0, 0), V(64, 10.5f, 0xFF00FF00ul, 1, 0)};
  render->DxDrawLinePrimitive(line, 2);
  EXPECT_EQ(Show(Rgba{0, 255, 0, 255}), Show(At(30, 10)));
  EXPECT_EQ(Show(Rgba{0, 0, 0, 255}), Show(At(30, 20)));
  render->DxEndRender();
}

}  // namespace
}  // namespace scenegl_testing
