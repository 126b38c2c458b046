// Render-target, stereo and scratch targets on the OpenGL backend
// (llvmpipe, headless): the output sink reading through a context shared
// with the renderer's, PNG dumps checked by pngcheck, read-back and its
// flipped copy, the refresh protocol, nested scratch targets and the stereo
// eye view and slots.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "modules/gfxsupport/window_glue.h"
#include "modules/scenegl/api/render_texture_output.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/testing/image_buffer_double.h"
#include "modules/scenegl/tests/texture_support.h"

namespace scenegl_testing {
namespace {

// A sink as the live-stream shell builds one: it counts retains and
// releases, and on output reads the frame's texture through its own context
// shared with the renderer's.
class ReadingSink : public IRenderTextureOutput {
 public:
  // Retains and releases are written to |journal| as "<name>+" and "<name>-".
  explicit ReadingSink(std::string* journal = nullptr, const char* name = "") : m_journal(journal), m_name(name) {}
  // The context exists just when output() got far enough to create it; the display was stored by
  // the same call.
  ~ReadingSink() override {
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
  }
  // Writes the call down but keeps no count and frees nothing, because the sinks are locals of the
  // tests.
  int retain() override {
    log += "retain ";
    if (m_journal) *m_journal += m_name + "+ ";
    return 0;
  }
  int release() override {
    log += "release ";
    if (m_journal) *m_journal += m_name + "- ";
    return 0;
  }
  // Called with the renderer's context record and the texture name packed into a pointer. It
  // switches to its own context, reads one pixel and switches back, so the renderer can go on
  // drawing. Whether a pixel was read is told by read_ok, not by the return value.
  bool output(void* context, void* texture) override {
    ++outputs;
    lastContext = context;
    lastTexture = static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture));
    auto* record = static_cast<vesk::GlxContextRecord*>(context);
    if (!record) return false;
    m_display = record->display;
    // Created at the first output and reused afterwards. Passing the renderer's context as the
    // share context makes its texture names valid in this one.
    if (m_context == EGL_NO_CONTEXT) {
      eglBindAPI(EGL_OPENGL_API);
      m_context = eglCreateContext(m_display, record->config, record->context, nullptr);
    }
    if (m_context == EGL_NO_CONTEXT) return false;
    // The current context and surfaces are saved before the switch, since they cannot be queried
    // once another context is current.
    const EGLContext previous = eglGetCurrentContext();
    const EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    glFinish();  // the renderer's drawing, before another context samples it
    // No surface is needed, because the sink reads through a framebuffer object of its own.
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) return false;
    GLuint fbo = 0;
    // Framebuffer objects are not shared between contexts, unlike textures, so the sink has to
    // wrap the shared texture in a new one.
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, lastTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      // One corner pixel is enough, because the tests with a sink fill the whole target with one
      // colour.
      glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
      read_ok = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    eglMakeCurrent(m_display, draw, read, previous);
    return true;
  }

  std::string log;
  int outputs = 0;
  void* lastContext = nullptr;
  GLuint lastTexture = 0;
  std::array<unsigned char, 4> pixel{};
  bool read_ok = false;

 private:
  std::string* m_journal;
  std::string m_name;
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
};

// Keeps the targets a test creates and supplies the record and play steps. A block recorded by
// RecordClear reaches the target when Compose plays it inside a frame.
class RenderTargetTest : public TextureTest {
 protected:
  void TearDown() override {
    // The targets go before the base fixture's own teardown runs.
    for (IHWResource* r : m_owned) r->Release();
    TextureTest::TearDown();
  }
  template <typename T>
  T* Own(T* resource) {
    // Takes over the creator's reference, so the target is released even when an ASSERT leaves the
    // test early.
    m_owned.push_back(resource);
    return resource;
  }
  // Replays what was recorded inside one frame of the window.
  void Compose() {
    // Playing has to happen between the begin and the end of a frame.
    BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
    CRenderTestAccess::Play(render);
    backend->DxEndRender();
  }
  // Records a target block that clears to (r, g, b).
  void RecordClear(CRenderTexture* target, bool refresh, float r, float g, float b) {
    // Colours run from 0 to 255 rather than 0 to 1, as the pixels read back show; alpha is fixed
    // at 255.
    render->BeginRenderToTextureEx(target, refresh);
    render->Clear(255, r, g, b);
    render->EndRenderToTextureEx(target);
  }
  std::vector<IHWResource*> m_owned;
};

