#include "zorvik/capture/audio_devices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zorvik/capture/platform/pulse_devices.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/log_format.h"

namespace zorvik {
namespace {

struct Blacklisted {
  const wchar_t* part;
  const char* line;
};

// Tested in this order; the first hit names the log line.
const Blacklisted kBlacklist[] = {
    {L"YornAudioDevice", "YornAudioDevice --> This is a blacked device, don't use this!\n"},
    {L"ZoomAudioDevice", "ZoomAudioDevice --> This is a blacked device, don't use this!\n"},
    {L"Soundflower", "Soundflower --> This is a blacked device, don't use this!\n"},
    {L"Background", "Background --> This is a blacked device, don't use this!\n"},
    {L"DeviceName", "DeviceName --> This is a blacked device, don't use this!\n"},
};

std::unique_ptr<PulseDevices> OpenServer(const char* caller) {
  std::string error;
  std::unique_ptr<PulseDevices> server = PulseDevices::Open(&error);
  if (!server) dprintf("%s(): no sound server (%s)\n", caller, error.c_str());
  return server;
}

// Appends text and its NUL and closes the list after it; false when that
// does not fit into the list's buffer.
bool Fits(size_t used, const std::wstring& text) { return used + text.size() + 2 <= kDeviceListChars; }

void Append(wchar_t* list, size_t* used, const std::wstring& text) {
  wmemcpy(list + *used, text.c_str(), text.size());
  *used += text.size();
  list[(*used)++] = L'\0';
  list[*used] = L'\0';
}

wchar_t* NewList() {
  auto* list = static_cast<wchar_t*>(malloc(kDeviceListChars * sizeof(wchar_t)));
  if (list) list[0] = list[1] = L'\0';
  return list;
}

// A failed listing hands back no buffers.
void DropLists(wchar_t** names, wchar_t** ids) {
  free(*names);
  free(*ids);
  *names = *ids = nullptr;
}

// The device a unique ID names, sources before sinks; logs "<caller>():
// Cannot find deviceID of <id>" when there is none.
bool FindDevice(const char* caller, const wchar_t* uniqueId, std::unique_ptr<PulseDevices>* server,
                PulseDevice* device) {
  if (!uniqueId) {
    dprintf("%s(): Cannot find deviceID of (null)\n", caller);
    return false;
  }
  *server = OpenServer(caller);
  if (!*server) return false;
  if (!(*server)->Find(Utf8FromWide(uniqueId), device)) {
    dprintf("%s(): Cannot find deviceID of %s\n", caller, Utf8FromWide(uniqueId).c_str());
    return false;
  }
  return true;
}

}  // namespace

std::wstring WideFromUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    int follow = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    uint32_t code = follow == 0 ? lead : follow == 1 ? lead & 0x1f : follow == 2 ? lead & 0x0f : lead & 0x07;
    bool valid = follow >= 0 && i + follow < size;
    for (int k = 1; valid && k <= follow; ++k) {
      valid = (bytes[i + k] & 0xc0) == 0x80;
      code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (valid && (code < kMinimum[follow] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))) valid = false;
    out.push_back(valid ? static_cast<wchar_t>(code) : L'\xfffd');
    i += valid ? follow + 1 : 1;
  }
  return out;
}

std::string Utf8FromWide(const wchar_t* text) {
  const size_t length = wcslen(text);
  std::string out(length * 4 + 1, '\0');
  out.resize(WideToUtf8(text, &out[0], out.size()));
  return out;
}

bool ListAudioCaptureDevices(PulseDevices& server, std::vector<AudioCaptureDevice>* out, std::wstring* defaultId) {
  out->clear();
  std::vector<PulseDevice> sources;
  std::vector<PulseDevice> sinks;
  if (!server.Sources(&sources) || !server.Sinks(&sinks)) return false;
  const std::string defaultSource = defaultId ? server.DefaultSource() : std::string();
  for (const PulseDevice& source : sources) {
    AudioCaptureDevice device;
    device.name = WideFromUtf8(source.description);
    if (!source.monitorOf.empty()) {
      if (source.monitorOf != kVirtualDeviceSink) continue;
      for (const PulseDevice& sink : sinks)
        if (sink.name == source.monitorOf) device.name = WideFromUtf8(sink.description);
    }
    device.uniqueId = WideFromUtf8(source.name);
    device.id = source.index + 1;
    if (defaultId && source.name == defaultSource) *defaultId = device.uniqueId;
    out->push_back(std::move(device));
  }
  return true;
}

}  // namespace zorvik

using zorvik::dprintf;

