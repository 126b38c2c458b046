// The texture source on Mesa's surfaceless EGL: output geometry, read-back
// bytes, dual frames, refusals and pacing against a quality stub.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zorvik/capture/kplayer.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/foundation/platform/gl_context_egl.h"

namespace {

using zorvik::GLContext;

// One pushed picture as the hub received it, detached from the pixel buffer so a test can look at
// it after the buffer was released. The bytes of pixel (x, y) start at (y * width + x) * 4, in the
// order blue, green, red, alpha. A push without a buffer gives width and height 0, and bgra stays
// empty when the hub does not keep pixels.
struct Frame {
  int index = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // tightly packed
};

// Keeps a copy of every pushed frame and gives back what it takes over.
class FrameHub : public zorvik_test::PushCountingHub {
 public:
  // Owns both arguments: the buffer is released and the ticket freed here, so nothing may touch
  // them afterwards. The pixels are copied before the lock is taken, which covers only the list.
  void PushLongMFSample(int index, void* pixelBuffer, void* ticket, long long) override {
    auto* buffer = static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer);
    Frame frame;
    frame.index = index;
    if (buffer) {
      frame.width = buffer->width();
      frame.height = buffer->height();
      if (keepPixels) {
        frame.bgra.resize(static_cast<size_t>(frame.width) * frame.height * 4);
        // Row by row, because the plane's stride may be larger than width * 4 and the copy has no
        // padding.
        for (int y = 0; y < frame.height; ++y) {
          memcpy(&frame.bgra[static_cast<size_t>(y) * frame.width * 4],
                 buffer->PlaneData(0) + static_cast<size_t>(y) * buffer->PlaneStride(0),
                 static_cast<size_t>(frame.width) * 4);
        }
      }
      buffer->Release();
    }
    if (ticket) static_cast<zorvik::CTicket*>(ticket)->Free();
    std::lock_guard<std::mutex> lock(m_lock);
    m_frames.push_back(std::move(frame));
  }
  // Hands over the frames gathered so far and leaves the list empty, so the next call returns only
  // later pushes. The result is built before the lock is let go.
  std::vector<Frame> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::move(m_frames);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames.size();
  }
  // Not guarded by the lock, so set it before the first push. With false, frames are still counted
  // and keep their sizes, but reading their bgra would run past an empty vector.
  bool keepPixels = true;

 private:
  std::mutex m_lock;
  std::vector<Frame> m_frames;
};

// Answers the pacing's questions from two values that a test may change while another thread is
// pushing, which is why they are atomic. QueryQoSLevel writes through out unchecked, while delay
// and flag may be null.
class QualityStub : public zorvik::IQuality {
 public:
  uint32_t GetQualityLevel(uint32_t* delay) override {
    if (delay) *delay = 0;
    return level.load();
  }
  bool QueryQoSLevel(zorvik::EQuality_Level* out, bool* flag, bool) override {
    *out = static_cast<zorvik::EQuality_Level>(level.load());
    if (flag) *flag = false;
    return wanted.load();
  }
  std::atomic<uint32_t> level{0};
  // The answer of QueryQoSLevel: while false, no slot is granted and a paced push keeps waiting.
  std::atomic<bool> wanted{true};
};

// Players are given back through ReleaseKPlayer, not delete. unique_ptr does not call this for
// null, so a refused creation needs no check.
struct PlayerDeleter {
  void operator()(IKPlayer* p) const { p->ReleaseKPlayer(); }
};
using PlayerPtr = std::unique_ptr<IKPlayer, PlayerDeleter>;

