/*
 * Turns the frames of a video source into one RGB texture that a window's GL context can share. A
 * worker thread, ThreadMain, keeps the presenter's own context current, and other threads hand it
 * work through RunSync. While playing it calls Update, which prepares the target and lets Stretch
 * bind a picture, as a pixel buffer or as a copied frame, and draw it as one quad. Nothing is
 * drawn until Backdoor has made a context. m_qLock guards the task queue and run flags, m_texLock
 * the replacement of the target, and m_lock keeps Backdoor and state changes apart.
 */
#include "modules/scenegl/gl_presenter.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/platform/window_glue.h"
#include "modules/scenegl/video_planes.h"
#include "vxrtc/api/pixel_buffer.h"

using zorvik::_VIDEO_FRAME;
using zorvik::_VIDEO_MEDIATYPE;

namespace {

// A worker wait never outlasts this, so a frame far ahead cannot hold it.
constexpr std::chrono::milliseconds kLongestWait(1000);
// The pause after a round that drew nothing, 1000 microseconds or one millisecond, so the worker
// does not spin while it waits for a sample or a context.
constexpr std::chrono::microseconds kPollWait(1000);

// Code 4 is left out because its texels are already RGB: BindUnits draws it with fixed-function
// texturing instead of a program.
bool HasShader(uint32_t code) { return code == 1 || code == 2 || code == 3 || code == 5 || code == 6; }

// The layout code a pixel buffer's format uploads as; 0 when none fits.
uint32_t CodeOfPixelFormat(uint32_t format) {
  // Code 3 is not given here, so that layout can only come through BindCopied, from the media
  // type. A result of 0 makes BindPixelBuffer give the sample back undrawn.
  switch (format) {
    case vxrtc::kPixelFormat2vuy:
      return 1;
    case vxrtc::kPixelFormatYuvs:
      return 2;
    case vxrtc::kPixelFormatBGRA:
      return 4;
    case vxrtc::kPixelFormat420f:
      return 5;
    case vxrtc::kPixelFormatI420:
      return 6;
    default:
      return 0;
  }
}

// The GL form of a packed plane's texels: internal format, format, type.
struct TexelFormat {
  GLint internal;
  GLenum format;
  GLenum type;
};

// kRgba and kBgra share the internal format GL_RGBA8 and differ only in how the bytes are read.
// UploadPlanes compares just the internal format, so a texture can pass from one to the other
// without new storage.
TexelFormat GlFormatOf(scenegl::VideoTexels texels) {
  switch (texels) {
    case scenegl::VideoTexels::kRedGreen:
      return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case scenegl::VideoTexels::kRgba:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case scenegl::VideoTexels::kBgra:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    case scenegl::VideoTexels::kRed:
    default:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
  }
}

// The fragment shader of a layout. Texture coordinates arrive in pixels of
// the picture; chroma planes are half size.
std::string ShaderSource(uint32_t code) {
  // The KIND define picks one branch at compile time. In kinds 1 and 2 a texel holds two pixels
  // with a shared chroma pair, so x is halved: pixel 5, centred at 5.5, reads at 2.75, which is
  // texel 2, and being odd takes that texel's second luma. Kind 3 takes u from the third plane and
  // v from the second, the reverse of kind 6. The matrix is written by columns, so red is y +
  // 1.28033 v.
  std::string s =
      "#extension GL_ARB_texture_rectangle : enable\n"
      "#define KIND " +
      std::to_string(code) +
      "\n"
      "uniform sampler2DRect g_Tex0;\n"
      "uniform sampler2DRect g_Tex1;\n"
      "uniform sampler2DRect g_Tex2;\n"
      "const mat3 kYuv = mat3(1.0, 1.0, 1.0, 0.0, -0.21482, 2.12798, 1.28033, -0.38059, 0.0);\n"
      "vec4 Rgb(float y, float u, float v) {\n"
      "  return vec4(kYuv * vec3(y, mix(-0.5, 0.5, u), mix(-0.5, 0.5, v)), 1.0);\n"
      "}\n"
      "void main() {\n"
      "  vec2 st = gl_TexCoord[0].st;\n"
      "#if KIND == 1 || KIND == 2\n"
      "  vec4 p = texture2DRect(g_Tex0, vec2(st.x * 0.5, st.y));\n"
      "  bool even = mod(floor(st.x), 2.0) < 0.5;\n"
      "#if KIND == 1\n"
      "  gl_FragColor = Rgb(even ? p.g : p.a, p.r, p.b);\n"
      "#else\n"
      "  gl_FragColor = Rgb(even ? p.r : p.b, p.g, p.a);\n"
      "#endif\n"
      "#elif KIND == 3\n"
      "  float y = smoothstep(16.0 / 255.0, 235.0 / 255.0, texture2DRect(g_Tex0, st).r);\n"
      "  gl_FragColor = Rgb(y, texture2DRect(g_Tex2, st * 0.5).r, texture2DRect(g_Tex1, st * 0.5).r);\n"
      "#elif KIND == 6\n"
      "  gl_FragColor = Rgb(texture2DRect(g_Tex0, st).r, texture2DRect(g_Tex1, st * 0.5).r,\n"
      "                     texture2DRect(g_Tex2, st * 0.5).r);\n"
      "#else\n"
      "  vec2 c = texture2DRect(g_Tex1, st * 0.5).rg;\n"
      "  gl_FragColor = Rgb(texture2DRect(g_Tex0, st).r, c.r, c.g);\n"
      "#endif\n"
      "}\n";
  return s;
}

}  // namespace

