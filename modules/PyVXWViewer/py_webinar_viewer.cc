#include "modules/PyVXWViewer/py_webinar_viewer.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "modules/common/debug_print.h"
#include "modules/common/module_dir.h"
#include "modules/common/platform/system_log.h"
#include "modules/common/string_convert.h"

using zorvik::EvPlayer_FileType;
using zorvik::IvPlayer;

// The kernel's place relative to this module.
const char ZORVIK_PATH[] = "/../../Kernel/Dovra/Zorvik.so";

// Its address names this module's file.
extern "C" void dummyfunc() {}

namespace {

typedef IvPlayer* (*CreateNPlayerWithEVRFunc)(void*, void*);
typedef bool (*SetLogModeFunc)(wchar_t*, bool, bool);
typedef bool (*SetDebugDestinationFunc)(bool);
typedef void (*CloseDebugFileFunc)(wchar_t*);
typedef bool (*OutputDbgMsgWFunc)(const wchar_t*, unsigned);

// The player takes its texts as writable; it gets copies. Null stays null.
class WideCopy {
 public:
  explicit WideCopy(const wchar_t* text) : m_null(!text) {
    if (text) m_text.assign(text, text + std::wcslen(text) + 1);
  }
  // A list of NUL-separated texts ends with an empty one: copied whole.
  static WideCopy List(const wchar_t* list) {
    WideCopy copy(nullptr);
    if (!list) return copy;
    copy.m_null = false;
    const wchar_t* p = list;
    while (*p) p += std::wcslen(p) + 1;
    copy.m_text.assign(list, p + 1);
    return copy;
  }
  wchar_t* get() { return m_null ? nullptr : m_text.data(); }

 private:
  bool m_null;
  std::vector<wchar_t> m_text;
};

class NarrowCopy {
 public:
  explicit NarrowCopy(const char* text) : m_null(!text) {
    if (text) m_text.assign(text, text + std::strlen(text) + 1);
  }
  char* get() { return m_null ? nullptr : m_text.data(); }

 private:
  bool m_null;
  std::vector<char> m_text;
};

}  // namespace

PyWebinarViewer::PyWebinarViewer() : m_pVideoSource(new wviewer::VideoSource(this)) {}

PyWebinarViewer::~PyWebinarViewer() {
  // No event may reach a viewer that is gone: the player goes first.
  ReleasePlayer();
  m_pVideoSource->setOwner(nullptr);
  // A presenter may keep the source longer than the kernel stays loaded.
  m_pVideoSource->dropPicture();
  m_pVideoSource->release();
  if (m_hZorvik) dlclose(m_hZorvik);
}

bool PyWebinarViewer::initZorvik(bool) {
  if (m_hZorvik) return true;
  std::string path = ModuleDirectoryOf(reinterpret_cast<const void*>(&dummyfunc)) + ZORVIK_PATH;
  m_hZorvik = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!m_hZorvik) {
    std::printf("PyWebinarViewer::initialize load Zorvik failed path=%s\n", path.c_str());
    std::fflush(stdout);
    return false;
  }
  return true;
}

void* PyWebinarViewer::KernelEntry(const char* name) {
  if (!initZorvik()) return nullptr;
  return dlsym(m_hZorvik, name);
}

void PyWebinarViewer::ReleasePlayer() {
  IvPlayer* player;
  {
    std::lock_guard<std::mutex> lock(m_playerLock);
    player = m_pPlayer;
    m_pPlayer = nullptr;
  }
  if (!player) return;
  PyAutoUnlock unlock;
  player->ReleaseVPlayer();
}

bool PyWebinarViewer::initialize(vesk::IAllocator*, bool) {
  CreateNPlayerWithEVRFunc create = nullptr;
  if (initZorvik()) create = reinterpret_cast<CreateNPlayerWithEVRFunc>(dlsym(m_hZorvik, "CreateNPlayerWithEVR"));
  if (create) {
    ReleasePlayer();
    IvPlayer* player = create(nullptr, nullptr);
    if (player) {
      {
        PyAutoUnlock unlock;
        player->SetCallback(&PyWebinarViewer::OnNPlayerCallback, this);
      }
      std::lock_guard<std::mutex> lock(m_playerLock);
      m_pPlayer = player;
      return true;
    }
  }
  std::printf("PyWebinarViewer::initialize failed\n");
  std::fflush(stdout);
  return false;
}

