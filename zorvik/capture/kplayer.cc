/*
 * Turns each OpenGL texture the application pushes into a frame for the hub, then holds the caller
 * back to the wanted rate. PushTexture runs ProduceFrame under m_stateLock: the texture is blitted
 * into a padded output texture, read back once into m_readBack, and copied from there into one
 * pixel buffer per stream. The waiting comes afterwards under m_regulatorLock, so setters and
 * StopPlay don't have to sit out a whole pacing period. The state goes from none to ready when
 * construction succeeds, and StartPlay, which needs a hub and a context set beforehand, moves it
 * to playing. Every GL call relies on the calling thread's current context.
 */
#include "zorvik/capture/kplayer.h"

#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aven.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/pictures.h"
#include "zorvik/rtmp/quality.h"

#ifndef GL_BGRA_EXT
// Fills in the token where the GL headers lack it. Whether the driver accepts the format is found
// out at run time in ReadBack.
#define GL_BGRA_EXT 0x80E1
#endif

namespace zorvik {

namespace {

constexpr unsigned kStateNone = 0;
constexpr unsigned kStateReady = 1;
constexpr unsigned kStatePlaying = 2;
// Durations count 100 ns units, 10000000 to the second: 10000000 / 24 = 416666, fraction dropped.
constexpr long long kDefaultInterval = 416666;  // 24 frames per second
// With dual encoding one pushed texture asks for two tickets, one for each stream.
constexpr unsigned kTicketCount = 2;
constexpr unsigned kTicketBytes = 2097152;
// Keeps a caller that pushes in a tight loop from spinning while its pushes fail.
constexpr unsigned kFailSleepMs = 10;

// Adding 7 and clearing the low three bits gives the next multiple of 8: 1365 becomes 1372, then
// 1368. A multiple of 8 stays as it is, and so does 0.
unsigned RoundUp8(unsigned v) { return (v + 7u) & ~7u; }

// Restores the caller's framebuffer and texture bindings on every path.
class GLBindingsGuard {
 public:
  // Read and draw framebuffers are saved separately because the caller may have bound two
  // different ones. The texture binding is that of the active texture unit, which the code here
  // never switches.
  GLBindingsGuard() {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
  }
  ~GLBindingsGuard() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_texture));
  }
  GLBindingsGuard(const GLBindingsGuard&) = delete;
  GLBindingsGuard& operator=(const GLBindingsGuard&) = delete;

 private:
  GLint m_read = 0;
  GLint m_draw = 0;
  GLint m_texture = 0;
};

// Owns one framebuffer name for a scope. Deleting a framebuffer that is still bound sets that
// binding back to 0, so the caller's bindings return only when the outer GLBindingsGuard ends.
class FramebufferGuard {
 public:
  FramebufferGuard() { glGenFramebuffers(1, &m_name); }
  ~FramebufferGuard() {
    if (m_name) glDeleteFramebuffers(1, &m_name);
  }
  FramebufferGuard(const FramebufferGuard&) = delete;
  FramebufferGuard& operator=(const FramebufferGuard&) = delete;
  GLuint name() const { return m_name; }

 private:
  GLuint m_name = 0;
};

}  // namespace

// Pads one side and never scales the picture. For a 1920x1080 main stream and a 1024x768 texture,
// a = 1.778 exceeds s = 1.333, so the width grows to 1365 and rounds up to 1368; the height stays
// 768. The picture then spans columns 172 to 1196. Any zero argument skips the aspect step, which
// also avoids dividing by zero.
KPlayerLayout ComputeKPlayerLayout(unsigned mainWidth, unsigned mainHeight, unsigned width, unsigned height) {
  KPlayerLayout layout;
  unsigned outW = width;
  unsigned outH = height;
  if (mainWidth && mainHeight && width && height) {
    const float a = static_cast<float>(mainWidth) / static_cast<float>(mainHeight);
    const float s = static_cast<float>(width) / static_cast<float>(height);
    if (a > s) {
      outW = static_cast<unsigned>(a / s * static_cast<float>(width));
    } else if (a < s) {
      outH = static_cast<unsigned>(s / a * static_cast<float>(height));
    }
  }
  layout.outWidth = RoundUp8(outW);
  layout.outHeight = RoundUp8(outH);
  // Cannot wrap below zero: each output side is at least the texture's. With an odd difference the
  // spare pixel goes to the right or the bottom.
  layout.left = (layout.outWidth - width) / 2;
  layout.top = (layout.outHeight - height) / 2;
  layout.right = layout.left + width;
  layout.bottom = layout.top + height;
  return layout;
}