GLPresenter::GLPresenter(zorvik::IVideoSource* source) : m_pSource(source) {
  if (m_pSource) {
    // This reference lasts as long as the presenter; the destructor gives it back after the last
    // sample has been returned.
    m_pSource->retain();
    m_pSource->setDelegate(this);
  }
  m_thread = std::thread(&GLPresenter::ThreadMain, this);
}

GLPresenter::~GLPresenter() {
  // Detached first: a state change arriving now would find a presenter
  // half gone. The source waits for a call in progress.
  if (m_pSource) m_pSource->setDelegate(nullptr);
  {
    std::lock_guard<std::mutex> q(m_qLock);
    m_bRunning = false;
  }
  m_qCond.notify_all();
  // GL objects can only be deleted where their context is current, so the worker does it. m_bQuit
  // is set after this returns, because a task queued once the thread has left would never be
  // marked done and RunSync would wait forever.
  RunSync([this] {
    DeleteAll();
    DestroyContext();
  });
  {
    std::lock_guard<std::mutex> q(m_qLock);
    m_bQuit = true;
  }
  m_qCond.notify_all();
  m_thread.join();
  if (m_pSource) {
    // The source gets back the pixel buffer that was still on show. This must come before
    // release(), while the source is still known to exist.
    if (m_pHeldBuffer) {
      _VIDEO_FRAME held = {};
      held.data = m_pHeldBuffer;
      m_pSource->delSample(&held);
    }
    m_pSource->release();
  }
  m_pHeldBuffer = nullptr;
}

vesk::ULONG GLPresenter::AddRef() { return static_cast<vesk::ULONG>(++m_cRef); }

vesk::ULONG GLPresenter::Release() {
  // While held, the last reference cannot be dropped: a count of 1 is returned unchanged. A failed
  // exchange reloads the count, so the held test is repeated with the fresh value. From 2
  // references on a held presenter, one Release gives 1 and a second leaves it at 1.
  long count = m_cRef.load();
  do {
    if (count <= 1 && m_bHeld.load()) return static_cast<vesk::ULONG>(count);
  } while (!m_cRef.compare_exchange_weak(count, count - 1));
  if (count - 1 == 0) delete this;
  return static_cast<vesk::ULONG>(count - 1);
}

void GLPresenter::Hold() {
  // Adds the reference that Release then refuses to drop; Unhold is its counterpart.
  AddRef();
  m_bHeld = true;
}

vesk::ULONG GLPresenter::Unhold() {
  // The flag has to fall first, or Release would refuse to drop the last reference and the
  // presenter would stay alive.
  m_bHeld = false;
  return Release();
}