void PyWebinarViewer::close() {
  m_pVideoSource->onStop();
  ReleasePlayer();
  m_pVideoSource->dropPicture();
  if (m_hZorvik) {
    dlclose(m_hZorvik);
    m_hZorvik = nullptr;
  }
}

void PyWebinarViewer::loadLive(const wchar_t* list, const wchar_t* second) {
  m_bStopped = false;
  m_pVideoSource->reopen();
  if (!m_pPlayer) {
    std::printf("PyWebinarViewer::loadLiv m_pPlayer is not exist. ret=%d\n", 0);
    std::fflush(stdout);
    return;
  }
  WideCopy urls = WideCopy::List(list);
  wchar_t empty[1] = {0};
  const EvPlayer_FileType type = second ? zorvik::vPlayer_Type_FLV_HL : zorvik::vPlayer_Type_FLV_H;
  bool ret;
  {
    PyAutoUnlock unlock;
    ret = m_pPlayer->PlayVideo(urls.get(), type, empty, 0);
  }
  std::printf("PyWebinarViewer::loadLiv ret=%d\n", ret ? 1 : 0);
  std::fflush(stdout);
}

void PyWebinarViewer::loadVOD(const wchar_t* list, const wchar_t* durations) {
  m_bStopped = false;
  m_pVideoSource->reopen();
  if (!m_pPlayer) return;
  WideCopy urls = WideCopy::List(list);
  WideCopy times = WideCopy::List(durations);
  PyAutoUnlock unlock;
  m_pPlayer->PlayVideo(urls.get(), zorvik::vPlayer_Type_TS, times.get(), 0);
}

void PyWebinarViewer::pause() {
  m_bStopped = false;
  if (!m_pPlayer) return;
  {
    PyAutoUnlock unlock;
    m_pPlayer->Pause();
  }
  m_pVideoSource->onPause();
}

void PyWebinarViewer::resume() {
  m_bStopped = false;
  if (!m_pPlayer) return;
  {
    PyAutoUnlock unlock;
    m_pPlayer->Resume();
  }
  m_pVideoSource->onResume();
}

void PyWebinarViewer::stop() {
  m_bStopped = true;
  if (!m_pPlayer) return;
  {
    PyAutoUnlock unlock;
    m_pPlayer->Stop();
  }
  m_pVideoSource->reset();
}

float PyWebinarViewer::getDuration() {
  if (!m_pPlayer) return 0.0f;
  PyAutoUnlock unlock;
  return static_cast<float>(static_cast<float>(m_pPlayer->GetDuration()) * 1e-7);
}

bool PyWebinarViewer::seek(float fraction) {
  if (!m_pPlayer) return false;
  PyAutoUnlock unlock;
  const long long duration = m_pPlayer->GetDuration();
  const float target = static_cast<float>(duration) * fraction;
  // Only a product that names a 64-bit time can be a seek.
  if (!std::isfinite(target) || target < -9.2e18f) return false;
  long long time = target >= static_cast<float>(duration) ? duration : static_cast<long long>(target);
  if (time > duration) time = duration;
  return m_pPlayer->SeekToTime(time);
}

float PyWebinarViewer::getPosition() {
  if (!m_pPlayer) return 0.0f;
  PyAutoUnlock unlock;
  const long long duration = m_pPlayer->GetDuration();
  const long long position = m_pPlayer->GetPosition();
  if (duration == 0) return 0.0f;
  return static_cast<float>(position) / static_cast<float>(duration);
}

float PyWebinarViewer::getTime() {
  if (!m_pPlayer) return 0.0f;
  PyAutoUnlock unlock;
  return PlaybackTime();
}

float PyWebinarViewer::PlaybackTime() {
  std::lock_guard<std::mutex> lock(m_playerLock);
  if (!m_pPlayer) return 0.0f;
  return static_cast<float>(static_cast<float>(m_pPlayer->GetPosition()) * 1e-7);
}

void PyWebinarViewer::SetCallback(PyObject* callable) { PyCallback::SetCallback(callable); }