// Reports through ok since a constructor has no return value. On an early return m_uState stays
// kStateNone, which SetAven and SetD3D9Manager refuse. A missing low size is only logged, because
// the main stream works without it; EnableDualEncode refuses later.
CKPlayer::CKPlayer(unsigned width, unsigned height, unsigned lowWidth, unsigned lowHeight, unsigned fps, bool* ok)
    : m_uWidth(width), m_uHeight(height), m_uWidth2(lowWidth), m_uHeight2(lowHeight), m_uFPS(fps) {
  *ok = false;
  if (!width || !height) {
    dprintf("[CKPlayer] invalid Width, Height\n");
    return;
  }
  if (!lowWidth || !lowHeight) dprintf("[CKPlayer] invalid Width2, Height2\n");
  if (!fps) {
    dprintf("[CKPlayer] Warning! FPS set invalid value\n");
    return;
  }
  m_pRegulator.reset(new (std::nothrow) CTimeRegulator(10000000LL / fps));
  if (!m_pRegulator) {
    dprintf("[CKPlayer]: Warning! Create Regulator fail\n");
    return;
  }
  m_pTickets.reset(new (std::nothrow) CTicketManager(kTicketCount, kTicketBytes));
  if (!m_pTickets) {
    dprintf("[CKPlayer]: Warning! Create TicketManager fail\n");
    return;
  }
  // Set last, so that a ready player is sure to have both a regulator and a ticket manager.
  m_uState = kStateReady;
  *ok = true;
}

// Private, and reached through the delete in ReleaseKPlayer, which has dealt with the GL texture
// by then; nothing here would delete it.
CKPlayer::~CKPlayer() = default;

// Accepted only while ready, so the hub can't be exchanged between StartPlay and StopPlay while
// frames go to it. The pointer is kept without taking ownership.
bool CKPlayer::SetAven(IAven* hub) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  if (m_uState != kStateReady) {
    dprintf("[CKPlayer] Warning, SetAven in Wrong state %d\n", static_cast<int>(m_uState.load()));
    return false;
  }
  dprintf("[CKPlayer] SetAven, m_pIAven = 0x%p\n", static_cast<void*>(m_pIAven));
  m_pIAven = hub;
  return true;
}

// The context is only remembered so that StartPlay can insist on one. It is never made current
// here.
bool CKPlayer::SetD3D9Manager(void* context) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  if (m_uState != kStateReady) {
    dprintf("[CKPlayer] Warning, SetD3D9Manager in Wrong state %d\n", static_cast<int>(m_uState.load()));
    return false;
  }
  dprintf("[CKPlayer::SetD3D9Manager] pManager = 0x%p\n", context);
  m_CGLContext = context;
  return true;
}

// Refused whatever the argument; a context is handed over through SetD3D9Manager.
bool CKPlayer::SetD3D11Manager(void*) { return false; }

// Has no state check: ProduceFrame reads m_bDual under the same lock, so the switch may be flipped
// while playing.
bool CKPlayer::EnableDualEncode(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  if (!m_uWidth2 || !m_uHeight2) {
    dprintf("[CKPlayer::EnableDualEncode] OutW2 = %d, m_uOutH2 = %d, can't EnableDualEncode\n",
            static_cast<int>(m_uWidth2), static_cast<int>(m_uHeight2));
    return false;
  }
  dprintf("[CKPlayer::EnableDualEncode] EnableDualEncode %d\n", enable ? 1 : 0);
  m_bDual = enable;
  return true;
}

