// What a composition of the running render loop does around the frame's
// replay: atlas pages uploaded once the frame has begun, scratch targets
// given back after a frame that no longer renders into them, render-texture
// refreshes turned into replays by the commit, and video mode entered and
// left with the movie in the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/tests/fake_window.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/sink_double.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/texture_atlas.h"
#include "modules/scenegl/texture_movie.h"

namespace {

using scenegl_testing::FakeWindow;

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

// The counting backend with textures that exist and uploads that succeed,
// so that an atlas page can be made and filled.
class TextureBackend : public TestBackend {
 public:
  int CreateTexture(void**& out, unsigned int& width, unsigned int& height, unsigned long hints,
                    TexFormat format) override {
    TestBackend::CreateTexture(out, width, height, hints, format);
    out = reinterpret_cast<void**>(&m_handle);
    return 1;
  }
  bool UpdateTexture(void** texture, const unsigned char* pixels, unsigned int size, unsigned int width,
                     unsigned int height, unsigned long format, unsigned int pitch, unsigned int flags) override {
    TestBackend::UpdateTexture(texture, pixels, size, width, height, format, pitch, flags);
    return texture != nullptr;
  }
  // The handles are this object's, not reference-counted objects.
  void DeleteTexture(void**) override {}

 private:
  void* m_handle = nullptr;
};

IRender* MakeTextureBackend() { return new TextureBackend; }

class ComposeTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRender::SetBackendFactory(&MakeTextureBackend);
    m_render = new CRender;
    ASSERT_TRUE(m_render->Create(m_window.Handle(), nullptr, GLX_RENDER, nullptr));
    m_backend = TestBackend::Last();
    ASSERT_NE(m_backend, nullptr);
  }
  void TearDown() override {
    if (m_backend) CAutoPackTexture32::DeletePackedTexture(m_backend);
    delete m_render;
    // Released once no frame can draw them.
    if (m_movie) m_movie->Release();
  }

  // Steps the loop until |done| holds; bounded.
  template <typename Done>
  bool StepUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) m_render->FrameUpdate();
    return done();
  }

  // Records a plain frame, optionally with a scratch-target block, and has
  // the loop compose it.
  void ComposeFrame(bool scratchTarget) {
    m_render->BeginRender();
    if (scratchTarget) {
      m_render->BeginRenderToTexture(8, 8, 255, 0, 0, 0);
      m_render->EndRenderToTexture();
    }
    m_render->SetColor(255, 10, 20, 30);
    m_render->EndRender();
    m_render->NotifyMove();
    m_render->FrameUpdate();
  }

  // The flag, read while the loop is paused: in video mode it never idles.
  bool VideoMode() {
    m_render->Pause();
    const bool video = m_render->GetComposeParameters().videoMode;
    m_render->Pause(false);
    return video;
  }

  FakeWindow m_window;
  // Outlives the movie texture, released after the renderer.
  scenegl_testing::RecordingSink m_sink;
  CRender* m_render = nullptr;
  TestBackend* m_backend = nullptr;
  CMovieTexture* m_movie = nullptr;
};

size_t IndexOf(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<size_t>(std::find(calls.begin(), calls.end(), name) - calls.begin());
}

TEST_F(ComposeTargetsTest, MarkedAtlasPageIsUploadedOnceAfterTheFrameBegins) {
  auto* packed = new CAutoPackTexture32(m_render);
  std::vector<char> pixels(16 * 16 * 4, 7);
  ASSERT_TRUE(packed->UploadData(pixels.data(), static_cast<int>(pixels.size()), 16, 16));
  m_backend->ClearCalls();

  ComposeFrame(false);
  // Between the first frame's begin and its end.
  const std::vector<std::string> calls = m_backend->Calls();
  const size_t upload = IndexOf(calls, "UpdateTexture");
  ASSERT_LT(upload, calls.size()) << "the marked page was not uploaded";
  EXPECT_LT(IndexOf(calls, "DxBeginRender"), upload);
  EXPECT_LT(upload, IndexOf(calls, "DxEndRender"));
  EXPECT_EQ(m_backend->Count("UpdateTexture"), 1);

  // Uploaded pages are not sent again until an upload marks them.
  ComposeFrame(false);
  EXPECT_EQ(m_backend->Count("UpdateTexture"), 1);
  ASSERT_TRUE(packed->UploadData(pixels.data(), static_cast<int>(pixels.size()), 16, 16));
  ComposeFrame(false);
  EXPECT_EQ(m_backend->Count("UpdateTexture"), 2);
  packed->Release();
}

TEST_F(ComposeTargetsTest, ScratchTargetsAreGivenBackAfterAFrameThatNoLongerUsesThem) {
  const size_t registered = CRenderTexture::CountRegistered();
  ComposeFrame(true);
  ASSERT_NE(m_render->GetScratchTarget(1), nullptr);
  EXPECT_EQ(CRenderTexture::CountRegistered(), registered + 1);
  // Kept while frames keep rendering into it.
  ComposeFrame(true);
  EXPECT_NE(m_render->GetScratchTarget(1), nullptr);
  EXPECT_EQ(CRenderTexture::CountRegistered(), registered + 1);

  ComposeFrame(false);
  EXPECT_EQ(m_render->GetScratchTarget(1), nullptr);
  EXPECT_EQ(m_render->GetRenderToTextureDepth(), 0);
  // Released: a target holding a texture is freed at the loop's next pass.
  EXPECT_TRUE(StepUntil([&] { return CRenderTexture::CountRegistered() == registered; }));
}

TEST_F(ComposeTargetsTest, CommitTurnsARequestedRefreshIntoAReplay) {
  auto* target = new CRenderTexture(m_render);
  ASSERT_TRUE(target->Create(4, 4));
  target->SetRefresh();
  EXPECT_FALSE(target->IsDirty());
  // A commit through the running loop; the frame does not draw the target,
  // so nothing clears the flag again.
  ComposeFrame(false);
  EXPECT_TRUE(target->IsDirty());
  target->Release();
}

TEST_F(ComposeTargetsTest, VideoModeFollowsThePlayingMovieInTheFrame) {
  scenegl_testing::RecordingSink& sink = m_sink;
  sink.status = 2;
  sink.rateNum = 30;
  sink.rateDen = 1;
  m_movie = new CMovieTexture(m_render, &sink, false);
  m_render->BeginRender();
  m_render->DrawVideo(m_movie, 0, 0, 64, 36);
  m_render->EndRender();
  ASSERT_TRUE(StepUntil([&] { return VideoMode(); }));
  EXPECT_EQ(sink.lastVsync.load(), static_cast<long long>(10000000ul / m_render->GetRefreshRate()));

  // A composition of a frame without the movie leaves it, although the
  // movie texture still exists.
  sink.frame = 1;
  ComposeFrame(false);
  EXPECT_TRUE(StepUntil([&] { return !VideoMode(); }));
}

}  // namespace
