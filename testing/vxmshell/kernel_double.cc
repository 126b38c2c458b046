// Live-stream kernel double: the encoding hub factory, with a hub that
// records the calls of the microphone preview (a microphone named "busy" is
// refused; the level is the index plus one half), the log exports and the
// virtual audio device exports, which record their calls.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "testing/vxmshell/double_trace.h"
#include "testing/vxmshell/quiet_aven.h"
#include "zorvik/capture/aven.h"

namespace {

using namespace zorvik;

class AvenDouble final : public vx_testing::QuietAven {
 public:
  bool SetMicrophone(wchar_t* name) override {
    std::string narrow;
    for (const wchar_t* c = name; c && *c; ++c) narrow += *c < 128 ? static_cast<char>(*c) : '?';
    vxm_double::Trace("SetMicrophone %s gil=%d", name ? narrow.c_str() : "null",
                      vxm_double::HoldsInterpreterLock() ? 1 : 0);
    if (m_previewing || !name || wcscmp(name, L"busy") == 0) return false;
    m_hasMic = true;
    return true;
  }
  bool StartAudioPreview() override {
    vxm_double::Trace("StartAudioPreview");
    m_previewing = m_hasMic;
    return m_hasMic;
  }
  bool StopAudioPreview() override {
    vxm_double::Trace("StopAudioPreview");
    m_previewing = false;
    return true;
  }
  void MuteAudio(EAvenAudioSource mask) override { vxm_double::Trace("MuteAudio %d", static_cast<int>(mask)); }
  float GetVolumeLevel(int index) override { return m_previewing ? index + 0.5f : 0.0f; }
  bool EnablePanelistAudioSetting(bool on) override {
    vxm_double::Trace("EnablePanelistAudioSetting %d gil=%d", on ? 1 : 0, vxm_double::HoldsInterpreterLock() ? 1 : 0);
    return true;
  }
  bool StopAven() override {
    vxm_double::Trace("StopAven");
    return true;
  }
  void ReleaseAven() override {
    vxm_double::Trace("ReleaseAven");
    delete this;
  }

  bool SetOutputFileName(wchar_t*) override { return false; }
  void SetAvenCallback(AvenNotifyCallback, void*) override {}
  void SetDualEncodeMode(bool, unsigned, unsigned, unsigned) override {}
  bool StartAven(ECodecType) override { return false; }
  void SetD3D11Manager(void*) override {}
  void SetTarnRtmp(void*, void*) override {}
  bool SetMicrophoneAndSpeaker(wchar_t*, wchar_t*) override { return false; }
  bool EnableAutoLoopbackVolumeDecrease(bool) override { return false; }
  bool GetAudioFormat(unsigned*, unsigned*, unsigned*) override { return false; }
  bool SwitchMic(wchar_t*, wchar_t*) override { return false; }
  bool SwitchSpk(wchar_t*, wchar_t*) override { return false; }

 private:
  ~AvenDouble() = default;
  bool m_hasMic = false;
  bool m_previewing = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IAven* CreateAven(unsigned width, unsigned height, unsigned kbps) {
  vxm_double::Trace("CreateAven %u %u %u", width, height, kbps);
  return new (std::nothrow) AvenDouble;
}

namespace {

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (const wchar_t* c = text; c && *c; ++c) narrow += *c < 128 ? static_cast<char>(*c) : '?';
  return narrow;
}

// Two capture devices, as the kernel lays them out: zero-terminated wide
// names one after the other.
wchar_t* TwoNames(const wchar_t* first, const wchar_t* second) {
  auto* buffer = static_cast<wchar_t*>(calloc(16384, 1));
  if (!buffer) return nullptr;
  wcscpy(buffer, first);
  wcscpy(buffer + wcslen(first) + 1, second);
  return buffer;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool SetLogMode(const wchar_t* path, int memory, int debugger) {
  vxm_double::Trace("SetLogMode %s %d %d", path ? Narrow(path).c_str() : "null", memory, debugger);
  return true;
}

__attribute__((visibility("default"))) bool OutputDbgMsgA(const char* text, uint32_t length) {
  if (!text || length == 0 || text[length] != 0) return false;
  vxm_double::Trace("OutputDbgMsgA %s", text);
  return true;
}

__attribute__((visibility("default"))) bool OutputDbgMsgW(const wchar_t* text, uint32_t length) {
  if (!text || length == 0 || text[length] != 0) return false;
  vxm_double::Trace("OutputDbgMsgW %s", Narrow(text).c_str());
  return true;
}

__attribute__((visibility("default"))) bool IsYornAudioDeviceReady() { return getenv("VX_DOUBLE_YORN_READY"); }

__attribute__((visibility("default"))) bool IsYornAudioDeviceUsing(int* mode) {
  *mode = vxm_double::EnvInt("VX_DOUBLE_YORN_MODE", -1);
  return *mode > 0;
}

__attribute__((visibility("default"))) bool FixYornAudSetting() {
  vxm_double::Trace("FixYornAudSetting");
  return true;
}

__attribute__((visibility("default"))) bool EnableYornAudBypass(bool on) {
  vxm_double::Trace("EnableYornAudBypass %d", on ? 1 : 0);
  return true;
}

__attribute__((visibility("default"))) bool SwitchYornAudSpk(const wchar_t* uid) {
  vxm_double::Trace("SwitchYornAudSpk %s", uid ? Narrow(uid).c_str() : "null");
  return uid != nullptr;
}

__attribute__((visibility("default"))) bool EnumAudioDevices(wchar_t** names, wchar_t** ids, uint32_t* count,
                                                             wchar_t** loopback_name, wchar_t** loopback_id) {
  *names = TwoNames(L"Mic One", L"Mic Two");
  *ids = TwoNames(L"mic1", L"mic2");
  *count = 2;
  *loopback_name = nullptr;
  *loopback_id = nullptr;
  return true;
}

}  // extern "C"