void CKPlayer::SetQualityMonitor(IQuality* quality) {
  dprintf("[CKPlayer::SetQualityMonitor] pQuality = 0x%p\n", static_cast<void*>(quality));
  // The pacing loop reads m_pQuality under this lock, so the monitor can't change in the middle of
  // a wait.
  std::lock_guard<std::recursive_mutex> lock(m_regulatorLock);
  m_pQuality = quality;
  if (m_pRegulator) m_pRegulator->SetQualityMonitor(quality);
}

// Returns the rate really applied. 30 gives an interval of 333333 and returns 30; 0 or 60 falls
// back to 416666 and returns 24.
unsigned CKPlayer::SetTargetFPS(unsigned fps) {
  long long interval = kDefaultInterval;
  unsigned rate = 24;
  if (fps >= 1 && fps <= 30) {
    dprintf("[CKPlayer::SetTargetFPS] SetFPS %u\n", fps);
    interval = 10000000LL / fps;
    rate = fps;
  } else {
    dprintf("[CKPlayer::SetTargetFPS] invalid FPS <= 0 or FPS > 30, and SetFPS %d\n", 24);
  }
  // Taken up by the pacing loop between two waits: the caller may be inside
  // one (a quality notice raised there), and never waits for it.
  if (m_pRegulator) m_pRegulator->RequestFrameDuration(interval);
  m_uFPS = rate;
  return rate;
}

float CKPlayer::GetCaptureRate() {
  // A lock of its own, held briefly, lets the rate be read without waiting for a frame that is
  // being built under m_stateLock.
  std::lock_guard<std::mutex> lock(m_meterLock);
  return m_fpsMeter.GetFPS();
}

// Calling it again while playing returns true and changes nothing; a name given then is ignored. A
// null name skips the output file and still starts.
bool CKPlayer::StartPlay(wchar_t* name) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  if (!m_pIAven) {
    dprintf("[CKPlayer::StartPlay] StartPlay without Aven\n");
    return false;
  }
  if (!m_CGLContext) {
    dprintf("[CKPlayer::StartPlay] StartPlay without m_CGLContext\n");
    return false;
  }
  if (m_uState == kStateReady) {
    if (name && !m_pIAven->SetOutputFileName(name)) {
      dprintf("[CKPlayer] SetOutpuFileName fail\n");
      dprintf("[CKPlayer::StartPlay] Fail to start\n");
      return false;
    }
    // The context stays with the pushing thread, which has its own shared
    // context current: an EGL context is current on one thread only.
    {
      // Nested inside m_stateLock. No method here takes the two in the opposite order, and a new
      // one that did could deadlock with this.
      std::lock_guard<std::recursive_mutex> regulator(m_regulatorLock);
      // Puts back the monitor that StopPlay takes off the regulator; m_pQuality itself survives a
      // stop.
      if (m_pRegulator) m_pRegulator->SetQualityMonitor(m_pQuality);
    }
    m_uState = kStatePlaying;
  }
  if (m_uState != kStatePlaying) {
    dprintf("[CKPlayer::StartPlay] Fail to start\n");
    return false;
  }
  return true;
}

void CKPlayer::StopPlay() {
  // Seen by the pacing loop before it takes the regulator lock again, so the
  // lock below is free within one wait, however the mutex hands it on.
  unsigned playing = kStatePlaying;
  // Changes playing to ready and nothing else, so a player whose construction failed stays in
  // kStateNone.
  m_uState.compare_exchange_strong(playing, kStateReady);
  {
    std::lock_guard<std::recursive_mutex> lock(m_regulatorLock);
    if (m_pRegulator) {
      m_pRegulator->SetQualityMonitor(nullptr);
      m_pRegulator->Reset();
    }
  }
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  // Checked again because a StartPlay on another thread may have set playing before this lock was
  // obtained.
  if (m_uState == kStatePlaying) m_uState = kStateReady;
  if (m_uState == kStateReady) {
    std::lock_guard<std::mutex> meter(m_meterLock);
    m_fpsMeter.Reset();
  }
}

