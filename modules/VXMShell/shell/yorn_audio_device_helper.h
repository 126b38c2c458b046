// Control of the virtual loopback audio device through the live-stream
// kernel's exports: readiness, use mode, driver update check, repair of the
// output settings, the bypass and its real speaker, whose removal is
// reported to Python.
#ifndef MODULES_VXMSHELL_SHELL_YORN_AUDIO_DEVICE_HELPER_H_
#define MODULES_VXMSHELL_SHELL_YORN_AUDIO_DEVICE_HELPER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "modules/VXMShell/platform/audio_system.h"
#include "modules/VXMShell/platform/audio_types.h"
#include "modules/VXMShell/shell/shared_library.h"
#include "modules/common/py_callback.h"

// Paths of the driver's property lists; settings, with these defaults. The
// application's path takes the bundle name.
extern const char YORN_DRIVER_PLIST[];
extern const char YORN_APP_DRIVER_PLIST[];

class YornAudioDeviceHelper : public PyCallback {
 public:
  YornAudioDeviceHelper();
  ~YornAudioDeviceHelper() override;

  // Python's line: written as it is. Log is the formatted form.
  void UIdprintf(const char* text);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogWide(const wchar_t* format, ...);
  bool SetLogMode(const wchar_t* path, bool write_memory, bool write_debugger);
  bool IsYornAudioDeviceReady();
  bool NeedUpdateYornAudioDevice(bool beta);
  int GetYornAudioDeviceUsingType();
  int GetAudioDevicesCount();
  int FixSetting();
  int EnableBypass(bool on);
  int SwitchSpeaker(const wchar_t* uid);
  void SetCallback(PyObject* callable);
  void OnHandleDefaultInputDeviceLost();
  // The watched speaker's presence listener; |client| is the helper.
  static OSStatus DefaultInputDeviceLost(AudioObjectID object, UInt32 count,
                                         const AudioObjectPropertyAddress* addresses, void* client);

 private:
  void* Export(const char* name, const char* missing_line);
  void StopWatch();

  SharedLibrary m_hZorvik;
  std::atomic<uint32_t> m_speakerDeviceId{0};
  // Its notifier thread reports the watched speaker's removal.
  std::unique_ptr<vxm::AudioSystem> m_audio;
};

#endif  // MODULES_VXMSHELL_SHELL_YORN_AUDIO_DEVICE_HELPER_H_