// Keeps one context current on the test's thread and owns the textures made in it. As fixture
// members, both outlive the players that are locals of a test body.
class KPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_context.reset(GLContext::Create());
    // A skip here leaves out the test body but still runs TearDown, which must therefore cope with
    // a missing context.
    if (!m_context || !m_context->MakeCurrent()) GTEST_SKIP() << "no surfaceless EGL context";
  }
  void TearDown() override {
    // Before ClearCurrent, since deleting textures needs the context current on this thread.
    for (GLuint t : m_textures) glDeleteTextures(1, &t);
    if (m_context) m_context->ClearCurrent();
  }
  GLuint SolidTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = r;
      rgba[i + 1] = g;
      rgba[i + 2] = b;
      // Opaque, so that texture pixels differ from the transparent borders even where the colour
      // is black.
      rgba[i + 3] = 255;
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    m_textures.push_back(t);
    return t;
  }
  // Returns a player that has its hub and context and is started, in that order, because StartPlay
  // refuses without either. The checks here do not end the test, so callers assert on the result
  // themselves.
  PlayerPtr Playing(FrameHub* hub, unsigned lowW = 480, unsigned lowH = 480) {
    PlayerPtr player(CreateKPlayer(1280, 720, lowW, lowH, 24));
    EXPECT_TRUE(player);
    if (!player) return player;
    EXPECT_TRUE(player->SetAven(hub));
    EXPECT_TRUE(player->SetD3D9Manager(m_context.get()));
    EXPECT_TRUE(player->StartPlay(nullptr));
    return player;
  }
  // PushTexture takes the texture's number itself as the pointer value, not an address to read
  // from.
  static void* Name(GLuint t) { return reinterpret_cast<void*>(static_cast<uintptr_t>(t)); }

  std::unique_ptr<GLContext> m_context;
  std::vector<GLuint> m_textures;
};

// The texture is never scaled: the output grows around it to 16:9 and to multiples of eight. For
// 1000x1000 the width is 1000 * 1280 / 720 = 1777.8, which becomes 1784, and the left border is
// (1784 - 1000) / 2 = 392.
TEST(KPlayerLayoutTest, AspectRatioFitInMultiplesOfEight) {
  struct Case {
    unsigned w, h, outW, outH, left, top;
  } cases[] = {
      {1920, 1080, 1920, 1080, 0, 0}, {1000, 1000, 1784, 1000, 392, 0}, {1280, 1000, 1784, 1000, 252, 0},
      {1280, 400, 1280, 720, 0, 160}, {1366, 768, 1368, 768, 1, 0},
  };
  for (const Case& c : cases) {
    const zorvik::KPlayerLayout l = zorvik::ComputeKPlayerLayout(1280, 720, c.w, c.h);
    EXPECT_EQ(l.outWidth, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(l.outHeight, c.outH) << c.w << "x" << c.h;
    EXPECT_EQ(l.left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(l.top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(l.right, c.left + c.w);
    EXPECT_EQ(l.bottom, c.top + c.h);
  }
}

TEST(KPlayerCreateTest, RefusesBadSizesAndRatesAndClampsTargetRate) {
  EXPECT_EQ(CreateKPlayer(0, 720, 480, 480, 24), nullptr);
  EXPECT_EQ(CreateKPlayer(1280, 0, 480, 480, 24), nullptr);
  EXPECT_EQ(CreateKPlayer(1280, 720, 480, 480, 0), nullptr);

  // A low size of 0x0 is accepted at creation; only dual encoding is then refused.
  PlayerPtr noLow(CreateKPlayer(1280, 720, 0, 0, 24));
  ASSERT_TRUE(noLow);
  EXPECT_FALSE(noLow->EnableDualEncode(true));
  EXPECT_FALSE(noLow->SetD3D11Manager(nullptr));
  EXPECT_FALSE(noLow->StartPlay(nullptr)) << "no hub";
  FrameHub hub;
  ASSERT_TRUE(noLow->SetAven(&hub));
  EXPECT_FALSE(noLow->StartPlay(nullptr)) << "no context";

  struct {
    unsigned in, out;
  } rates[] = {{0, 24}, {60, 24}, {31, 24}, {30, 30}, {1, 1}, {15, 15}};
  // Rates from 1 to 30 are kept, and 0 or anything above 30 gives 24. The inputs 30 and 31 sit on
  // either side of the limit.
  for (const auto& r : rates) EXPECT_EQ(noLow->SetTargetFPS(r.in), r.out) << r.in;
}

TEST_F(KPlayerTest, TexturesAreBoxedIntoTransparentBlackBorders) {
  struct Case {
    int w, h, outW, outH, left, top;
  } cases[] = {
      {1000, 1000, 1784, 1000, 392, 0}, {1280, 1000, 1784, 1000, 252, 0}, {1280, 400, 1280, 720, 0, 160},
      {1366, 768, 1368, 768, 1, 0},     {1920, 1080, 1920, 1080, 0, 0}, {1280, 401, 1280, 720, 0, 159},
  };
  FrameHub hub;
  PlayerPtr player = Playing(&hub);
  ASSERT_TRUE(player);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_TRUE(player->PushTexture(Name(SolidTexture(c.w, c.h, 0, 255, 0))));
    // Taken right after the push, so the frame must have reached the hub by the time PushTexture
    // returns. The one player handles each new texture size without a restart.
    std::vector<Frame> frames = hub.Take();
    ASSERT_EQ(frames.size(), 1u);
    const Frame& f = frames[0];
    EXPECT_EQ(f.index, 0);
    ASSERT_EQ(f.width, c.outW);
    ASSERT_EQ(f.height, c.outH);
    size_t wrongInside = 0;
    size_t wrongOutside = 0;
    // Wrong pixels are counted and checked once per case, since a check per pixel could print over
    // a million failures. In the 1280x401 case the spare 319 rows split into 159 above and 160
    // below.
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const uint8_t* p = &f.bgra[(static_cast<size_t>(y) * f.width + x) * 4];
        const bool inside = x >= c.left && x < c.left + c.w && y >= c.top && y < c.top + c.h;
        if (inside) {
          wrongInside += !(p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255);
        } else {
          wrongOutside += (p[0] | p[1] | p[2] | p[3]) != 0;
        }
      }
    }
    EXPECT_EQ(wrongInside, 0u);
    EXPECT_EQ(wrongOutside, 0u);
  }
}