// True means the main frame went to the hub, even if the player is stopped during the wait that
// follows. Since that wait comes after the push, pacing delays the caller's next frame and doesn't
// drop this one.
bool CKPlayer::PushTexture(void* texture) {
  if (!texture) {
    dprintf("[CKPlayer] Warning! Push null texture\n");
    return false;
  }
  bool pushed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    if (m_uState != kStatePlaying) {
      dprintf("[CKPlayer] Warning! PushTexture in wrong state\n");
    } else if (!m_pIAven) {
      dprintf("[CKPlayer] Warning! PushTexture Without Aven\n");
    } else {
      // The pointer carries the texture's integer name, not an address, and is never dereferenced.
      pushed = ProduceFrame(static_cast<unsigned>(reinterpret_cast<uintptr_t>(texture)));
    }
  }
  if (!pushed) {
    // Sleeps after m_stateLock is released, so other calls get through meanwhile.
    SleepEX(kFailSleepMs);
    return false;
  }
  // Paces the caller: one slot without a monitor, else until a slot passes
  // the quality gate. The regulator lock is held for one wait at a time.
  while (m_uState == kStatePlaying) {
    std::lock_guard<std::recursive_mutex> lock(m_regulatorLock);
    if (!m_pRegulator) break;
    bool deliver = true;
    bool forceKeyFrame = false;
    m_pRegulator->RegulateTime(nullptr, &deliver, &forceKeyFrame);
    // With a monitor set, refused slots keep the caller here: two refusals and a pass at 24 frames
    // per second hold it for about three slots, some 125 ms.
    if (!m_pQuality || deliver) break;
  }
  return true;
}

// False means that nothing reached the hub. Once the main frame is pushed the result is true
// whatever becomes of the low one, since the caller should then be paced and not sent through the
// failure sleep.
bool CKPlayer::ProduceFrame(unsigned texture) {
  // Also false for a name that was generated but never bound, as such a name has no texture object
  // yet.
  if (!glIsTexture(texture)) {
    dprintf("[CKPlayer::PushTexture] not a Texture\n");
    return false;
  }
  // Declared before the first bind, so every return below restores the caller's bindings.
  GLBindingsGuard bindings;
  GLint width = 0;
  GLint height = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Level queries entered OpenGL ES with 3.1, hence the gl31.h include.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  if (width <= 0 || height <= 0) {
    dprintf("[CKPlayer::PushTexture] Warning! W = %d, H = %d\n", width, height);
    return false;
  }
  if (!UpdateOutput(static_cast<unsigned>(width), static_cast<unsigned>(height))) return false;
  CopyTexture(texture, static_cast<unsigned>(width), static_cast<unsigned>(height));

  if (!ReadBack()) {
    dprintf("[CKPlayer] Create pixel buffer fail\n");
    return false;
  }
  void* main = NewFrame("[CKPlayer] Create pixel buffer fail\n", "[CKPlayer] GetBaseAddress fail\n");
  if (!main) return false;
  CTicket* ticket = m_pTickets->GetFreeTicket();
  if (!ticket) {
    dprintf("[CKPlayer] Warning! CTicket GetFreeTicket Fail\n");
    // The hub hasn't seen this frame, so it is released here. After a push this method doesn't
    // touch the frame or its ticket again.
    static_cast<vxrtc::PlatformPixelBuffer*>(main)->Release();
    return false;
  }
  m_pIAven->PushLongMFSample(0, main, ticket, 0);
  {
    // Counts main frames only; otherwise dual encoding would double the rate GetCaptureRate
    // reports.
    std::lock_guard<std::mutex> meter(m_meterLock);
    m_fpsMeter.AddAFrame();
  }
  if (m_bDual) {
    // The low frame keeps the main frame's size; the low encoder scales it.
    // It holds the same read-back: one read of the texture a frame.
    void* low = NewFrame("[CKPlayer] Create pixel buffer2 fail\n", "[CKPlayer] GetBaseAddress2 fail\n");
    if (low) {
      CTicket* lowTicket = m_pTickets->GetFreeTicket();
      if (lowTicket) {
        m_pIAven->PushLongMFSample(1, low, lowTicket, 0);
      } else {
        dprintf("[CKPlayer] Warning! CTicket GetFreeTicket Fail (low resolution)\n");
        static_cast<vxrtc::PlatformPixelBuffer*>(low)->Release();
      }
    }
  }
  return true;
}