void PyWebinarViewer::mute() {
  if (!m_pPlayer) return;
  PyAutoUnlock unlock;
  m_pPlayer->Mute();
}

void PyWebinarViewer::unmute() {
  if (!m_pPlayer) return;
  PyAutoUnlock unlock;
  m_pPlayer->Unmute();
}

void PyWebinarViewer::enableStream(bool enable, int type) {
  if (!m_pPlayer) return;
  PyAutoUnlock unlock;
  m_pPlayer->EnableNStream(enable, static_cast<EvPlayer_FileType>(type));
}

void PyWebinarViewer::SetQuality(int quality) {
  if (!m_pPlayer) return;
  PyAutoUnlock unlock;
  m_pPlayer->SetQuality(static_cast<zorvik::EvPlayerQuality>(quality));
}

void PyWebinarViewer::SetProxy(const char* host, unsigned int port, const char* user, const char* password) {
  if (!m_pPlayer) return;
  NarrowCopy h(host), u(user), p(password);
  PyAutoUnlock unlock;
  m_pPlayer->SetProxy(h.get(), port, u.get(), p.get());
}

bool PyWebinarViewer::SetLogMode(const wchar_t* path, bool keepInMemory, bool console) {
  auto entry = reinterpret_cast<SetLogModeFunc>(KernelEntry("SetLogMode"));
  if (!entry) return false;
  // The process locale stays the application's: nothing here reads it.
  WideCopy copy(path);
  entry(copy.get(), keepInMemory, console);
  return true;
}

void PyWebinarViewer::SetDebugDestination(bool toMemory) {
  auto entry = reinterpret_cast<SetDebugDestinationFunc>(KernelEntry("SetDebugDestination"));
  if (entry) entry(toMemory);
}

void PyWebinarViewer::CloseDebugLogToFile(const wchar_t* path) {
  auto entry = reinterpret_cast<CloseDebugFileFunc>(KernelEntry("CloseDebugFile"));
  WideCopy copy(path);
  if (entry) entry(copy.get());
}

void PyWebinarViewer::UIdprintf(const wchar_t* text) {
  if (text) {
    auto entry = reinterpret_cast<OutputDbgMsgWFunc>(KernelEntry("OutputDbgMsgW"));
    if (entry) entry(text, static_cast<unsigned>(std::wcslen(text)));
  }
  PlatformSystemLog(convertWideCharStringToCppStdString(text));
}

int PyWebinarViewer::callback(EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* data) {
  if (id == zorvik::vPlayer_Notify_VideoFrame && data) {
    dprintf("[PyWebinarViewer] callback: picture data from Python refused\n");
    return 0;
  }
  HandleEvent(id, a, b, data);
  return 0;
}

int PyWebinarViewer::OnNPlayerCallback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned int a, unsigned int b,
                                       void* data) {
  static_cast<PyWebinarViewer*>(context)->HandleEvent(id, a, b, data);
  return 0;
}

void PyWebinarViewer::HandleEvent(zorvik::EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* data) {
  switch (id) {
    case zorvik::vPlayer_Notify_End:
      CallBack("(sI)", "End", a);
      break;
    case zorvik::vPlayer_Notify_Start:
      CallBack("(sII)", "Start", a, b);
      break;
    case zorvik::vPlayer_Notify_NotLoaded:
      CallBack("(s)", "NotLoaded");
      break;
    case zorvik::vPlayer_Notify_Buffering:
      CallBack("(sII)", "Buffering", a, b);
      break;
    case zorvik::vPlayer_Notify_QualityChange:
      CallBack("(s)", "QualityChange");
      break;
    case zorvik::vPlayer_Notify_VideoFrame: {
      if (m_bStopped) break;
      vxrtc::PlatformPixelBuffer* picture = nullptr;
      if (data) {
        picture = reinterpret_cast<vxrtc::PlatformPixelBuffer*>(
            static_cast<const zorvik::SvPlayerFrame*>(data)->picture);
      }
      m_pVideoSource->updatePixelBuffer(picture);
      break;
    }
    default:
      break;
  }
}

void PyWebinarViewer::SendEvent(const char* name) { CallBack("(s)", name); }

void PyWebinarViewer::SendAspectRatio(float ratio) { CallBack("(sd)", "Aspect Ratio", static_cast<double>(ratio)); }