TEST_F(KPlayerTest, BlueAndRedKeepTheirPlaceInBgraOrder) {
  FrameHub hub;
  PlayerPtr player = Playing(&hub);
  ASSERT_TRUE(player);
  // Three different values, because pure green looks the same when red and blue are swapped.
  ASSERT_TRUE(player->PushTexture(Name(SolidTexture(1280, 720, 10, 20, 200))));
  std::vector<Frame> frames = hub.Take();
  ASSERT_EQ(frames.size(), 1u);
  const uint8_t* p = frames[0].bgra.data();
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 10);
  EXPECT_EQ(p[3], 255);
}

// A texture drawn into, as the renderer's targets are: a red band over its
// lowest quarter (OpenGL's y runs upwards), the rest green. The pushed
// picture shows the band at the bottom of the boxed texture.
TEST_F(KPlayerTest, DrawnTexturesKeepTheirTopAtTheTop) {
  // The border above is (720 - 400) / 2 = 160 rows.
  const int w = 1280, h = 400, top = 160;
  const GLuint t = SolidTexture(w, h, 0, 0, 0);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, w, h);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // glClear obeys the scissor, so the second clear paints only OpenGL rows 0 to 99 red. It is
  // switched off again because it would stay set in this context and clip later drawing.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, w, h / 4);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glFinish();

  FrameHub hub;
  PlayerPtr player = Playing(&hub);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->PushTexture(Name(t)));
  std::vector<Frame> frames = hub.Take();
  ASSERT_EQ(frames.size(), 1u);
  const Frame& f = frames[0];
  ASSERT_EQ(f.width, 1280);
  ASSERT_EQ(f.height, 720);
  struct Row {
    int y;
    bool red;
  } rows[] = {{top, false}, {top + h / 2, false}, {top + h - h / 4 - 1, false}, {top + h - h / 4, true},
              {top + h - 1, true}};
  // The rows are 160, 360, 459, 460 and 559: the band must start exactly at 460. Were the picture
  // upside down, row 160 would be red.
  for (const Row& r : rows) {
    const uint8_t* p = &f.bgra[(static_cast<size_t>(r.y) * f.width + w / 2) * 4];
    EXPECT_EQ(p[2], r.red ? 255 : 0) << "row " << r.y;
    EXPECT_EQ(p[1], r.red ? 0 : 255) << "row " << r.y;
  }
}

TEST_F(KPlayerTest, DualModeGivesMainAndLowOfTheSameSize) {
  FrameHub hub;
  PlayerPtr player = Playing(&hub);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->EnableDualEncode(true));
  const GLuint t = SolidTexture(1000, 1000, 0, 255, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(player->PushTexture(Name(t)));
  std::vector<Frame> frames = hub.Take();
  ASSERT_EQ(frames.size(), 6u);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Each push gives index 0 and then index 1, so three pushes make six frames in strict turn.
    // The low frame has the main one's size and bytes, although the player was created with a low
    // size of 480x480.
    EXPECT_EQ(frames[i].index, static_cast<int>(i % 2));
    EXPECT_EQ(frames[i].width, 1784);
    EXPECT_EQ(frames[i].height, 1000);
    EXPECT_EQ(frames[i].bgra, frames[0].bgra);
  }
}