STDMETHODIMP GLPresenter::LuckTexture() {
  // The lock stays taken after the return, so the target can be neither deleted nor replaced until
  // ReleaseLuckTexture. Both calls must come from the same thread, as a mutex is unlocked by its
  // owner. It is recursive, so that thread may call GetCurrentImage in between.
  m_texLock.lock();
  return 0;
}

STDMETHODIMP GLPresenter::ReleaseLuckTexture() {
  m_texLock.unlock();
  return 0;
}

float GLPresenter::GetRatio() {
  // Height over width: 1920 by 1080 gives 0.5625. It is 0 while no width is known.
  const uint32_t width = m_width.load();
  return width ? static_cast<float>(m_height.load()) / static_cast<float>(width) : 0.0f;
}

STDMETHODIMP GLPresenter::GetTexture(void** texture) {
  if (!texture) return 0;
  // The result is null before the first target exists and after a format change.
  // ReleaseSizedObjects may release the texture at any moment, so a caller should stay between
  // LuckTexture and ReleaseLuckTexture while using it.
  CGlxTexture* target = m_pTarget.load();
  *texture = target ? target->Native() : nullptr;
  return 0;
}

void GLPresenter::GetCurrentImage(vesk::BYTE* buffer) {
  // Runs on the caller's thread and needs a current context there that shares the presenter's
  // textures. The buffer must hold width * height * 4 bytes, so 1228800 for 640 by 480. When there
  // is no target, or its size does not fit, the buffer is left untouched and no error is told.
  if (!buffer) return;
  std::lock_guard<std::recursive_mutex> lock(m_texLock);
  CGlxTexture* target = m_pTarget.load();
  if (!target) return;
  const int width = static_cast<int>(m_width.load());
  // The caller sized its buffer from the media type: a texture of another
  // size (a format change not yet drawn) would not fit it.
  if (target->Width() != width || target->Height() != static_cast<int>(m_height.load())) return;
  // The context belongs to the caller, so the binding and the pack settings changed below are
  // remembered and put back.
  GLint bound = 0, alignment = 4, rowLength = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
  glBindTexture(GL_TEXTURE_2D, target->Name());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, width);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

bool GLPresenter::RateFraction(float frameRate, unsigned int* numerator, unsigned int* denominator) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(frameRate > 0.0f) || !std::isfinite(frameRate)) return false;
  const double exact = (1.0 / static_cast<double>(frameRate)) * 10000000.0;
  // The frame's duration in units of 100 nanoseconds. The upper bound keeps the cast to int64_t in
  // range; the lower one refuses rates whose duration would be cut to 0.
  if (exact < 1.0 || exact > 4e18) return false;
  const int64_t d = static_cast<int64_t>(exact);
  static const struct {
    int64_t duration;
    unsigned int num, den;
  } kKnown[] = {{166833, 60000, 1001}, {333667, 30000, 1001}, {417188, 24000, 1001}, {166667, 60, 1},
                {333333, 30, 1},       {200000, 50, 1},       {400000, 25, 1},       {416667, 24, 1}};
  unsigned int num, den;
  bool found = false;
  for (const auto& known : kKnown) {
    // One unit of slack absorbs the truncation and the float's rounding: 60 gives 166666.67, cut
    // to 166666, which still matches 166667 and yields 60/1.
    if (d >= known.duration - 1 && d <= known.duration + 1) {
      num = known.num;
      den = known.den;
      found = true;
      break;
    }
  }
  if (!found) {
    // Other rates are given over the duration, unreduced: 15 has a duration of 666666 and becomes
    // 10000000/666666. Slower than one frame a second, the duration is cut to whole seconds: 0.25
    // lasts 40000000 units and becomes 1/4.
    if (d <= 10000000) {
      num = 10000000;
      den = static_cast<unsigned int>(d);
    } else {
      num = 1;
      den = static_cast<unsigned int>(std::min<int64_t>(d / 10000000, 0xFFFFFFFFll));
    }
  }
  if (numerator) *numerator = num;
  if (denominator) *denominator = den;
  return true;
}