// Keeps the output texture as long as the source size stays the same. The size check comes before
// the old texture is deleted, so a refused size leaves the previous output usable for when the old
// size returns.
bool CKPlayer::UpdateOutput(unsigned width, unsigned height) {
  if (m_uOutTexture && width == m_uSrcWidth && height == m_uSrcHeight) return true;
  const KPlayerLayout layout = ComputeKPlayerLayout(m_uWidth, m_uHeight, width, height);
  if (layout.outWidth > static_cast<unsigned>(vxrtc::PlatformPixelBuffer::kMaxDimension) ||
      layout.outHeight > static_cast<unsigned>(vxrtc::PlatformPixelBuffer::kMaxDimension)) {
    dprintf("[CKPlayer::PushTexture] Warning! W = %d, H = %d\n", static_cast<int>(width), static_cast<int>(height));
    return false;
  }
  dprintf("[CKPlayer::PushTexture] Change output texture size %dx%d\n", static_cast<int>(layout.outWidth),
          static_cast<int>(layout.outHeight));
  DeleteOutputTexture();
  glGenTextures(1, &m_uOutTexture);
  glBindTexture(GL_TEXTURE_2D, m_uOutTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Immutable storage would refuse a later size change; the zero-filled
  // upload keeps the borders transparent black.
  const size_t bytes = static_cast<size_t>(layout.outWidth) * layout.outHeight * 4;
  std::unique_ptr<unsigned char[]> zeros(new (std::nothrow) unsigned char[bytes]());
  if (!zeros) {
    DeleteOutputTexture();
    return false;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(layout.outWidth),
               static_cast<GLsizei>(layout.outHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.get());
  // Recorded only on success. After a failed allocation the texture name is 0, so the next frame
  // tries again.
  m_uSrcWidth = width;
  m_uSrcHeight = height;
  m_layout = layout;
  return true;
}

// Source and target boxes have the same size, so pixels are copied one to one and GL_NEAREST loses
// nothing. The borders aren't written, and their zero fill lasts from frame to frame.
void CKPlayer::CopyTexture(unsigned texture, unsigned width, unsigned height) {
  FramebufferGuard source;
  FramebufferGuard target;
  if (!source.name() || !target.name()) {
    dprintf("[CKPlayer::CopyTexture] glGenFramebuffers fail, err = %u\n", static_cast<unsigned>(glGetError()));
    return;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source.name());
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.name());
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_uOutTexture, 0);
  // A texture drawn into holds its rows bottom-up, as OpenGL draws, and so
  // does the output: its box goes where the read-back, which turns the rows
  // over (ReadOutput), puts it top-down. A mirrored blit would spare that,
  // but costs a software renderer twice the plain copy.
  const GLint outHeight = static_cast<GLint>(m_layout.outHeight);
  // With outHeight 720, top 61 and bottom 658, the box covers GL rows 62 to 659. Its last row,
  // 658, lands in picture row 719 - 658 = 61 once NewFrame turns the rows over. Using top and
  // bottom directly would shift the picture by a row here.
  glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), static_cast<GLint>(m_layout.left),
                    outHeight - static_cast<GLint>(m_layout.bottom), static_cast<GLint>(m_layout.right),
                    outHeight - static_cast<GLint>(m_layout.top), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glFlush();
}