TEST_F(KPlayerTest, RefusedPushes) {
  FrameHub hub;
  PlayerPtr player(CreateKPlayer(1280, 720, 480, 480, 24));
  ASSERT_TRUE(player);
  const GLuint t = SolidTexture(64, 64, 0, 255, 0);
  EXPECT_FALSE(player->PushTexture(Name(t))) << "before StartPlay";
  ASSERT_TRUE(player->SetAven(&hub));
  ASSERT_TRUE(player->SetD3D9Manager(m_context.get()));
  ASSERT_TRUE(player->StartPlay(nullptr));
  EXPECT_TRUE(player->StartPlay(nullptr)) << "already playing";
  // The hub can be changed only while not playing; the same call succeeds after StopPlay below.
  EXPECT_FALSE(player->SetAven(nullptr)) << "only when ready";
  EXPECT_FALSE(player->PushTexture(nullptr));
  EXPECT_FALSE(player->PushTexture(Name(987654))) << "not a texture";
  GLuint empty = 0;
  glGenTextures(1, &empty);
  // glGenTextures only reserves a name; the first bind creates the texture object. It has no
  // image, so this push is refused for its size and not for an unknown name.
  glBindTexture(GL_TEXTURE_2D, empty);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_textures.push_back(empty);
  EXPECT_FALSE(player->PushTexture(Name(empty))) << "zero size";
  // None of the refusals above may have let a frame through first.
  EXPECT_EQ(hub.Count(), 0u);
  player->StopPlay();
  EXPECT_FALSE(player->PushTexture(Name(t))) << "after StopPlay";
  EXPECT_TRUE(player->SetAven(nullptr));
}

// Pushes for about a second; the rate is printed, only its ceiling checked.
double PushRate(IKPlayer* player, void* texture, size_t* pushes) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(1);
  size_t n = 0;
  while (std::chrono::steady_clock::now() < end) n += player->PushTexture(texture) ? 1 : 0;
  // Measured again, because the last push may start just before the end and then wait past it;
  // dividing by exactly one second would overstate the rate.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *pushes = n;
  return static_cast<double>(n) / seconds;
}

TEST_F(KPlayerTest, QualityLevelThrottlesThePushingThread) {
  FrameHub hub;
  // No pixels are looked at, so a second's worth of full pictures is not copied and held.
  hub.keepPixels = false;
  QualityStub quality;
  PlayerPtr player = Playing(&hub);
  ASSERT_TRUE(player);
  player->SetQualityMonitor(&quality);
  void* t = Name(SolidTexture(320, 180, 0, 255, 0));
  size_t normal = 0;
  size_t reduced = 0;
  const double normalRate = PushRate(player.get(), t, &normal);
  quality.level = 1;
  const double reducedRate = PushRate(player.get(), t, &reduced);
  std::printf("pushes per second: level 0 %.1f, level 1 %.1f, meter %.1f\n", normalRate, reducedRate,
              player->GetCaptureRate());
  // The ceilings allow 15 percent and one push extra: 24 * 1.15 + 1 = 28.6 here, and 12.2 * 1.15 +
  // 1 = about 15 at level 1.
  EXPECT_LE(normalRate, 24 * 1.15 + 1);
  EXPECT_LE(reducedRate, 1000.0 / 82 * 1.15 + 1);
  // Without this, a push that never got a slot would pass as well throttled.
  EXPECT_GE(reduced, 1u);
}

// Changes the source's rate from inside the pacing's quality query, as an
// application does from the quality notice raised there.
class RateChangingQuality : public QualityStub {
 public:
  bool QueryQoSLevel(zorvik::EQuality_Level* out, bool* flag, bool keep) override {
    const int n = ++queries;
    // Odd queries ask for 30 and even ones for 12, so the rate changes at every query. The call
    // re-enters the player from its own wait, and would hang if the player held a non-recursive
    // lock that SetTargetFPS also takes.
    if (IKPlayer* player = source.load()) player->SetTargetFPS(n % 2 ? 30 : 12);
    return QualityStub::QueryQoSLevel(out, flag, keep);
  }
  std::atomic<IKPlayer*> source{nullptr};
  std::atomic<int> queries{0};
};