bool GLPresenter::GetFrameInfo(unsigned int* rateNumerator, unsigned int* rateDenominator, int* frameNumber) {
  unsigned int num = 0, den = 0;
  // Without a usable rate none of the outputs is written, the frame number included. Each pointer
  // may be null.
  if (!RateFraction(m_frameRate.load(), &num, &den)) return false;
  if (frameNumber) *frameNumber = GetFrameNumber();
  if (rateNumerator) *rateNumerator = num;
  if (rateDenominator) *rateDenominator = den;
  return true;
}

STDMETHODIMP GLPresenter::Backdoor(vesk::DWORD code, void* data) {
  // Only code 0 does anything: data is then the window whose context is to be shared. The return
  // value is 0 even when no context could be made.
  if (code != 0) return 0;
  KAutoLock lock(m_lock);
  RunSync([this, data] { MakeContext(data); });
  return 0;
}

void GLPresenter::notifyPlaybackState(zorvik::_PLAYBACK_STATE state) {
  KAutoLock lock(m_lock);
  auto readMediaType = [this] {
    if (!m_pSource) return;
    _VIDEO_MEDIATYPE type = {};
    // If the source has no media type, the former size, rate and format stay in force.
    if (!m_pSource->getMediaType(&type)) return;
    m_width = type.width;
    m_height = type.height;
    m_frameRate = type.frameRate;
    m_format = type.layout;
  };
  auto stopWorker = [this] {
    std::unique_lock<std::mutex> q(m_qLock);
    m_bRunning = false;
    m_qCond.notify_all();
    // Waits until the worker has left its playing rounds, so no Update of a playing round is under
    // way afterwards. Only the worker clears m_bWorkerActive, so this must not run on the worker
    // itself.
    m_qCond.wait(q, [this] { return !m_bWorkerActive; });
  };
  switch (state) {
    case 0: {
      {
        std::lock_guard<std::mutex> q(m_qLock);
        if (m_bRunning) return;
      }
      readMediaType();
      // The status is set before the drawing below because Stretch refuses to draw while stopped.
      // One picture is drawn here, so the target can show something before playback starts.
      SetStatus(kPrepared);
      RunSync([this] {
        if (!m_context.load()) return;
        Update();
        glFlush();
      });
      break;
    }
    case 1: {
      // A repeated start is ignored. Otherwise the flag is set under m_qLock and the worker,
      // asleep in its idle wait, is woken.
      if (m_status.load() == kPlaying) return;
      SetStatus(kPlaying);
      std::lock_guard<std::mutex> q(m_qLock);
      m_bRunning = true;
      m_qCond.notify_all();
      break;
    }
    case 2:
      SetStatus(kPaused);
      stopWorker();
      break;
    case 3:
      SetStatus(kStopped);
      stopWorker();
      break;
    case 4:
      // The format has changed. The new size is read first, then everything that depends on the
      // size is dropped; the next Update builds it again.
      readMediaType();
      RunSync([this] {
        if (!m_context.load()) return;
        ReleaseSizedObjects();
      });
      break;
    default:
      break;
  }
}

void GLPresenter::SetStatus(int status) { m_status = status; }

void GLPresenter::RunSync(std::function<void()> run) {
  // On the worker itself the call is made directly: queued, it would wait for a thread that is
  // waiting for it.
  if (std::this_thread::get_id() == m_thread.get_id()) {
    run();
    return;
  }
  Task task;
  task.run = std::move(run);
  std::unique_lock<std::mutex> q(m_qLock);
  // The queue holds a pointer to a local variable. That works because this call does not return
  // before the worker has marked the task done.
  m_tasks.push_back(&task);
  m_qCond.notify_all();
  m_qCond.wait(q, [&task] { return task.done; });
}

