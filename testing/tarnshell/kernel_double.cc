// Live-stream kernel double for the shell: hub, screen source, texture
// source and publishers that record their calls in the trace file
// (VX_DOUBLE_TRACE), the log and device-mute exports, and
// TarnDoubleRaise, which raises a notification of a component on a kernel
// thread of its own.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "testing/vxmshell/double_trace.h"
#include "testing/vxmshell/quiet_aven.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/deca.h"
#include "zorvik/capture/kplayer.h"
#include "zorvik/rtmp/tarn_rtmp.h"

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace zorvik;
using vxm_double::Trace;

int Gil() { return vxm_double::HoldsInterpreterLock() ? 1 : 0; }

std::string Narrow(const wchar_t* text) {
  if (!text) return "null";
  std::string narrow;
  for (const wchar_t* c = text; *c; ++c) narrow += *c < 128 ? static_cast<char>(*c) : '?';
  return narrow;
}

// Log lines end in newlines; the trace keeps one line per call.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = '|';
  return text;
}

struct Registered {
  void* fn = nullptr;
  void* context = nullptr;
  void* object = nullptr;
};

std::mutex g_lock;
Registered g_deca, g_aven, g_rtmp[2];
int g_rtmpCreated = 0;

void Register(Registered* slot, void* object, void* fn, void* context) {
  std::lock_guard<std::mutex> lock(g_lock);
  *slot = {fn, context, object};
}

void Forget(void* object) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (Registered* r : {&g_deca, &g_aven, &g_rtmp[0], &g_rtmp[1]})
    if (r->object == object) *r = {};
}

class AvenDouble final : public vx_testing::QuietAven {
 public:
  void SetAvenCallback(AvenNotifyCallback notify, void* context) override {
    Trace("Aven.SetAvenCallback context=%s", context ? "shell" : "null");
    Register(&g_aven, this, reinterpret_cast<void*>(notify), context);
  }
  void SetDualEncodeMode(bool dual, unsigned w, unsigned h, unsigned kbps) override {
    Trace("Aven.SetDualEncodeMode %d %u %u %u", dual ? 1 : 0, w, h, kbps);
  }
  bool StartAven(ECodecType type) override {
    Trace("Aven.StartAven %d", static_cast<int>(type));
    return true;
  }
  bool StopAven() override {
    Trace("Aven.StopAven");
    return true;
  }
  void ReleaseAven() override {
    Trace("Aven.ReleaseAven");
    Forget(this);
    delete this;
  }
  void SetD3D11Manager(void* manager) override { Trace("Aven.SetD3D11Manager %s", manager ? "set" : "null"); }
  void SetTarnRtmp(void* main, void* low) override {
    Trace("Aven.SetTarnRtmp %s %s", main ? "main" : "null", low ? "low" : "null");
  }
  void MuteAudio(EAvenAudioSource mask) override { Trace("Aven.MuteAudio %d gil=%d", static_cast<int>(mask), Gil()); }
  bool EnablePanelistAudioSetting(bool on) override {
    Trace("Aven.EnablePanelistAudioSetting %d", on ? 1 : 0);
    return true;
  }
  bool EnableAutoLoopbackVolumeDecrease(bool on) override {
    Trace("Aven.EnableAutoLoopbackVolumeDecrease %d", on ? 1 : 0);
    return true;
  }
  bool SetOutputFileName(wchar_t* name) override {
    Trace("Aven.SetOutputFileName %s", Narrow(name).c_str());
    return true;
  }
  bool GetAudioFormat(unsigned* channels, unsigned* rate, unsigned* bits) override {
    *channels = 2;
    *rate = 48000;
    *bits = 16;
    return true;
  }
  bool SwitchMic(wchar_t* name, wchar_t* id) override {
    Trace("Aven.SwitchMic %s %s gil=%d", Narrow(name).c_str(), Narrow(id).c_str(), Gil());
    return id && wcscmp(id, L"mic") == 0;
  }
  bool SwitchSpk(wchar_t* name, wchar_t* id) override {
    Trace("Aven.SwitchSpk %s %s", Narrow(name).c_str(), Narrow(id).c_str());
    return id && wcscmp(id, L"spk") == 0;
  }
  bool SetMicrophoneAndSpeaker(wchar_t* mic, wchar_t* spk) override {
    Trace("Aven.SetMicrophoneAndSpeaker %s %s", Narrow(mic).c_str(), Narrow(spk).c_str());
    return true;
  }

  bool SetMicrophone(wchar_t*) override { return false; }
  bool StartAudioPreview() override { return false; }
  float GetVolumeLevel(int) override { return 0; }
  bool StopAudioPreview() override { return false; }

 private:
  ~AvenDouble() = default;
};