TEST_F(RenderTargetTest, SinkIsRetainedOnceAndReadsEachRenderingThroughASharedContext) {
  auto* target = Own(new CRenderTexture(render));
  ASSERT_TRUE(target->Create(16, 8));
  std::string journal;
  ReadingSink a(&journal, "A"), b(&journal, "B");
  target->SetOutput(&a);
  // Setting the same sink again must not retain it twice, or the single release later would leave
  // one reference over.
  target->SetOutput(&a);
  EXPECT_EQ("retain ", a.log);
  RecordClear(target, false, 10, 200, 30);
  Compose();
  EXPECT_EQ(1, a.outputs);
  void* context = nullptr;
  backend->QueryGlxContext(&context);
  EXPECT_EQ(context, a.lastContext);
  unsigned int name = 0;
  backend->QueryTextureGlxId(target->GetTexture(), &name);
  EXPECT_EQ(name, a.lastTexture);
  ASSERT_TRUE(a.read_ok);
  EXPECT_EQ((std::array<unsigned char, 4>{10, 200, 30, 255}), a.pixel);
  // A second colour shows that the sink sees the new rendering and not the pixel kept from the
  // first.
  RecordClear(target, false, 1, 2, 3);
  Compose();
  EXPECT_EQ(2, a.outputs);
  EXPECT_EQ((std::array<unsigned char, 4>{1, 2, 3, 255}), a.pixel);

  target->SetOutput(&b);
  // The old sink is released before the new one is retained.
  EXPECT_EQ("A+ A- B+ ", journal);
  EXPECT_EQ("retain release ", a.log);
  EXPECT_EQ("retain ", b.log);
  // This also detaches the sink before it goes out of scope, since the target lives on until
  // TearDown.
  target->SetOutput(nullptr);
  EXPECT_EQ("A+ A- B+ B- ", journal);
  EXPECT_EQ("retain release ", b.log);
  EXPECT_EQ("retain release ", a.log);
}

TEST_F(RenderTargetTest, DumpAfterEveryRenderingPassesPngcheckAtTheTargetSize) {
  auto* target = Own(new CRenderTexture(render));
  // A target with a zero side is refused, and the same object can still be created with a valid
  // size afterwards.
  ASSERT_FALSE(target->Create(0, 8));
  ASSERT_FALSE(target->Create(8, 0));
  ASSERT_TRUE(target->Create(24, 10));
  const std::string path = tmp + "/target.png";
  target->SetDumpPath(Wide(path).c_str());
  for (int i = 0; i < 2; ++i) {
    // Removed before each rendering, so the file that is checked must come from this pass and not
    // from the one before.
    std::filesystem::remove(path);
    RecordClear(target, false, 200, 100 + i, 50);
    Compose();
    int status = -1;
    // Error output is merged in, so a failed check shows the tool's own message.
    const std::string out = RunCommand("pngcheck " + path + " 2>&1", &status);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("(24x10,")) << out;
  }
  // An empty path turns dumping off, so the file removed next must not come back.
  target->SetDumpPath(L"");
  std::filesystem::remove(path);
  RecordClear(target, false, 1, 1, 1);
  Compose();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RenderTargetTest, ReadBackFlipAndStride) {
  auto* kept = Own(new CRenderTexture(render));
  auto* plain = Own(new CRenderTexture(render));
  // The last argument asks for a kept copy of each rendering; the other target goes without and
  // has to be read.
  ASSERT_TRUE(kept->Create(4, 3, TEX_FMT_ARGB, true));
  ASSERT_TRUE(plain->Create(4, 3));
  RecordClear(kept, false, 9, 8, 7);
  RecordClear(plain, false, 9, 8, 7);
  Compose();
  // Three different rows written straight into both targets afterwards.
  const size_t row = 16;
  std::vector<unsigned char> rows(3 * row);
  // The first row is 200 throughout, the second repeats 40..43 and the third 80..83, so a swapped
  // or shifted row shows up.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i / row == 0 ? 200 : 40 * (i / row) + i % 4);
  for (CRenderTexture* target : {kept, plain})
    ASSERT_TRUE(backend->UpdateTexture(target->GetTexture(), rows.data(), 48, 4, 3, TEX_FMT_ARGB, 16, 0));
  // The kept copy is the last rendering: no read of the target.
  const unsigned char* last = kept->GetBuffer(false);
  ASSERT_NE(nullptr, last);
  EXPECT_EQ((std::vector<unsigned char>{9, 8, 7, 255}), std::vector<unsigned char>(last, last + 4));
  // Offset 32 is the start of the third row, at 16 bytes a row.
  EXPECT_EQ((std::vector<unsigned char>{9, 8, 7, 255}), std::vector<unsigned char>(last + 32, last + 36));
  // Without the flag the target is read, and flipped on request.
  const unsigned char* read = plain->GetBuffer(false);
  ASSERT_NE(nullptr, read);
  // Copied at once, because the pointer is lent and later calls may write to the same buffer.
  const std::vector<unsigned char> current(read, read + 3 * row);
  std::set<std::vector<unsigned char>> distinct;
  for (int r = 0; r < 3; ++r) distinct.insert(std::vector<unsigned char>(read + r * row, read + (r + 1) * row));
  EXPECT_EQ(3u, distinct.size());
  unsigned char* flipped = plain->GetBuffer(true);
  ASSERT_NE(nullptr, flipped);
  // Row 0 of the flipped copy is row 2 of the target, and row 1 stays in place.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(0, std::memcmp(flipped + r * row, current.data() + (2 - r) * row, row)) << r;
  CRenderTexture::ReleaseBuffer(flipped);

  std::vector<unsigned char> out(48, 1);
  // Four pixels of 4 bytes need 16 bytes a row, so a stride of 12 is refused and the bytes stay at
  // 1.
  CRenderTextureData wrong{out.data(), 4, 3, 12};
  EXPECT_FALSE(plain->GetData(&wrong));
  EXPECT_EQ(1, out[0]);
  CRenderTextureData right{out.data(), 4, 3, 16};
  EXPECT_TRUE(plain->GetData(&right));
  EXPECT_EQ(current, out);
  // Each flipped copy is new; the target's own buffer is lent again.
  unsigned char* copy = plain->GetBuffer(true);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(copy, plain->GetBuffer(false));
  EXPECT_EQ(0, std::memcmp(copy, current.data() + 2 * row, row));
  CRenderTexture::ReleaseBuffer(copy);
  EXPECT_EQ(read, plain->GetBuffer(false));
  // A shell buffer of another depth is refused before anything is read.
  auto* narrow = new ImageBufferDouble(4, 3, 1);
  EXPECT_FALSE(kept->GetData(static_cast<IImageBuffer*>(narrow)));
  narrow->Release();
}

