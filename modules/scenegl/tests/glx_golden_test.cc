// Recorded frames replayed on the OpenGL backend (llvmpipe) and read back,
// against the images Pillow draws for them (draw_oracle.py).
#include <cmath>

#include "modules/scenegl/texture_buffer.h"
#include "modules/scenegl/tests/texture_support.h"
#include "testing/support/test_paths.h"

namespace scenegl_testing {
namespace {

class GoldenTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    int status = 0;
    RunCommand("/usr/bin/python3 " + vx_testing::SourcePath(SCENEGL_TESTS_DIR) + "/draw_oracle.py " + tmp, &status);
    ASSERT_EQ(0, status);
    pattern = Load("pattern.argb", 64, 32);
    border = Load("border.argb", 32, 32);
  }
  void TearDown() override {
    if (pattern) pattern->Release();
    if (border) border->Release();
    TextureTest::TearDown();
  }
  CBufferTexture* Load(const std::string& name, unsigned int width, unsigned int height) {
    std::vector<unsigned char> raw = ReadFile(tmp + "/" + name);
    auto* texture = new CBufferTexture(render);
    EXPECT_EQ(1, texture->CreateFromRaw(reinterpret_cast<char*>(raw.data()), static_cast<int>(raw.size()), width,
                                        height, "ARGB", true, nullptr, true));
    return texture;
  }
  // Replays what record() wrote on a cleared opaque black canvas; the
  // canvas as R, G, B, A rows.
  template <typename Record>
  std::vector<unsigned char> Frame(Record record) {
    render->PushMatrix();
    record(render);
    render->PopMatrix();
    BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
    CRenderTestAccess::Play(render);
    std::vector<unsigned char> out = ReadRows(kSize, kSize);
    backend->DxEndRender();
    return out;
  }
  // Pixels that differ by more than `tolerance`, leaving out those for
  // which skip(x, y) is true.
  template <typename Skip>
  int Mismatches(const std::vector<unsigned char>& got, const std::string& name, int tolerance, Skip skip) {
    const std::vector<unsigned char> want = ReadFile(tmp + "/" + name + ".rgba");
    if (want.size() != got.size()) return -1;
    int bad = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (skip(x, y)) continue;
        const size_t k = (static_cast<size_t>(y) * kSize + x) * 4;
        for (int c = 0; c < 4; ++c) {
          if (std::abs(int(got[k + c]) - int(want[k + c])) > tolerance) {
            if (bad == 0) {
              ADD_FAILURE() << name << ": first difference at (" << x << ", " << y << "): got " << int(got[k]) << " "
                            << int(got[k + 1]) << " " << int(got[k + 2]) << " " << int(got[k + 3]) << ", want "
                            << int(want[k]) << " " << int(want[k + 1]) << " " << int(want[k + 2]) << " "
                            << int(want[k + 3]);
            }
            ++bad;
            break;
          }
        }
      }
    }
    return bad;
  }
  int Mismatches(const std::vector<unsigned char>& got, const std::string& name, int tolerance) {
    return Mismatches(got, name, tolerance, [](int, int) { return false; });
  }

  CBufferTexture* pattern = nullptr;
  CBufferTexture* border = nullptr;
};

TEST_F(GoldenTest, TextureRectanglesPixelExactOrLinear) {
  EXPECT_EQ(0, Mismatches(Frame([this](CRender* r) {
                            r->SetTexture(pattern);
                            r->DrawRect(10, 10, 74, 42);
                          }),
                          "point", 0));
  // One pixel wider: linear sampling, as Pillow's bilinear resize.
  EXPECT_EQ(0, Mismatches(Frame([this](CRender* r) {
                            r->SetTexture(pattern);
                            r->DrawRect(10, 10, 75, 42);
                          }),
                          "linear", 3));
}

TEST_F(GoldenTest, TextSnapsToWholePixels) {
  EXPECT_EQ(0, Mismatches(Frame([this](CRender* r) {
                            r->SetTexture(pattern);
                            r->DrawString(10.6f, 20.4f, 74.6f, 52.4f);
                          }),
                          "string", 0));
}

TEST_F(GoldenTest, NinePatchKeepsEightPixelBordersUnderScale) {
  border->SetMargin(8, 8, 8, 8);
  // Sampling blends across the seam between the border and the centre.
  auto seam = [](int x, int y) {
    const bool nearX = std::abs(x - 18) <= 1 || std::abs(x - 61) <= 1;
    const bool nearY = std::abs(y - 18) <= 1 || std::abs(y - 51) <= 1;
    return nearX || nearY;
  };
  for (bool hollow : {false, true}) {
    border->SetHollow(hollow);
    EXPECT_EQ(0, Mismatches(Frame([this](CRender* r) {
                              r->SetTexture(border);
                              r->Scale(2, 2);
                              r->DrawRect(5, 5, 35, 30);
                            }),
                            hollow ? "hollow" : "ninepatch", 2, seam))
        << hollow;
  }
}

TEST_F(GoldenTest, EverySightReplaysOnTheOpenGLBackend) {
  // The dirty rectangle lies clear of the sight, but this backend redraws
  // whole frames.
  CRenderTestAccess::SetDirty(render, true, tagRECT{100, 100, 128, 128});
  EXPECT_EQ(0, Mismatches(Frame([](CRender* r) {
                            r->PushSight(10, 10, 40, 40, false);
                            r->DrawRectPie(10, 10, 50, 50, 0, 1.5707964f);
                            r->PopSight();
                          }),
                          "pie", 0));
  CRenderTestAccess::SetDirty(render, false, tagRECT{0, 0, 0, 0});
}

TEST_F(GoldenTest, PieFansAndZeroAlpha) {
  EXPECT_EQ(0, Mismatches(Frame([](CRender* r) { r->DrawRectPie(10, 10, 50, 50, 0, 1.5707964f); }), "pie", 0));
  // Seven vertices: a fan longer than a rectangle.
  EXPECT_EQ(0, Mismatches(Frame([](CRender* r) { r->DrawRectPie(10, 10, 50, 50, 0, 3.1415927f); }), "halfpie", 0));
  // Start and end at one angle: nothing to cover, and nothing read past the fan.
  EXPECT_EQ(0, Mismatches(Frame([](CRender* r) { r->DrawRectPie(10, 10, 50, 50, 1, 1); }), "alpha", 0));
  EXPECT_EQ(0, Mismatches(Frame([](CRender* r) {
                            r->SetAlpha(0.001f);
                            r->DrawRect(10, 10, 50, 50);
                          }),
                          "alpha", 0));
}

}  // namespace
}  // namespace scenegl_testing