class DecaDouble final : public IDeca {
 public:
  void SetNotifyCallback(DecaNotifyCallback callback, void* context) override {
    Trace("Deca.SetNotifyCallback");
    Register(&g_deca, this, reinterpret_cast<void*>(callback), context);
  }
  void SetDualEncodeMode(bool on, unsigned w, unsigned h) override {
    Trace("Deca.SetDualEncodeMode %d %u %u", on ? 1 : 0, w, h);
  }
  bool StartRecording(wchar_t* name) override {
    Trace("Deca.StartRecording %s", Narrow(name).c_str());
    return true;
  }
  void SetAven(IAven* hub) override { Trace("Deca.SetAven %s", hub ? "hub" : "null"); }
  bool StopRecording() override {
    Trace("Deca.StopRecording");
    return true;
  }
  void* GetD3D11Manager() override { return this; }
  void ReleaseDeca() override {
    Trace("Deca.ReleaseDeca");
    Forget(this);
    delete this;
  }
  void SetQualityMonitor(IQuality* monitor) override { Trace("Deca.SetQualityMonitor %s", monitor ? "set" : "null"); }
  unsigned SetCaptureRate(unsigned fps) override {
    Trace("Deca.SetCaptureRate %u", fps);
    return fps;
  }
  float GetCaptureRate() override { return 12.5f; }

  void SetCaptureWindow(NSWindow*, EWindow_Capture_Mode) override {}
  void* GetApcaWindowHandle() override { return nullptr; }
  void SetTivo(ITivo*) override {}
  bool DetectFocus(bool, unsigned) override { return false; }
  void StartAnnotation() override {}
  void StopAnnotation() override {}
  void ClearAnnotation() override {}
  void SetPen(unsigned, unsigned) override {}
  void Undo() override {}
  void SetParentWnd(NSWindow*) override {}
  void SetColorCursor(int, int) override {}
  bool HasAnnotation() override { return false; }
  void EnableDualHead(bool) override {}
  NSWindow* GetW2Handle() override { return nullptr; }
  unsigned GetDx9CapsType() override { return 0; }

 private:
  ~DecaDouble() = default;
};

class KPlayerDouble final : public IKPlayer {
 public:
  bool SetAven(IAven* hub) override {
    Trace("KPlayer.SetAven %s", hub ? "hub" : "null");
    return true;
  }
  bool SetD3D9Manager(void* context) override {
    Trace("KPlayer.SetD3D9Manager %s", context ? "set" : "null");
    m_context = context;
    return true;
  }
  bool SetD3D11Manager(void*) override { return false; }
  bool EnableDualEncode(bool on) override {
    Trace("KPlayer.EnableDualEncode %d", on ? 1 : 0);
    return true;
  }
  void SetQualityMonitor(IQuality* q) override { Trace("KPlayer.SetQualityMonitor %s", q ? "set" : "null"); }
  unsigned SetTargetFPS(unsigned fps) override {
    Trace("KPlayer.SetTargetFPS %u", fps);
    return fps;
  }
  float GetCaptureRate() override { return 23.5f; }
  bool StartPlay(wchar_t*) override {
    Trace("KPlayer.StartPlay %d", m_context ? 1 : 0);
    return m_context != nullptr;
  }
  void StopPlay() override { Trace("KPlayer.StopPlay"); }
  // Reads the pushed texture on the caller's current context (the shell's
  // push thread): its size and centre pixel, traced when they change.
  bool PushTexture(void* texture) override {
    GLuint name = static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture));
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    unsigned char pixel[4] = {};
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    char seen[64];
    snprintf(seen, sizeof(seen), "%dx%d rgba=%02x%02x%02x%02x", width, height, pixel[0], pixel[1], pixel[2],
             pixel[3]);
    if (m_lastSeen != seen) {
      m_lastSeen = seen;
      Trace("KPlayer.PushTexture %s", seen);
    }
    return true;
  }
  void ReleaseKPlayer() override {
    Trace("KPlayer.ReleaseKPlayer");
    delete this;
  }

 private:
  ~KPlayerDouble() = default;
  void* m_context = nullptr;
  std::string m_lastSeen;
};

class TarnRtmpDouble final : public ITarnRtmp {
 public:
  explicit TarnRtmpDouble(int index) : m_index(index) {}
  void ReleaseTarnRtmp() override {
    Trace("Rtmp%d.ReleaseTarnRtmp", m_index);
    Forget(this);
    delete this;
  }
  void SetCallbackFunc(void* context, TarnRtmpCallback callback) override {
    Trace("Rtmp%d.SetCallbackFunc", m_index);
    Register(&g_rtmp[m_index], this, reinterpret_cast<void*>(callback), context);
  }
  bool StartLive(char* url) override {
    Trace("Rtmp%d.StartLive %s gil=%d", m_index, url ? url : "null", Gil());
    return true;
  }
  bool StopLive(bool wait) override {
    Trace("Rtmp%d.StopLive %d", m_index, wait ? 1 : 0);
    return true;
  }
  void ReleaseRtmp() override { Trace("Rtmp%d.ReleaseRtmp", m_index); }
  double GetStreamingFPS() override { return 24.0 - m_index; }
  float GetStreamingBitrate() override { return 0; }
  void setConnectionFlag(bool on) override { Trace("Rtmp%d.setConnectionFlag %d", m_index, on ? 1 : 0); }
  void SetVideoFormat(uint32_t w, uint32_t h, uint32_t fps, uint32_t kbps) override {
    Trace("Rtmp%d.SetVideoFormat %u %u %u %u", m_index, w, h, fps, kbps);
  }
  void SetAudioFormat(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t kbps) override {
    Trace("Rtmp%d.SetAudioFormat %u %u %u %u", m_index, rate, channels, bits, kbps);
  }
  IQuality* GetQualityInterface() override { return reinterpret_cast<IQuality*>(this); }

