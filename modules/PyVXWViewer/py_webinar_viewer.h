// _PyVXWViewer's one class: watches a webinar stream through the kernel's
// network stream player, which it loads from the kernel library at run
// time, and gives Python the kernel's log engine.
#ifndef MODULES_PYVXWVIEWER_PY_WEBINAR_VIEWER_H_
#define MODULES_PYVXWVIEWER_PY_WEBINAR_VIEWER_H_

#include <atomic>
#include <mutex>
#include <string>

#include "modules/PyVXWViewer/video_source.h"
#include "modules/common/py_callback.h"
#include "zorvik/playback/player_notify.h"

namespace vesk {
class IAllocator;
}

// The names the module's Python surface uses.
using EvPlayer_Notify_ID = zorvik::EvPlayer_Notify_ID;
using IVideoSource = zorvik::IVideoSource;

class PyWebinarViewer : public PyCallback, private wviewer::VideoSourceOwner {
 public:
  PyWebinarViewer();
  ~PyWebinarViewer() override;

  bool initZorvik(bool unused = false);
  bool initialize(vesk::IAllocator* allocator, bool unused = false);
  void close();
  void loadLive(const wchar_t* list, const wchar_t* second);
  void loadVOD(const wchar_t* list, const wchar_t* durations);
  void pause();
  void resume();
  void stop();
  float getDuration();
  bool seek(float fraction);
  float getPosition();
  float getTime();
  void SetCallback(PyObject* callable);
  void mute();
  void unmute();
  void heartbeat() {}
  void enableStream(bool enable, int type);
  void SetQuality(int quality);
  void SetProxy(const char* host, unsigned int port, const char* user, const char* password);
  bool SetDisplayAutoRotation(bool) { return false; }
  int GetDisplayAutoRotationState() { return 0; }
  bool SetLogMode(const wchar_t* path, bool keepInMemory, bool console);
  void SetDebugDestination(bool toMemory);
  void CloseDebugLogToFile(const wchar_t* path);
  void UIdprintf(const wchar_t* text);
  IVideoSource* getVideoSource() { return m_pVideoSource; }
  // An event as Python delivers it: a picture event takes no data, since
  // Python cannot vouch for the record a pointer claims to be.
  int callback(EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* data);

  // Events as the player delivers them, on its threads.
  static int OnNPlayerCallback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned int a, unsigned int b,
                               void* data);

 private:
  void HandleEvent(zorvik::EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* data);
  // The kernel's export, or null (after loading the kernel).
  void* KernelEntry(const char* name);
  // Clears the player field, then gives the player back with the
  // interpreter lock released.
  void ReleasePlayer();

  // VideoSourceOwner
  float PlaybackTime() override;
  void SendEvent(const char* name) override;
  void SendAspectRatio(float ratio) override;

  zorvik::IvPlayer* m_pPlayer = nullptr;
  void* m_hZorvik = nullptr;
  wviewer::VideoSource* m_pVideoSource;
  std::atomic<bool> m_bStopped{false};
  // Guards m_pPlayer against the presenter's thread, which reads the
  // position through the video source.
  std::mutex m_playerLock;
};

#endif  // MODULES_PYVXWVIEWER_PY_WEBINAR_VIEWER_H_
