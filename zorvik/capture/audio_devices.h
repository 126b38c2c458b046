// The kernel's directory of capture devices and its device controls, for
// shells that hold no capturer. Lists are wide strings in 4096-character
// buffers from malloc (the caller may free them itself): entries each end
// in a NUL and the list ends in one more. A device's unique ID is its sound
// server name; its numeric ID is the server's index + 1.
#ifndef ZORVIK_CAPTURE_AUDIO_DEVICES_H_
#define ZORVIK_CAPTURE_AUDIO_DEVICES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "zorvik/foundation/export.h"

namespace zorvik {

class PulseDevices;

constexpr size_t kDeviceListChars = 4096;
// The scopes GetDeviceID reports: the device was found among the inputs
// ('inpt') or the outputs ('outp').
constexpr unsigned kDeviceScopeInput = 0x696e7074;
constexpr unsigned kDeviceScopeOutput = 0x6f757470;
// The sink of the virtual loopback device; its monitor is a capture device.
constexpr char kVirtualDeviceSink[] = "YornAudioDevice";

struct AudioCaptureDevice {
  std::wstring name;  // the description
  std::wstring uniqueId;
  uint32_t id = 0;
};

// The server's non-monitor sources and the virtual device's input, in the
// server's order; defaultId gets the default source's unique ID when it is
// one of them. False when the server did not answer.
bool ListAudioCaptureDevices(PulseDevices& server, std::vector<AudioCaptureDevice>* out, std::wstring* defaultId);

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);

}  // namespace zorvik

ZORVIK_EXPORT bool EnumAudioDevices(wchar_t** ppMicNames, wchar_t** ppMicId, unsigned* pnMicCount,
                                    wchar_t** ppDefaultLoopbackName, wchar_t** ppDefaultLoopbackId);
ZORVIK_EXPORT bool SetDeviceVolume(wchar_t* uniqueId, int volume);
ZORVIK_EXPORT bool GetDeviceVolume(wchar_t* uniqueId, int* volume);
ZORVIK_EXPORT bool SetDeviceMute(wchar_t* uniqueId, bool mute);
ZORVIK_EXPORT bool GetDeviceMute(wchar_t* uniqueId, bool* mute);
// Exported under their type-encoded names only.
__attribute__((visibility("default"))) void FreeAudioDevicesName(wchar_t* names, wchar_t* ids,
                                                                 wchar_t* loopbackName, wchar_t* loopbackId);
__attribute__((visibility("default"))) bool GetDeviceID(wchar_t* uniqueId, unsigned* device, unsigned* scope);

#endif  // ZORVIK_CAPTURE_AUDIO_DEVICES_H_