bool CKPlayer::ReadBack() {
  const GLsizei w = static_cast<GLsizei>(m_layout.outWidth);
  const GLsizei h = static_cast<GLsizei>(m_layout.outHeight);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  try {
    // Allocates only when the output grows; frames of an unchanged size reuse the memory.
    m_readBack.resize(rowBytes * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return false;
  }
  FramebufferGuard output;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, output.name());
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_uOutTexture, 0);
  // Gives tightly packed rows of w * 4 bytes, the spacing NewFrame assumes. A row length left by
  // the caller would spread them differently.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Clears errors left from earlier GL calls, so the check after the read sees that read's own
  // result.
  while (glGetError() != GL_NO_ERROR) {
  }
  uint8_t* rows = m_readBack.data();
  glReadPixels(0, 0, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, rows);
  if (glGetError() != GL_NO_ERROR) {
    // Without the BGRA read format: RGBA, then red and blue swapped.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    // Bytes 10, 20, 30, 255 become 30, 20, 10, 255; green and alpha stay in place.
    for (uint8_t* p = rows; p < rows + m_readBack.size(); p += 4) std::swap(p[0], p[2]);
  }
  return true;
}

// The caller owns the returned buffer and must push or release it. The two messages let the log
// tell the main frame from the low one.
void* CKPlayer::NewFrame(const char* createFail, const char* baseFail) {
  auto* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, static_cast<int>(m_layout.outWidth),
                                                    static_cast<int>(m_layout.outHeight));
  if (!buffer) {
    dprintf("%s", createFail);
    return nullptr;
  }
  ClearCVPixelBuffer(buffer);
  buffer->LockBaseAddress(0);
  uint8_t* base = buffer->PlaneData(0);
  if (!base) {
    buffer->UnlockBaseAddress(0);
    dprintf("%s", baseFail);
    buffer->Release();
    return nullptr;
  }
  // OpenGL's rows come bottom row first; the picture's go top row first.
  // Copied a row at a time: turning them over in place costs far more.
  const size_t stride = static_cast<size_t>(buffer->PlaneStride(0));
  const size_t h = m_layout.outHeight;
  const size_t rowBytes = static_cast<size_t>(m_layout.outWidth) * 4;
  const uint8_t* rows = m_readBack.data();
  for (size_t y = 0; y < h; ++y) memcpy(base + y * stride, rows + (h - 1 - y) * rowBytes, rowBytes);
  buffer->UnlockBaseAddress(0);
  return buffer;
}

void CKPlayer::DeleteOutputTexture() {
  if (!m_uOutTexture) return;
  // Without a current context the name is left to the context's owner.
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteTextures(1, &m_uOutTexture);
  // Zeroed even when the name couldn't be deleted, which makes UpdateOutput build a new texture
  // before the next copy.
  m_uOutTexture = 0;
  m_uSrcWidth = 0;
  m_uSrcHeight = 0;
}

// Call it with the GL context current, or the output texture isn't deleted. It also serves a
// player whose construction failed, where the pointers may be null.
void CKPlayer::ReleaseKPlayer() {
  StopPlay();
  {
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    DeleteOutputTexture();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_regulatorLock);
    m_pRegulator.reset();
  }
  m_pTickets.reset();
  // The blocks above have let go of their locks by now, as a mutex must not be destroyed while
  // held. No other call may be running or follow.
  delete this;
}

}  // namespace zorvik

IKPlayer* CreateKPlayer(unsigned width, unsigned height, unsigned lowWidth, unsigned lowHeight, unsigned fps) {
  zorvik::dprintf("[CreateKPlayer] (%ux%u, low: %ux%u, %u FPS)\n", width, height, lowWidth, lowHeight, fps);
  bool ok = false;
  auto* player = new (std::nothrow) zorvik::CKPlayer(width, height, lowWidth, lowHeight, fps, &ok);
  if (!player) {
    zorvik::dprintf("[CreateKPlayer] Error! Fail to Create KPlayer\n");
    return nullptr;
  }
  if (!ok) {
    zorvik::dprintf("[CreateKPlayer] Error! Fail to Init KPlayer\n");
    // The destructor is private, so even a half-built player is disposed of this way.
    player->ReleaseKPlayer();
    return nullptr;
  }
  return player;
}
