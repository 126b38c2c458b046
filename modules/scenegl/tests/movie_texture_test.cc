// Movie textures over a recording frame sink and over the video presenter,
// and the video drawing operations that draw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "modules/scenegl/gl_presenter.h"
#include "modules/scenegl/testing/image_buffer_double.h"
#include "modules/scenegl/tests/presenter_support.h"
#include "modules/scenegl/tests/sink_double.h"
#include "modules/scenegl/tests/texture_support.h"
#include "modules/scenegl/texture_movie.h"
#include "vesk/interpolator/entry_points.h"

namespace scenegl_testing {
namespace {

class MovieTextureTest : public TextureTest {
 protected:
  void TearDown() override {
    for (CMovieTexture* movie : movies) movie->Release();
    movies.clear();
    TextureTest::TearDown();
  }
  CMovieTexture* Movie(vesk::IAllocator* sink) {
    movies.push_back(new CMovieTexture(render, sink, false));
    return movies.back();
  }
  // Replays what record() wrote, with the viewport (0, 0, 800, 600).
  template <typename Record>
  void Replay(Record record) {
    render->SetViewport(0, 0, 800, 600);
    record(render);
    BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
    CRenderTestAccess::Play(render);
    backend->DxEndRender();
  }

  // Outlive the textures, which TearDown releases.
  RecordingSink sinks[3];
  ScriptedSource source;
  std::vector<CMovieTexture*> movies;
};

TEST_F(MovieTextureTest, TheListAnswersForItsMajorVideo) {
  unsigned int num = 0, den = 0;
  int frame = 0;
  EXPECT_TRUE(CMovieTexture::CheckUpdate());
  EXPECT_FALSE(CMovieTexture::GetFrameInfo(&num, &den, &frame));

  RecordingSink &a = sinks[0], &b = sinks[1], &c = sinks[2];
  a.rateNum = 30000;
  a.rateDen = 1001;
  a.frame = 5;
  b.rateNum = 25;
  c.rateNum = 24;
  CMovieTexture* ma = Movie(&a);
  EXPECT_EQ(a.refs, 2) << "the texture and its interpolator";
  EXPECT_EQ(a.backdoorCode, 0);
  EXPECT_EQ(a.window, window->Handle());
  EXPECT_EQ(std::wstring(ma->GetName()), L"Movie Texture");
  ASSERT_TRUE(CMovieTexture::GetFrameInfo(&num, &den, &frame)) << "one texture answers without being major";
  EXPECT_EQ(num, 30000u);
  EXPECT_EQ(den, 1001u);
  EXPECT_EQ(frame, 5);

  CMovieTexture* mb = Movie(&b);
  EXPECT_FALSE(CMovieTexture::GetFrameInfo(&num, &den, &frame)) << "two, neither major";
  CMovieTexture* mc = Movie(&c);
  mb->SetMajor(true);
  EXPECT_EQ(int(ma->IsMajor()) + int(mb->IsMajor()) + int(mc->IsMajor()), 1);
  ASSERT_TRUE(CMovieTexture::GetFrameInfo(&num, &den, &frame));
  EXPECT_EQ(num, 25u);
  mc->SetMajor(true);
  mb->SetMajor(false);
  EXPECT_TRUE(mc->IsMajor());
  EXPECT_EQ(int(ma->IsMajor()) + int(mb->IsMajor()) + int(mc->IsMajor()), 1);
  mc->SetImmediate(true);
  mc->SetShareable(true);
  EXPECT_EQ(c.hints, (std::vector<std::string>{"ImmediateMode=1", "Shareable=1"}));
}

TEST_F(MovieTextureTest, FrameUpdatesWhilePlaying) {
  RecordingSink& sink = sinks[0];
  CMovieTexture* movie = Movie(&sink);
  sink.status = 2;
  sink.frame = 0;
  EXPECT_FALSE(movie->CheckFrameUpdate()) << "status 2, frame unchanged";
  EXPECT_FALSE(CMovieTexture::CheckUpdate());
  sink.frame = 1;
  EXPECT_TRUE(movie->CheckFrameUpdate());
  EXPECT_FALSE(movie->CheckFrameUpdate());
  sink.frame = 2;
  EXPECT_TRUE(CMovieTexture::CheckUpdate());
  EXPECT_FALSE(CMovieTexture::CheckUpdate());
  sink.status = 1;
  EXPECT_TRUE(movie->CheckFrameUpdate()) << "not playing: always changed";

  // Vsync reaches only the texture whose interpolator drives the drawing.
  IInterpolator* foreign = CreateNullInterpolator();
  const int calls = sink.calls;
  EXPECT_FALSE(CMovieTexture::NotifyMovieVsync(foreign, 166667));
  EXPECT_FALSE(CMovieTexture::HasInterpolator(foreign));
  EXPECT_EQ(sink.calls, calls);
  foreign->Release();
  EXPECT_TRUE(CMovieTexture::HasInterpolator(movie->GetInterpolator()));
  EXPECT_TRUE(CMovieTexture::NotifyMovieVsync(movie->GetInterpolator(), 166667));
  EXPECT_EQ(sink.lastVsync, 166667);
  sink.status = 3;
  EXPECT_FALSE(CMovieTexture::NotifyMovieVsync(movie->GetInterpolator(), 1));
}

TEST_F(MovieTextureTest, ReadBacksRefuseAnotherSize) {
  RecordingSink& sink = sinks[0];
  sink.width = 8;
  sink.height = 4;
  CMovieTexture* movie = Movie(&sink);
  movie->UpdateVideoSize();
  std::vector<unsigned char> pixels(8 * 4 * 4, 0);
  CMovieTextureData data = {pixels.data(), 8, 4, 32};
  EXPECT_TRUE(movie->GetData(&data));
  EXPECT_EQ(pixels[0], 0x5A);
  // The picture grew since the record was made: nothing is written.
  sink.width = 16;
  sink.height = 8;
  const int images = sink.images;
  EXPECT_FALSE(movie->GetData(&data));
  EXPECT_EQ(sink.images, images);
  movie->UpdateVideoSize();
  EXPECT_FALSE(movie->GetData(&data));

  auto* other = new ImageBufferDouble(4, 4, 4);
  EXPECT_FALSE(movie->GetData(other));
  EXPECT_EQ(other->Release(), 0u) << "the reference count is as it was";
  auto* narrow = new ImageBufferDouble(16, 8, 1);
  EXPECT_FALSE(movie->GetData(narrow)) << "one byte per pixel";
  narrow->Release();
  // Without a render thread the request cannot run.
  PyObject* none = movie->GetData();
  EXPECT_EQ(none, Py_None);
  Py_XDECREF(none);
}

TEST_F(MovieTextureTest, DrawVideoFitsClipsAndSkips) {
  RecordingSink& sink = sinks[0];
  sink.width = 1280;
  sink.height = 720;
  CMovieTexture* movie = Movie(&sink);

  float x1 = 0, y1 = 0, x2 = 400, y2 = 400;
  CRender::FitToRatio(0.5625f, x1, y1, x2, y2);
  EXPECT_EQ((std::array<float, 4>{x1, y1, x2, y2}), (std::array<float, 4>{0, 87, 400, 313}));
  x1 = 0, y1 = 0, x2 = 300, y2 = 200;
  CRender::FitToRatio(1.0f, x1, y1, x2, y2);
  EXPECT_EQ((std::array<float, 4>{x1, y1, x2, y2}), (std::array<float, 4>{50, 0, 250, 200}));

  // The window is 128 pixels square, and so is the viewport.
  Replay([&](CRender* r) {
    r->DrawVideo(movie, 0, 0, 100, 100);
    r->DrawVideoEx(movie, 0, 0, 120, 80, 1.0f);
    r->PushAlpha(0.5f);
    r->DrawVideo(movie, 0, 0, 100, 100);
    r->SetAlpha(0.0f);
    r->DrawVideo(movie, 0, 0, 100, 100);
    r->PopAlpha();
    // Half outside the viewport's right edge.
    r->DrawVideoEx(movie, 100, 0, 156, 31.5f, 0.5625f);
  });
  ASSERT_EQ(sink.draws.size(), 4u);
  auto same = [](const vesk::RECT& a, std::array<int, 4> b) {
    return a.left == b[0] && a.top == b[1] && a.right == b[2] && a.bottom == b[3];
  };
  EXPECT_TRUE(same(sink.draws[0].source, {0, 0, 1280, 720}));
  EXPECT_TRUE(same(sink.draws[0].target, {0, 21, 100, 79}));
  EXPECT_TRUE(same(sink.draws[1].target, {20, 0, 100, 80}));
  EXPECT_TRUE(same(sink.draws[2].target, {0, 21, 100, 79})) << "alpha 0.5 hands the same rectangles";
  const int sourceRight = static_cast<int>(1280.0f * (128 - 100) / 56 + 0.49f);
  EXPECT_EQ(sourceRight, 640);
  EXPECT_TRUE(same(sink.draws[3].source, {0, 0, sourceRight, 720})) << sink.draws[3].source.right;
  EXPECT_TRUE(same(sink.draws[3].target, {100, 0, 128, 31})) << sink.draws[3].target.right;
  EXPECT_EQ(sink.lucks, 0);

  // Deferred inside a depth-sorted section, drawn when it ends.
  sink.draws.clear();
  Replay([&](CRender* r) {
    r->BeginZSort();
    r->DrawVideo(movie, 0, 0, 100, 100);
    r->DrawVideoEx(movie, 0, 0, 120, 80, 1.0f);
    r->EndZSort();
  });
  ASSERT_EQ(sink.draws.size(), 2u);
  EXPECT_TRUE(same(sink.draws[0].target, {0, 21, 100, 79}) || same(sink.draws[1].target, {0, 21, 100, 79}));
  EXPECT_TRUE(same(sink.draws[0].target, {20, 0, 100, 80}) || same(sink.draws[1].target, {20, 0, 100, 80}));
}

// A 32 x 16 BGRA picture of four coloured quadrants.
std::vector<uint8_t> Quadrants() {
  std::vector<uint8_t> bytes(32 * 16 * 4);
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};  // R, G, B
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* c = colours[(y / 8) * 2 + x / 16];
      uint8_t* p = &bytes[(y * 32 + x) * 4];
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      p[3] = 255;
    }
  }
  return bytes;
}

