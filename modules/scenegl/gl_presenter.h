// The OpenGL video presenter: the delegate of one video source that, while
// the source plays, pulls its decoded frames on a thread of its own, uploads
// their planes, converts YUV to RGB in a fragment shader and draws the
// result into an RGB texture, in an EGL context that shares objects with the
// window's. The picture is offered through the frame-sink interface.
#ifndef MODULES_SCENEGL_GL_PRESENTER_H_
#define MODULES_SCENEGL_GL_PRESENTER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/gfxsupport/frame_sink.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/video_planes.h"
#include "zorvik/playback/video_source.h"

class CGlxTexture;
namespace vxrtc {
class PlatformPixelBuffer;
}

class GLPresenter : public vesk::IAllocator, public zorvik::IVideoSourceDelegate {
 public:
  enum Status { kStopped = 0, kPaused = 1, kPlaying = 2, kPrepared = 3 };

  // Takes one reference on the source and becomes its delegate; no GL work.
  explicit GLPresenter(zorvik::IVideoSource* source);

  vesk::ULONG AddRef() override;
  // While held, the release that would free the presenter is refused and
  // the count stays at 1: only Unhold drops the holder's reference.
  vesk::ULONG Release() override;
  // A holder that owns the presenter outside the count's users (a Python
  // pointer object): Hold takes its reference, Unhold drops it.
  void Hold();
  vesk::ULONG Unhold();
  STDMETHODIMP ApplyTexture(int) override { return 0; }
  STDMETHODIMP WaitGetTexture(vesk::DWORD) override { return 0; }
  // Between these two the target texture is neither replaced nor freed.
  STDMETHODIMP LuckTexture() override;
  STDMETHODIMP ReleaseLuckTexture() override;
  float GetRatio() override;
  vesk::DWORD GetColorDepth() override { return 32; }
  // Reads the target texture back as R, G, B, A rows of the media width,
  // in whatever context is current on the calling thread.
  void GetCurrentImage(vesk::BYTE* buffer) override;
  STDMETHODIMP SetSourceSize(int, int) override { return 0; }
  int GetFrameNumber() override { return static_cast<int>(m_nFrames.load() & 0xFFFFFFFFu); }
  int GetWidth() override { return static_cast<int>(m_width.load()); }
  int GetHeight() override { return static_cast<int>(m_height.load()); }
  int GetStatus() override { return m_status.load(); }
  STDMETHODIMP DrawVideo(const vesk::RECT*, const vesk::RECT*) override { return vesk::kE_NOTIMPL; }
  void NotifyVsync(vesk::LONGLONG) override {}
  bool SetHint(const char*, int) override { return false; }
  bool GetFrameInfo(unsigned int* rateNumerator, unsigned int* rateDenominator, int* frameNumber) override;
  void* GetMixer(bool = false) override { return nullptr; }
  vesk::STEREO_INPUT_LAYOUT GetInputLayout() override { return static_cast<vesk::STEREO_INPUT_LAYOUT>(1); }
  void SetInputLayout(vesk::STEREO_INPUT_LAYOUT) override {}
  int GetTextureWidth() override { return GetWidth(); }
  int GetTextureHeight() override { return GetHeight(); }
  float GetRatioEx() override { return GetRatio(); }
  // Code 0 binds the presenter to a window: a context of its own is made
  // sharing objects with the window's. Always 0.
  STDMETHODIMP Backdoor(vesk::DWORD code, void* data) override;
  int GetFrameNumberEx() override { return GetFrameNumber(); }
  vesk::LONGLONG GetPTS() override { return 0; }
  STDMETHODIMP GetTexture(void** texture) override;
  vesk::STEREO_OUTPUT_LAYOUT GetOutputLayout() override { return static_cast<vesk::STEREO_OUTPUT_LAYOUT>(1); }
  void SetOutputLayout(vesk::STEREO_OUTPUT_LAYOUT) override {}

  ~GLPresenter() override;

  void notifyPlaybackState(zorvik::_PLAYBACK_STATE state) override;
  void notifyEvent() override {}