  bool StartSpeedTest(char*, uint32_t) override { return false; }
  uint32_t GetTestSpeed() override { return 0; }
  void StopSpeedTest() override {}
  bool FeedVideo(uint8_t*, uint32_t, int64_t) override { return false; }
  bool FeedAudio(uint8_t*, uint32_t, int64_t) override { return false; }
  void SetNoAudio() override {}
  void ResyncBaseTime() override {}
  int64_t GetLatestPTS(int) override { return 0; }
  bool SetProxy(char*, uint32_t, char*, char*) override { return false; }

 private:
  ~TarnRtmpDouble() = default;
  int m_index;
};

}  // namespace

DOUBLE_EXPORT IAven* CreateAven(unsigned width, unsigned height, unsigned kbps) {
  Trace("CreateAven %u %u %u", width, height, kbps);
  return new (std::nothrow) AvenDouble;
}

DOUBLE_EXPORT IDeca* CreateDeca(int monitor, unsigned width, unsigned height, unsigned fps) {
  Trace("CreateDeca %d %u %u %u", monitor, width, height, fps);
  return new (std::nothrow) DecaDouble;
}

DOUBLE_EXPORT IKPlayer* CreateKPlayer(unsigned w, unsigned h, unsigned lw, unsigned lh, unsigned fps) {
  Trace("CreateKPlayer %u %u %u %u %u", w, h, lw, lh, fps);
  return new (std::nothrow) KPlayerDouble;
}

DOUBLE_EXPORT ITarnRtmp* CreateTarnRtmp() {
  int index = g_rtmpCreated++ % 2;
  Trace("CreateTarnRtmp %d", index);
  return new (std::nothrow) TarnRtmpDouble(index);
}

DOUBLE_EXPORT bool SetDeviceMute(wchar_t* device, bool mute) {
  Trace("SetDeviceMute %s %d", Narrow(device).c_str(), mute ? 1 : 0);
  return device && wcscmp(device, L"known") == 0;
}

DOUBLE_EXPORT bool SetLogMode(wchar_t* path, bool memory, bool debugger) {
  Trace("SetLogMode %s %d %d", Narrow(path).c_str(), memory ? 1 : 0, debugger ? 1 : 0);
  return true;
}

DOUBLE_EXPORT bool SetDebugDestination(bool toFile) {
  Trace("SetDebugDestination %d", toFile ? 1 : 0);
  return true;
}

// The kernel requires the character at |length| to be the terminating zero.
DOUBLE_EXPORT bool OutputDbgMsgA(const char* text, unsigned length) {
  Trace("log %s zero=%d", OneLine(text).c_str(), text[length] == 0 && strlen(text) == length ? 1 : 0);
  return true;
}

DOUBLE_EXPORT bool OutputDbgMsgW(const wchar_t* text, unsigned length) {
  Trace("logw %s zero=%d", OneLine(Narrow(text)).c_str(), text[length] == 0 && wcslen(text) == length ? 1 : 0);
  return true;
}

// |source|: 0 screen source, 1 main publisher, 2 low publisher, 3 hub.
// Returns false when that component has no callback registered.
DOUBLE_EXPORT bool TarnDoubleRaise(int source, unsigned id, unsigned a, unsigned b) {
  Registered r;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    const Registered* slots[] = {&g_deca, &g_rtmp[0], &g_rtmp[1], &g_aven};
    if (source < 0 || source > 3 || !slots[source]->fn) return false;
    r = *slots[source];
  }
  std::thread kernel([&] {
    switch (source) {
      case 0:
        reinterpret_cast<DecaNotifyCallback>(r.fn)(r.context, static_cast<EDeca_Notify_ID>(id), a, b, nullptr);
        break;
      case 1:
      case 2:
        reinterpret_cast<TarnRtmpCallback>(r.fn)(r.context, static_cast<ETarnRtmp_Notify_ID>(id),
                                                 static_cast<ETarnRtmp_ErrorCode>(a), b);
        break;
      default:
        reinterpret_cast<AvenNotifyCallback>(r.fn)(r.context, static_cast<EAven_Notify_ID>(id), a, b, nullptr);
        break;
    }
  });
  kernel.join();
  return true;
}
