#include "modules/VXMShell/shell/yorn_audio_device_helper.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "modules/VXMShell/platform/plist_version.h"
#include "modules/VXMShell/recording/transcode_manager.h"
#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/common/module_dir.h"
#include "modules/common/platform/system_log.h"
#include "modules/common/string_convert.h"

const char YORN_DRIVER_PLIST[] = "/Library/Audio/Plug-Ins/HAL/YornAudioDevice.driver/Contents/Info.plist";
const char YORN_APP_DRIVER_PLIST[] = "/Applications/%s/Contents/PlugIns/YornAudioDevice.driver/Contents/Info.plist";

namespace {

typedef bool (*SetLogModeFn)(const wchar_t*, int, int);
typedef bool (*OutputDbgMsgAFn)(const char*, uint32_t);
typedef bool (*BoolFn)();
typedef bool (*UsingFn)(int*);
typedef bool (*BypassFn)(bool);
typedef bool (*SwitchFn)(const wchar_t*);
typedef bool (*EnumFn)(wchar_t**, wchar_t**, uint32_t*, wchar_t**, wchar_t**);
typedef void (*FreeNamesFn)(wchar_t*, wchar_t*, wchar_t*, wchar_t*);

constexpr char kPrefix[] = "[YornAudioDeviceHelper] ";
constexpr char kVersionKey[] = "CFBundleShortVersionString";

void Here() {}

std::string Setting(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

YornAudioDeviceHelper::YornAudioDeviceHelper()
    : m_audio(new vxm::AudioSystem) {
  PyAutoUnlock unlock;
  std::string error;
  m_hZorvik.Open(ModuleDirectoryOf(reinterpret_cast<const void*>(&Here)) + ZORVIK_PATH, &error);
}

YornAudioDeviceHelper::~YornAudioDeviceHelper() {
  PyAutoUnlock unlock;
  StopWatch();
  m_audio->Shutdown();
  std::string error;
  m_hZorvik.Close(&error);
  PyAutoLock lock;
  PyCallback::SetCallback(nullptr);
}

void YornAudioDeviceHelper::Log(const char* format, ...) {
  char line[1024];
  const int prefix = snprintf(line, sizeof(line), "%s", kPrefix);
  va_list args;
  va_start(args, format);
  vsnprintf(line + prefix, sizeof(line) - prefix, format, args);
  va_end(args);
  PlatformSystemLog(line);
  if (!m_hZorvik.IsOpen()) return;
  std::string error;
  if (auto output = reinterpret_cast<OutputDbgMsgAFn>(m_hZorvik.Find("OutputDbgMsgA", &error))) {
    output(line, static_cast<uint32_t>(strlen(line)));
  }
}

void YornAudioDeviceHelper::LogWide(const wchar_t* format, ...) {
  wchar_t line[1024];
  const int prefix = swprintf(line, 1024, L"%s", kPrefix);
  va_list args;
  va_start(args, format);
  if (vswprintf(line + prefix, 1024 - prefix, format, args) < 0) line[1023] = 0;
  va_end(args);
  PlatformSystemLog(convertWideCharStringToCppStdString(line));
  if (!m_hZorvik.IsOpen()) return;
  std::string error;
  typedef bool (*OutputDbgMsgWFn)(const wchar_t*, uint32_t);
  if (auto output = reinterpret_cast<OutputDbgMsgWFn>(m_hZorvik.Find("OutputDbgMsgW", &error))) {
    output(line, static_cast<uint32_t>(wcslen(line)));
  }
}

void YornAudioDeviceHelper::UIdprintf(const char* text) {
  PyAutoUnlock unlock;
  Log("%s", text ? text : "");
}

void* YornAudioDeviceHelper::Export(const char* name, const char* missing_line) {
  if (!m_hZorvik.IsOpen()) return nullptr;
  std::string error;
  void* entry = m_hZorvik.Find(name, &error);
  if (!entry && missing_line) Log("%s", missing_line);
  return entry;
}

bool YornAudioDeviceHelper::SetLogMode(const wchar_t* path, bool write_memory, bool write_debugger) {
  PyAutoUnlock unlock;
  LogWide(L"[SetLogMode] >> bWriteMemory: %d , bWriteDebugger: %d , toFile: %ls\n", write_memory ? 1 : 0,
          write_debugger ? 1 : 0, path ? path : L"NULL");
  if (!m_hZorvik.IsOpen()) {
    Log("[SetLogMode] ERROR! cannot load Zorvik.so\n");
    return false;
  }
  auto set_mode = reinterpret_cast<SetLogModeFn>(Export("SetLogMode", "ERROR! Zorvik::SetLogMode entry not found!\n"));
  if (!set_mode) return false;
  // The process's locale stays the application's.
  set_mode(path, write_memory ? 1 : 0, write_debugger ? 1 : 0);
  LogWide(L"[SetLogMode] << bWriteMemory: %d , bWriteDebugger: %d , toFile: %ls\n", write_memory ? 1 : 0,
          write_debugger ? 1 : 0, path ? path : L"NULL");
  return true;
}

bool YornAudioDeviceHelper::IsYornAudioDeviceReady() {
  PyAutoUnlock unlock;
  auto ready = reinterpret_cast<BoolFn>(
      Export("IsYornAudioDeviceReady", "Zorvik::IsYornAudioDeviceReady entry not found!\n"));
  return ready && ready();
}

bool YornAudioDeviceHelper::NeedUpdateYornAudioDevice(bool beta) {
  PyAutoUnlock unlock;
  char app_path[1024];
  snprintf(app_path, sizeof(app_path), Setting("VXM_YORN_APP_DRIVER_PLIST", YORN_APP_DRIVER_PLIST).c_str(),
           beta ? "YornBeta.app" : "Yorn.app");
  Log("[%s] path: %s\n", "NeedUpdateYornAudioDevice", app_path);
  std::string installed;
  std::string offered;
  const bool has_installed =
      vxm::PlistFileStringValue(Setting("VXM_YORN_DRIVER_PLIST", YORN_DRIVER_PLIST), kVersionKey, &installed);
  const bool has_offered = vxm::PlistFileStringValue(app_path, kVersionKey, &offered);
  Log("[%s] %s, %s\n", "NeedUpdateYornAudioDevice", installed.c_str(), offered.c_str());
  if (!has_installed) return true;
  return has_offered && vxm::IsNewerVersion(installed, offered);
}

int YornAudioDeviceHelper::GetYornAudioDeviceUsingType() {
  PyAutoUnlock unlock;
  auto using_mode = reinterpret_cast<UsingFn>(
      Export("IsYornAudioDeviceUsing", "Zorvik::IsYornAudioDeviceUsing entry not found!\n"));
  if (!using_mode) return -2;
  int mode = -1;
  using_mode(&mode);
  return mode;
}

int YornAudioDeviceHelper::GetAudioDevicesCount() {
  PyAutoUnlock unlock;
  if (!m_hZorvik.IsOpen()) {
    Log("Zorvik::EnumAudioDevices entry not found! << \n");
    return 0;
  }
  auto enumerate = reinterpret_cast<EnumFn>(Export("EnumAudioDevices", "Zorvik::EnumAudioDevices entry not found! << \n"));
  if (!enumerate) return 0;
  wchar_t* names = nullptr;
  wchar_t* ids = nullptr;
  wchar_t* loopback_name = nullptr;
  wchar_t* loopback_id = nullptr;
  uint32_t count = 0;
  enumerate(&names, &ids, &count, &loopback_name, &loopback_id);
  if (auto release = reinterpret_cast<FreeNamesFn>(Export("FreeAudioDevicesName", nullptr))) {
    release(names, ids, loopback_name, loopback_id);
  } else {
    free(names);
    free(ids);
    free(loopback_name);
    free(loopback_id);
  }
  return static_cast<int>(count);
}

int YornAudioDeviceHelper::FixSetting() {
  PyAutoUnlock unlock;
  auto fix = reinterpret_cast<BoolFn>(Export("FixYornAudSetting", "Zorvik::FixYornAudSetting entry not found!\n"));
  if (!fix) return 0;
  const int result = fix() ? 1 : 0;
  Log("[FixSetting] ret: %d\n", result);
  return result;
}

int YornAudioDeviceHelper::EnableBypass(bool on) {
  PyAutoUnlock unlock;
  int result = 0;
  if (auto bypass =
          reinterpret_cast<BypassFn>(Export("EnableYornAudBypass", "Zorvik::EnableYornAudBypass entry not found!\n"))) {
    result = bypass(on) ? 1 : 0;
    Log("[EnableBypass] %d, ret: %d\n", on ? 1 : 0, result);
  }
  if (!on) StopWatch();
  return result;
}

int YornAudioDeviceHelper::SwitchSpeaker(const wchar_t* uid) {
  PyAutoUnlock unlock;
  int result = 0;
  if (auto switch_speaker =
          reinterpret_cast<SwitchFn>(Export("SwitchYornAudSpk", "Zorvik::SwitchYornAudSpk entry not found!\n"))) {
    result = switch_speaker(uid) ? 1 : 0;
    LogWide(L"[SwitchSpeaker] dev: %ls, ret: %d\n", uid ? uid : L"", result);
  }
  StopWatch();
  const std::string wanted = uid ? convertWideCharStringToCppStdString(uid) : std::string();
  std::vector<uint32_t> devices;
  if (!m_audio->OutputDevices(&devices)) return result;
  for (uint32_t device : devices) {
    std::string name;
    if (!m_audio->DeviceUID(device, &name)) continue;
    Log("[test]: name : %s\n", name.c_str());
    if (name == wanted) {
      m_speakerDeviceId = device;
      m_audio->AddListener(vxm::AudioProperty::kAlive, device, &YornAudioDeviceHelper::DefaultInputDeviceLost, this);
      break;
    }
  }
  return result;
}

void YornAudioDeviceHelper::StopWatch() {
  if (m_speakerDeviceId) {
    m_audio->RemoveListener(vxm::AudioProperty::kAlive, m_speakerDeviceId, &YornAudioDeviceHelper::DefaultInputDeviceLost,
                            this);
  }
}

void YornAudioDeviceHelper::SetCallback(PyObject* callable) { PyCallback::SetCallback(callable); }

OSStatus YornAudioDeviceHelper::DefaultInputDeviceLost(AudioObjectID, UInt32, const AudioObjectPropertyAddress*,
                                                       void* client) {
  if (client) static_cast<YornAudioDeviceHelper*>(client)->OnHandleDefaultInputDeviceLost();
  return 0;
}

void YornAudioDeviceHelper::OnHandleDefaultInputDeviceLost() {
  CallBack("i", static_cast<int>(VXM_DefaultSpeakerLost));
}