TEST_F(KPlayerTest, RateChangesMeetThePacedWait) {
  // (where the change comes from) Each takes effect between two waits and
  // frees nothing a wait is using.
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside the quality query" : "another thread");
    // The hub and the quality object are declared before the player, so the player is released
    // while both still exist.
    FrameHub hub;
    hub.keepPixels = false;
    RateChangingQuality quality;
    PlayerPtr player = Playing(&hub);
    ASSERT_TRUE(player);
    player->SetQualityMonitor(&quality);
    if (inside) quality.source = player.get();
    std::atomic<bool> done{false};
    std::thread changer([&] {
      // When the change comes from inside the query, this loop ends at once and the thread has
      // nothing to do. Otherwise the rate changes about every millisecond, many times within one
      // wait of 1000 / 12 = 83 ms.
      for (unsigned i = 0; !inside && !done; ++i) {
        player->SetTargetFPS(i % 2 ? 30 : 12);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    void* t = Name(SolidTexture(64, 64, 0, 255, 0));
    int pushed = 0;
    for (int i = 0; i < 12; ++i) pushed += player->PushTexture(t) ? 1 : 0;
    // Must come before the join, or the changing thread would never end.
    done = true;
    changer.join();
    quality.source = nullptr;
    // No push may be lost or refused by a rate change, and each asks for its slot at least once.
    EXPECT_EQ(pushed, 12);
    EXPECT_GE(quality.queries.load(), 12);
    EXPECT_EQ(hub.Count(), 12u);
  }
}

// Counts the pacing's quality queries once a stop is asked for; a stop that
// still waits after many lets the loop go, so the count is seen.
class StopCountingQuality : public QualityStub {
 public:
  bool QueryQoSLevel(zorvik::EQuality_Level* out, bool* flag, bool keep) override {
    // Counts only once the stop is asked for. The 50th such query grants the slot in the same
    // call, so a stop that fails shows up as a high count and not as a hang.
    if (stopAsked && ++afterStop >= 50) wanted = true;
    return QualityStub::QueryQoSLevel(out, flag, keep);
  }
  std::atomic<bool> stopAsked{false};
  std::atomic<int> afterStop{0};
};

TEST_F(KPlayerTest, StopPlayEndsAPacedWait) {
  FrameHub hub;
  hub.keepPixels = false;
  StopCountingQuality quality;
  quality.wanted = false;  // no slot passes: the push waits until stopped
  PlayerPtr player = Playing(&hub);
  ASSERT_TRUE(player);
  player->SetQualityMonitor(&quality);
  void* t = Name(SolidTexture(64, 64, 0, 255, 0));
  // The push runs on a thread of its own with a context of its own.
  std::unique_ptr<GLContext> shared(GLContext::Create());
  // Asserted before the thread starts, because leaving the test with an unjoined thread would end
  // the whole program.
  ASSERT_TRUE(shared);
  // A context can be current on only one thread at a time, and the player was given this one, so
  // it is let go before another thread pushes.
  m_context->ClearCurrent();
  std::promise<void> pushed;
  std::thread pusher([&] {
    shared->MakeCurrent();
    GLuint own = 0;
    glGenTextures(1, &own);
    glBindTexture(GL_TEXTURE_2D, own);
    // The contents stay undefined; the push only needs a texture with a size.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    player->PushTexture(reinterpret_cast<void*>(static_cast<uintptr_t>(own)));
    pushed.set_value();
    glDeleteTextures(1, &own);
    shared->ClearCurrent();
  });
  // Wait until the frame reached the hub, so the push is in its paced wait.
  for (int i = 0; i < 1000 && hub.Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hub.Count(), 1u);
  // Set before StopPlay so that no query after the stop is missed. One made just before the stop
  // takes hold is counted too, hence a limit above zero.
  quality.stopAsked = true;
  player->StopPlay();
  // The wait under way ends the loop: the stop does not wait for the lock
  // the loop takes again at once.
  EXPECT_LE(quality.afterStop.load(), 2);
  const bool ended = pushed.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(ended);
  if (!ended) player->StopPlay();
  pusher.join();
  // TearDown deletes the fixture's textures and needs their context current on this thread again.
  m_context->MakeCurrent();
  (void)t;
}

}  // namespace