void GLPresenter::ThreadMain() {
  std::unique_lock<std::mutex> q(m_qLock);
  for (;;) {
    // Tasks go before the quit and run tests, so what was queued is still run when quitting and a
    // playing worker serves them between frames.
    if (!m_tasks.empty()) {
      Task* task = m_tasks.front();
      m_tasks.pop_front();
      // Run without the lock, so others can queue tasks or change the run flags meanwhile. It is
      // taken again before done is set; once the lock is let go the waiting caller may return and
      // the task is gone, so it is not touched after that.
      q.unlock();
      task->run();
      q.lock();
      task->done = true;
      m_qCond.notify_all();
      continue;
    }
    if (m_bQuit) break;
    if (!m_bRunning) {
      // Tells stopWorker that the last playing round is over, then sleeps until there is something
      // to do.
      if (m_bWorkerActive) {
        m_bWorkerActive = false;
        m_qCond.notify_all();
      }
      m_qCond.wait(q, [this] { return !m_tasks.empty() || m_bQuit || m_bRunning; });
      continue;
    }
    if (!m_bWorkerActive) {
      m_bWorkerActive = true;
      ++m_nWorkerStarts;
    }
    q.unlock();
    std::chrono::microseconds wait = kPollWait;
    if (m_context.load() && Update()) {
      ++m_nFrames;
      // Times are in seconds. A frame 0.04 ahead of the source's clock gives a wait of 40000
      // microseconds; a late one gives 0, and the next round starts at once.
      const double delay = m_frame.sampleTime - (m_pSource ? m_pSource->getTime() : 0.0);
      wait = delay > 0 ? std::chrono::microseconds(static_cast<int64_t>(std::min(delay, 1.0) * 1e6))
                       : std::chrono::microseconds(0);
    }
    q.lock();
    ++m_nWakeups;
    if (wait.count() > 0) {
      // A task, a quit or a stop ends the wait early, so callers of RunSync and stopWorker need
      // not sit out a frame's delay.
      m_qCond.wait_for(q, std::min<std::chrono::microseconds>(wait, kLongestWait),
                       [this] { return !m_tasks.empty() || m_bQuit || !m_bRunning; });
    }
  }
  if (m_bWorkerActive) {
    m_bWorkerActive = false;
    m_qCond.notify_all();
  }
}

void GLPresenter::MakeContext(void* window) {
  scenegl::CGLContextObj shared = scenegl::GetCGLContext(window, nullptr);
  // Up to here a failure leaves the old context in use. Past this point the old one is gone, and a
  // failure leaves the presenter with none.
  if (!shared || !shared->display || !shared->context) return;
  // The order matters: DeleteAll needs the old context still current.
  DeleteAll();
  DestroyContext();
  EGLDisplay display = static_cast<EGLDisplay>(shared->display);
  EGLConfig config = static_cast<EGLConfig>(shared->config);
  if (!eglBindAPI(EGL_OPENGL_API)) return;
  EGLContext context = eglCreateContext(display, config, static_cast<EGLContext>(shared->context), nullptr);
  if (context == EGL_NO_CONTEXT) return;
  EGLSurface surface = EGL_NO_SURFACE;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // Without surfaceless contexts: a pixel of pbuffer to be current on.
    const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, attributes);
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context)) {
      if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
      eglDestroyContext(display, context);
      return;
    }
  }
  m_display = display;
  m_surface = surface;
  // Set last, as a non-null m_context is what tells the other methods that GL can be used on this
  // thread.
  m_context = context;
}

void GLPresenter::DestroyContext() {
  // The exchange makes a second call do nothing. The context is made not current before it is
  // destroyed, since EGL puts off the destruction of one still in use.
  void* context = m_context.exchange(nullptr);
  if (!context) return;
  EGLDisplay display = static_cast<EGLDisplay>(m_display);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (m_surface) eglDestroySurface(display, static_cast<EGLSurface>(m_surface));
  eglDestroyContext(display, static_cast<EGLContext>(context));
  m_surface = nullptr;
  m_display = nullptr;
}