TEST_F(RenderTargetTest, RefreshBlockReplaysOnlyAtTheFirstCompositionAfterItsCommit) {
  auto* target = Own(new CRenderTexture(render));
  ASSERT_TRUE(target->Create(8, 8));
  ReadingSink sink;
  // Used as a counter: each rendering of the target produces one output.
  target->SetOutput(&sink);
  for (bool refresh : {true, false}) {
    sink.outputs = 0;
    RecordClear(target, refresh, 5, 6, 7);
    CRenderTestAccess::Commit(render);
    // One commit is replayed three times with nothing recorded in between. The refresh block runs
    // in the first frame alone, the ordinary block in all three.
    for (int i = 0; i < 3; ++i) {
      BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
      CRenderTestAccess::Replay(render);
      backend->DxEndRender();
    }
    EXPECT_EQ(refresh ? 1 : 3, sink.outputs) << refresh;
    EXPECT_FALSE(target->IsDirty());
  }
  // The sink is a local, so it is detached before the target outlives it.
  target->SetOutput(nullptr);
}

TEST_F(RenderTargetTest, NestedScratchTargetsUseEntriesOneAndTwoAndAreReused) {
  // Leaves one scratch target open inside another, closes both, then draws at the outer level. The
  // outer target is cleared to red and the inner to green, so the colour drawn tells which one was
  // used.
  auto record = [this](int innerWidth) {
    render->IdentityWorld();
    render->BeginRenderToTexture(8, 8, 255, 255, 0, 0);
    render->BeginRenderToTexture(innerWidth, 4, 255, 0, 255, 0);
    render->EndRenderToTexture();
    render->EndRenderToTexture();
    render->DrawRenderToTexture(0, 0, 8, 8);
  };
  record(4);
  BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
  CRenderTestAccess::Play(render);
  // Read while the frame is still open. The pixel checked below starts at byte 36, which is column
  // 1 of row 1 in rows of 8 pixels.
  const std::vector<unsigned char> drawn = ReadRows(8, 8);
  backend->DxEndRender();
  EXPECT_EQ(0, render->GetRenderToTextureDepth());
  CRenderTexture* outer = render->GetScratchTarget(1);
  CRenderTexture* inner = render->GetScratchTarget(2);
  ASSERT_TRUE(outer && inner);
  // Entries are numbered by nesting depth starting at 1, so entry 0 stays empty.
  EXPECT_EQ(nullptr, render->GetScratchTarget(0));
  unsigned int w, h;
  outer->GetSize(w, h);
  EXPECT_EQ(8u, w);
  inner->GetSize(w, h);
  EXPECT_EQ(4u, w);
  // Entry 1's clear colour, drawn back at the outer level.
  EXPECT_EQ((std::vector<unsigned char>{255, 0, 0, 255}), std::vector<unsigned char>(drawn.begin() + 4 * 9, drawn.begin() + 4 * 10));

  // The same native pointers after a second recording of equal size show that the textures were
  // reused, not created again.
  void** outerNative = outer->GetTexture();
  void** innerNative = inner->GetTexture();
  record(4);
  Compose();
  EXPECT_EQ(outerNative, render->GetScratchTarget(1)->GetTexture());
  EXPECT_EQ(innerNative, render->GetScratchTarget(2)->GetTexture());
  // Another inner width makes entry 2 take the new size.
  record(6);
  Compose();
  render->GetScratchTarget(2)->GetSize(w, h);
  EXPECT_EQ(6u, w);
  render->ReleaseScratchTargets();
  EXPECT_EQ(nullptr, render->GetScratchTarget(1));
}