  // The rate fraction of a frame rate as GetFrameInfo gives it; false for a
  // rate whose frame lasts under 100 ns (0 included).
  static bool RateFraction(float frameRate, unsigned int* numerator, unsigned int* denominator);

  // How often the worker loop was entered from a stopped state; whether an
  // own context exists. For tests and benchmarks.
  int WorkerStarts() const { return m_nWorkerStarts.load(); }
  bool HasContext() const { return m_context.load() != nullptr; }
  // Pictures drawn while playing plus those of states 0; and the worker's
  // passes through its wait (each poll or paced sleep).
  uint64_t WorkerWakeups() const { return m_nWakeups.load(); }

 private:
  struct Task {
    std::function<void()> run;
    bool done = false;
  };

  // Runs |run| on the presenter thread and waits for it.
  void RunSync(std::function<void()> run);
  void ThreadMain();
  // GL work, presenter thread only, own context current.
  bool Update();
  bool Stretch();
  bool BindCopied(uint32_t code);
  bool BindPixelBuffer();
  // Uploads the planes of a frame in |code|'s layout; false, with one log
  // line per new reason, when they do not fit what was handed in.
  bool UploadPlanes(uint32_t code, int width, int height, const scenegl::VideoPlaneSource planes[3]);
  // Binds the plane textures of |code| to their units and its program.
  void BindUnits(uint32_t code);
  void UseProgram(uint32_t code);
  void ReleaseSizedObjects();
  void DeleteAll();
  void MakeContext(void* window);
  void DestroyContext();
  void SetStatus(int status);

  std::atomic<long> m_cRef{0};
  std::atomic<bool> m_bHeld{false};
  zorvik::IVideoSource* m_pSource;
  std::atomic<uint32_t> m_width{0};
  std::atomic<uint32_t> m_height{0};
  std::atomic<float> m_frameRate{0.0f};
  std::atomic<uint32_t> m_format{0};
  std::atomic<uint64_t> m_nFrames{0};
  std::atomic<int> m_status{kStopped};

  // Format 0: the picture shown and the record that paces the worker.
  vxrtc::PlatformPixelBuffer* m_pHeldBuffer = nullptr;
  zorvik::_VIDEO_FRAME m_frame = {};
  uint32_t m_heldFormat = 0;

  // The target texture is replaced or freed only under m_texLock; readers
  // hold it between LuckTexture and ReleaseLuckTexture (and may read the
  // picture back meanwhile).
  std::recursive_mutex m_texLock;
  std::atomic<CGlxTexture*> m_pTarget{nullptr};
  unsigned int m_framebuffer = 0;
  // Single (packed, BGRA, NV12 chroma), luma, third plane, second plane.
  unsigned int m_planes[4] = {0, 0, 0, 0};
  int m_planeSize[4][2] = {};
  int m_planeFormat[4] = {};
  // The picture size of the last upload.
  int m_planeWidth = 0;
  int m_planeHeight = 0;
  // One program per shader kind, built at the first picture needing it.
  unsigned int m_programs[7] = {};
  unsigned int m_shaders[7] = {};
  scenegl::VideoPlanePacker m_packer;
  std::string m_lastRefusal;

  // The own context: EGL display, context and (where surfaceless contexts
  // are not offered) a small pbuffer.
  void* m_display = nullptr;
  std::atomic<void*> m_context{nullptr};
  void* m_surface = nullptr;

  // The presenter thread: synchronous tasks first, then the worker loop
  // while running.
  std::mutex m_qLock;
  std::condition_variable m_qCond;
  std::deque<Task*> m_tasks;
  bool m_bRunning = false;
  bool m_bWorkerActive = false;
  bool m_bQuit = false;
  std::atomic<int> m_nWorkerStarts{0};
  std::atomic<uint64_t> m_nWakeups{0};
  std::thread m_thread;

  // Serialises state changes.
  KCritSec m_lock;
};

// The module's functions: a presenter with one reference, and its release.
GLPresenter* CreateGLPresenter(zorvik::IVideoSource* source);
void ReleaseGLPresenter(GLPresenter* presenter);

#endif  // MODULES_SCENEGL_GL_PRESENTER_H_