void GLPresenter::ReleaseSizedObjects() {
  // Keeps the target in place for a thread between LuckTexture and ReleaseLuckTexture.
  std::lock_guard<std::recursive_mutex> lock(m_texLock);
  CGlxTexture* target = m_pTarget.exchange(nullptr);
  if (target) target->Release();
  if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
  m_framebuffer = 0;
  glDeleteTextures(4, m_planes);
  // Zeroed names make the next bind generate textures again, and zeroed sizes make UploadPlanes
  // allocate storage instead of updating it.
  std::fill(std::begin(m_planes), std::end(m_planes), 0u);
  std::memset(m_planeSize, 0, sizeof(m_planeSize));
  std::memset(m_planeFormat, 0, sizeof(m_planeFormat));
  // The held picture went with its texture; the next one is uploaded.
  m_heldFormat = 0;
}

void GLPresenter::DeleteAll() {
  if (!m_context.load()) return;
  ReleaseSizedObjects();
  // The arrays are indexed by layout code, 1 to 6, which is why there are seven entries. They do
  // not depend on the picture's size, so a format change keeps them and only this method deletes
  // them.
  for (int i = 0; i < 7; ++i) {
    if (m_programs[i]) glDeleteProgram(m_programs[i]);
    if (m_shaders[i]) glDeleteShader(m_shaders[i]);
    m_programs[i] = m_shaders[i] = 0;
  }
  glFinish();
}

bool GLPresenter::Update() {
  const int width = static_cast<int>(m_width.load());
  const int height = static_cast<int>(m_height.load());
  if (width <= 0 || height <= 0 || width > vxrtc::PlatformPixelBuffer::kMaxDimension ||
      height > vxrtc::PlatformPixelBuffer::kMaxDimension)
    return false;
  GLint previous = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (!m_framebuffer) glGenFramebuffers(1, &m_framebuffer);
  // Made when first needed and again after a format change. It is attached to the framebuffer
  // before it is published under m_texLock, so other threads see either no target or a complete
  // object.
  if (!m_pTarget.load()) {
    CGlxTexture* target = new CGlxTexture(TEX_FMT_RGB, width, height);
    if (!target->IsValid()) {
      target->Release();
      return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->Name(), 0);
    std::lock_guard<std::recursive_mutex> lock(m_texLock);
    m_pTarget = target;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glViewport(0, 0, width, height);
  // With identity matrices the quad's corners at -1 and 1 span the whole viewport and texture
  // coordinates reach the shader unchanged, in pixels. All three stacks are popped again below.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  const bool drawn = Stretch();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // Hands the commands to the driver, so that a context sharing the texture can come to see the
  // picture.
  glFlush();
  return drawn;
}

bool GLPresenter::Stretch() {
  if (m_status.load() == kStopped || !m_pSource) return false;
  GLint program = 0, unit = GL_TEXTURE0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glDisable(GL_SCISSOR_TEST);
  const uint32_t format = m_format.load();
  // Format 0 means that a sample's data is a pixel buffer object; other values are layout codes
  // for plain memory.
  const bool bound = format == 0 ? BindPixelBuffer() : BindCopied(format);
  if (bound) {
    // The picture's first row lands in the target's first row.
    const float s0 = 0, s1 = static_cast<float>(m_planeWidth), t0 = 0, t1 = static_cast<float>(m_planeHeight);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(-1, -1);
    glTexCoord2f(s0, t1);
    glVertex2f(-1, 1);
    glTexCoord2f(s1, t1);
    glVertex2f(1, 1);
    glTexCoord2f(s1, t0);
    glVertex2f(1, -1);
    glEnd();
  }
  glEnable(GL_SCISSOR_TEST);
  // Counts down so that unit 0 is cleaned last; then the unit and program found on entry are
  // restored.
  for (int i = 2; i >= 0; --i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
  }
  glActiveTexture(static_cast<GLenum>(unit));
  glUseProgram(static_cast<GLuint>(program));
  return bound;
}

bool GLPresenter::UploadPlanes(uint32_t code, int width, int height, const scenegl::VideoPlaneSource planes[3]) {
  // Everything is checked and copied before the first GL call, so a
  // refused frame leaves the textures as they were.
  if (!m_packer.Pack(code, width, height, planes)) {
    // A reason is printed only when it differs from the last one, so a stream of equally bad
    // frames gives one line. A good frame clears it, and the same reason is then reported anew.
    if (m_packer.error() != m_lastRefusal) {
      m_lastRefusal = m_packer.error();
      std::fprintf(stderr, "GLPresenter: frame refused: %s\n", m_lastRefusal.c_str());
    }
    return false;
  }
  m_lastRefusal.clear();
  for (int i = 0; i < m_packer.count(); ++i) {
    const scenegl::PackedVideoPlane& p = m_packer.plane(i);
    const TexelFormat gl = GlFormatOf(p.texels);
    const uint8_t* bytes = m_packer.bytes(i);
    glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[p.slot]);
    // Packed rows follow each other without padding, so the default alignment of 4 would misread a
    // row whose byte count is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, p.width);
    // Same size and internal format: the storage is reused and only its contents replaced. The
    // filter and wrap settings belong to the texture and need no repeating.
    if (m_planeSize[p.slot][0] == p.width && m_planeSize[p.slot][1] == p.rows && m_planeFormat[p.slot] == gl.internal) {
      glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, p.width, p.rows, gl.format, gl.type, bytes);
    } else {
      // Nearest filtering keeps the shader's arithmetic exact: with two pixels in one texel,
      // blending neighbouring texels would mix the luma of different pixels.
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_RECTANGLE, 0, gl.internal, p.width, p.rows, 0, gl.format, gl.type, bytes);
      m_planeSize[p.slot][0] = p.width;
      m_planeSize[p.slot][1] = p.rows;
      m_planeFormat[p.slot] = gl.internal;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  DrainGlErrors();
  m_planeWidth = width;
  m_planeHeight = height;
  return true;
}