bool EnumAudioDevices(wchar_t** ppMicNames, wchar_t** ppMicId, unsigned* pnMicCount, wchar_t** ppDefaultLoopbackName,
                      wchar_t** ppDefaultLoopbackId) {
  dprintf("\n");
  dprintf(
      "[EnumAudioDevices] >> (ppMicNames = 0x%p, ppMicId = 0x%p, pnMicCount = 0x%p, ppDefaultLoopbackName = 0x%p, "
      "ppDefaultLoopbackId = 0x%p)\n",
      static_cast<void*>(ppMicNames), static_cast<void*>(ppMicId), static_cast<void*>(pnMicCount),
      static_cast<void*>(ppDefaultLoopbackName), static_cast<void*>(ppDefaultLoopbackId));
  if (ppDefaultLoopbackName && ppDefaultLoopbackId) *ppDefaultLoopbackName = *ppDefaultLoopbackId = nullptr;
  if (!ppMicNames || !ppMicId || !pnMicCount) return false;
  *ppMicNames = zorvik::NewList();
  *ppMicId = zorvik::NewList();
  *pnMicCount = 0;
  if (!*ppMicNames || !*ppMicId) {
    dprintf("EnumAudioDevices: Error! out of memory!\n");
    zorvik::DropLists(ppMicNames, ppMicId);
    return false;
  }
  std::unique_ptr<zorvik::PulseDevices> server = zorvik::OpenServer("EnumAudioDevices");
  std::vector<zorvik::AudioCaptureDevice> devices;
  if (!server || !zorvik::ListAudioCaptureDevices(*server, &devices, nullptr)) {
    if (server) dprintf("EnumAudioDevices(): the sound server did not list its devices\n");
    zorvik::DropLists(ppMicNames, ppMicId);
    return false;
  }

  size_t namesUsed = 0;
  size_t idsUsed = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    const zorvik::AudioCaptureDevice& device = devices[i];
    if (!zorvik::Fits(namesUsed, device.name) || !zorvik::Fits(idsUsed, device.uniqueId)) {
      dprintf("EnumAudioDevices: Error! string buffer is not enough!\n");
      continue;
    }
    const zorvik::Blacklisted* hit = nullptr;
    for (const zorvik::Blacklisted& entry : zorvik::kBlacklist) {
      if (device.name.find(entry.part) != std::wstring::npos) {
        hit = &entry;
        break;
      }
    }
    if (hit) {
      dprintf("%s", hit->line);
      continue;
    }
    zorvik::Append(*ppMicNames, &namesUsed, device.name);
    zorvik::Append(*ppMicId, &idsUsed, device.uniqueId);
    dprintf("EnumAudioDevices(%d): %s, id=%s\n", static_cast<int>(i), zorvik::Utf8FromWide(device.name.c_str()).c_str(),
            zorvik::Utf8FromWide(device.uniqueId.c_str()).c_str());
    ++*pnMicCount;
  }
  return true;
}

void FreeAudioDevicesName(wchar_t* names, wchar_t* ids, wchar_t* loopbackName, wchar_t* loopbackId) {
  free(names);
  free(ids);
  free(loopbackName);
  free(loopbackId);
}

bool GetDeviceID(wchar_t* uniqueId, unsigned* device, unsigned* scope) {
  if (!uniqueId || !device || !scope) return false;
  std::string error;
  std::unique_ptr<zorvik::PulseDevices> server = zorvik::PulseDevices::Open(&error);
  zorvik::PulseDevice found;
  if (!server || !server->Find(zorvik::Utf8FromWide(uniqueId), &found)) return false;
  *device = found.index + 1;
  *scope = found.input ? zorvik::kDeviceScopeInput : zorvik::kDeviceScopeOutput;
  return true;
}

bool SetDeviceVolume(wchar_t* uniqueId, int volume) {
  std::unique_ptr<zorvik::PulseDevices> server;
  zorvik::PulseDevice device;
  if (!zorvik::FindDevice("SetDeviceVolume", uniqueId, &server, &device)) return false;
  // The scalar of a device volume runs from 0.0 to 1.0.
  const float scalar = std::min(1.0f, std::max(0.0f, static_cast<float>(volume * 0.01)));
  const bool volumeSet = server->SetVolume(
      device, static_cast<uint32_t>(std::lround(static_cast<double>(scalar) * zorvik::PulseDevices::kNormVolume)));
  if (!volumeSet) dprintf("SetDeviceVolume(): Set volume error\n");
  const bool muteSet = server->SetMute(device, scalar < 0.001f);
  return volumeSet && muteSet;
}

bool GetDeviceVolume(wchar_t* uniqueId, int* volume) {
  std::unique_ptr<zorvik::PulseDevices> server;
  zorvik::PulseDevice device;
  if (!zorvik::FindDevice("GetDeviceVolume", uniqueId, &server, &device)) return false;
  const float scalar = static_cast<float>(device.volume) / static_cast<float>(zorvik::PulseDevices::kNormVolume);
  if (volume) *volume = static_cast<int>(scalar * 100.0 + 0.5);
  return true;
}

bool SetDeviceMute(wchar_t* uniqueId, bool mute) {
  std::unique_ptr<zorvik::PulseDevices> server;
  zorvik::PulseDevice device;
  if (!zorvik::FindDevice("SetDeviceMute", uniqueId, &server, &device)) return false;
  return server->SetMute(device, mute);
}

bool GetDeviceMute(wchar_t* uniqueId, bool* mute) {
  std::unique_ptr<zorvik::PulseDevices> server;
  zorvik::PulseDevice device;
  if (!zorvik::FindDevice("GetDeviceMute", uniqueId, &server, &device)) return false;
  if (mute) *mute = device.mute;
  return true;
}