TEST_F(RenderTargetTest, StereoEyeViewShiftsHalfTheSeparationAndBindsTwoSlots) {
  auto* stereo = Own(new CStereoRenderTexture(render));
  ASSERT_TRUE(stereo->Create(64, 64));
  // Each eye moves by half of this, 32 units, in opposite directions.
  stereo->setInterpupillaryDistance(64);
  // The operation stores the address of the IHWResource part, so the cast comes before the
  // conversion to a word.
  const RenderWord st = static_cast<RenderWord>(reinterpret_cast<uintptr_t>(static_cast<IHWResource*>(stereo)));
  Matrix44f views[3];
  // View 0 gives the unshifted matrix against which views 1 and 2 are measured.
  for (int view = 0; view < 3; ++view) {
    BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
    // The eye's begin alone: its state stays for the look.
    CRenderTestAccess::PlayWords(render, {RC_BeginStereoRenderToTexture, st, static_cast<RenderWord>(view), 0});
    // Taken before the frame ends, while the eye's view is still on the stack.
    views[view] = render->TopViewMatrix();
    backend->DxEndRender();
  }
  ASSERT_NE(nullptr, stereo->GetTexture());
  // Eye and target move together: the same rotation, 32 units along the side.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
    EXPECT_NEAR(views[0].m[i], views[1].m[i], 1e-5) << i;
    EXPECT_NEAR(views[0].m[i], views[2].m[i], 1e-5) << i;
  }
  const float shift1 = views[1].m[12] - views[0].m[12];
  const float shift2 = views[2].m[12] - views[0].m[12];
  // The size of the shift is checked without its sign, and the next line requires the other eye to
  // go the opposite way.
  EXPECT_NEAR(32, std::fabs(shift1), 1e-3);
  EXPECT_NEAR(-shift1, shift2, 1e-3);

  // Binds the left eye at the given slot and the right eye at the one after it.
  ASSERT_TRUE(stereo->Apply(2));
  unsigned int left = 0, right = 0;
  backend->QueryTextureGlxId(stereo->getLeftEyeTexture()->GetTexture(), &left);
  backend->QueryTextureGlxId(stereo->getRightEyeTexture()->GetTexture(), &right);
  EXPECT_NE(left, right);
  GLint bound = 0;
  // The binding query answers for the active unit, so each unit is selected before it is asked.
  glActiveTexture(GL_TEXTURE2);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLint>(left), bound);
  glActiveTexture(GL_TEXTURE3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLint>(right), bound);
  // Unit 0 is made active again so that later texture calls do not act on unit 3.
  glActiveTexture(GL_TEXTURE0);
  // The argument is not a texture unit: 4 gives the left eye and 2 the right, although the left
  // eye was just bound at unit 2. The value 3 gives null.
  EXPECT_EQ(stereo->getLeftEyeTexture()->GetTexture(), stereo->getStereoTexture(4));
  EXPECT_EQ(stereo->getRightEyeTexture()->GetTexture(), stereo->getStereoTexture(2));
  EXPECT_EQ(nullptr, stereo->getStereoTexture(3));
}

}  // namespace
}  // namespace scenegl_testing