void GLPresenter::BindUnits(uint32_t code) {
  // Puts each plane on the unit whose number its sampler g_Tex0 to g_Tex2 gets in UseProgram. The
  // planes must have been uploaded under the same code.
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_RECTANGLE);
  switch (code) {
    case 1:
    case 2:
    case 4:
      glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[scenegl::kVideoSlotSingle]);
      break;
    case 3:
    case 6:
      glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[scenegl::kVideoSlotLuma]);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[scenegl::kVideoSlotSecond]);
      glActiveTexture(GL_TEXTURE2);
      glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[scenegl::kVideoSlotThird]);
      break;
    case 5:
      glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[scenegl::kVideoSlotLuma]);
      glActiveTexture(GL_TEXTURE1);
      // The interleaved chroma plane lives in the slot that packed layouts use for their only
      // plane. UploadPlanes notices by size and format when such a switch needs new storage.
      glBindTexture(GL_TEXTURE_RECTANGLE, m_planes[scenegl::kVideoSlotSingle]);
      break;
    default:
      break;
  }
  glActiveTexture(GL_TEXTURE0);
  if (HasShader(code)) {
    UseProgram(code);
  } else {
    glUseProgram(0);
    // Modulating with the white set in Stretch leaves the texels' colours as they are.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
}

bool GLPresenter::BindCopied(uint32_t code) {
  if (code < 1 || code > 6) return false;
  if (!m_planes[0]) glGenTextures(4, m_planes);
  _VIDEO_FRAME frame = {};
  const double t = m_pSource->getTime();
  if (!m_pSource->hasNewSample(t) || !m_pSource->getSample(&frame)) return false;
  const int w = frame.width;
  const int h = frame.height;
  bool usable = frame.data != nullptr;
  if (usable) {
    // The record carries no length: each plane is taken to span what its
    // offset, pitch and the picture size describe, no more.
    const uint8_t* base = static_cast<const uint8_t*>(frame.data);
    scenegl::VideoPlaneSource planes[3];
    for (int i = 0; i < 3; ++i) {
      if (frame.planeOffset[i] < 0) continue;
      planes[i].data = base + frame.planeOffset[i];
      planes[i].pitch = frame.pitch[i];
      planes[i].length = scenegl::VideoPlanePacker::Extent(code, w, h, i, frame.pitch[i]);
    }
    usable = UploadPlanes(code, w, h, planes);
  }
  // The pixels have been copied by now, so the sample goes back before drawing, whether or not it
  // was usable.
  if (frame.data) m_pSource->delSample(&frame);
  if (!usable) return false;
  BindUnits(code);
  return true;
}