TEST_F(MovieTextureTest, OrientedVideoShowsThePresentersPicture) {
  const std::vector<uint8_t> picture = Quadrants();
  source.SetPicture(4, 32, 16, picture, {0}, {32 * 4});
  GLPresenter* presenter = CreateGLPresenter(&source);
  CMovieTexture* movie = Movie(presenter);
  ASSERT_TRUE(presenter->HasContext());
  presenter->notifyPlaybackState(0);

  // The picture's colour at (u, v) in 0..1 of its own width and height.
  auto colourAt = [&](float u, float v) {
    const int x = std::min(31, static_cast<int>(u * 32)), y = std::min(15, static_cast<int>(v * 16));
    const uint8_t* p = &picture[(y * 32 + x) * 4];
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  auto pixelAt = [&](const std::vector<unsigned char>& rows, int x, int y) {
    const unsigned char* p = &rows[(static_cast<size_t>(y) * kSize + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  for (int orientation : {0, 4, 7, 1}) {
    SCOPED_TRACE(orientation);
    render->SetViewport(0, 0, kSize, kSize);
    render->DrawVideoWithOrientation(movie, orientation, 0, 0, 64, 64);
    BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
    CRenderTestAccess::Play(render);
    const std::vector<unsigned char> rows = ReadRows(kSize, kSize);
    backend->DxEndRender();
    if (orientation != 1) {
      // Fitted unturned: 64 x 32 at (0, 16).
      for (float u : {0.25f, 0.75f})
        for (float v : {0.25f, 0.75f})
          EXPECT_EQ(pixelAt(rows, static_cast<int>(u * 64), 16 + static_cast<int>(v * 32)), colourAt(u, v));
      EXPECT_EQ(pixelAt(rows, 32, 4), (std::array<int, 3>{0, 0, 0}));
    } else {
      // numpy's rot90: the turned picture's (i, j) is the picture's
      // (j, w - 1 - i); fitted 32 x 64 at (16, 0).
      for (float a : {0.25f, 0.75f}) {
        for (float b : {0.25f, 0.75f}) {
          // a across the turned picture, b down it.
          EXPECT_EQ(pixelAt(rows, 16 + static_cast<int>(a * 32), static_cast<int>(b * 64)), colourAt(1 - b, a))
              << a << " " << b;
        }
      }
      EXPECT_EQ(pixelAt(rows, 4, 32), (std::array<int, 3>{0, 0, 0}));
    }
  }
  presenter->Release();
}

}  // namespace
}  // namespace scenegl_testing