bool GLPresenter::BindPixelBuffer() {
  if (!m_planes[0]) glGenTextures(4, m_planes);
  const double t = m_pSource->getTime();
  if (!m_pSource->hasNewSample(t) || !m_pSource->getSample(&m_frame)) return false;
  auto* buffer = static_cast<vxrtc::PlatformPixelBuffer*>(m_frame.data);
  // The same buffer as last time is already in the textures, so the upload is skipped.
  if (buffer && buffer != m_pHeldBuffer) {
    const uint32_t code = CodeOfPixelFormat(buffer->format());
    if (code == 0 || buffer->width() < 2 || buffer->height() < 2) {
      m_pSource->delSample(&m_frame);
      return false;
    }
    // The buffer knows each plane's rows and stride, so every read is
    // bounded by what it holds.
    scenegl::VideoPlaneSource planes[3];
    for (int i = 0; i < buffer->PlaneCount() && i < 3; ++i) {
      planes[i].data = buffer->PlaneData(i);
      planes[i].pitch = buffer->PlaneStride(i);
      planes[i].length = buffer->PlaneStride(i) > 0
                             ? static_cast<size_t>(buffer->PlaneStride(i)) * static_cast<size_t>(buffer->PlaneRows(i))
                             : 0;
    }
    buffer->LockBaseAddress(1);
    const bool uploaded = UploadPlanes(code, buffer->width(), buffer->height(), planes);
    buffer->UnlockBaseAddress(1);
    if (!uploaded) {
      m_pSource->delSample(&m_frame);
      return false;
    }
    // The former buffer is given back only after the new one has been uploaded; a refused frame
    // leaves it held.
    if (m_pHeldBuffer) {
      _VIDEO_FRAME held = {};
      held.data = m_pHeldBuffer;
      m_pSource->delSample(&held);
    }
    m_pHeldBuffer = buffer;
    // The sample now belongs to m_pHeldBuffer. It is returned when another buffer replaces it or
    // in the destructor.
    m_frame.data = nullptr;
    m_heldFormat = code;
  } else if (buffer) {
    // The picture already shown: give it back at once.
    m_pSource->delSample(&m_frame);
  }
  // Nothing uploaded yet (or since a format change): nothing to show.
  if (m_heldFormat == 0) return false;
  BindUnits(m_heldFormat);
  return true;
}

void GLPresenter::UseProgram(uint32_t code) {
  // Programs are built on first use and kept per code. There is only a fragment shader, so
  // vertices and gl_TexCoord still come from the fixed-function stage. After a failure nothing is
  // stored, and the next picture tries again.
  if (!m_programs[code]) {
    const std::string source = ShaderSource(code);
    const char* text = source.c_str();
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    GLuint program = 0;
    if (ok) {
      program = glCreateProgram();
      glAttachShader(program, shader);
      glLinkProgram(program);
      glGetProgramiv(program, GL_LINK_STATUS, &ok);
    }
    if (!ok) {
      // Drawing goes on with fixed-function texturing.
      if (program) glDeleteProgram(program);
      glDeleteShader(shader);
      glUseProgram(0);
      return;
    }
    m_programs[code] = program;
    m_shaders[code] = shader;
  }
  const GLuint program = m_programs[code];
  glUseProgram(program);
  static const char* const kSamplers[3] = {"g_Tex0", "g_Tex1", "g_Tex2"};
  for (int i = 0; i < 3; ++i) {
    const GLint location = glGetUniformLocation(program, kSamplers[i]);
    // A sampler that the chosen KIND does not read has no location: code 1 uses g_Tex0 alone, so
    // the other two are passed over.
    if (location != -1) glUniform1i(location, i);
  }
}

GLPresenter* CreateGLPresenter(zorvik::IVideoSource* source) {
  GLPresenter* presenter = new GLPresenter(source);
  // The caller owns this reference and gives it back through ReleaseGLPresenter.
  presenter->AddRef();
  return presenter;
}

void ReleaseGLPresenter(GLPresenter* presenter) {
  if (presenter) presenter->Release();
}
