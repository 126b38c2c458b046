// The virtual loopback device: a null sink "YornAudioDevice" that the
// system can play to and whose monitor the capturer records. These helpers
// find it, tell whether the application already uses it, make it (and back)
// the default output, and run the bypass pump that plays its sound on the
// real output while it is captured. Output devices are sinks: a device id
// is the sink's index + 1 (0 is never a device), a unique id its name, its
// name text its description. The default output and the default system
// output are both the default sink.
#ifndef ZORVIK_CAPTURE_YORN_AUDIO_DEVICE_H_
#define ZORVIK_CAPTURE_YORN_AUDIO_DEVICE_H_

#include <string>

#include "zorvik/foundation/export.h"
#include "zorvik/foundation/ticket.h"

namespace zorvik {

constexpr char kYornAudioDevice[] = "YornAudioDevice";

bool GetDefaultAudioOutput(unsigned* id, std::string* uid);
bool GetDefaultSystemAudioOutput(unsigned* id, std::string* uid);
// The first device whose name text contains text.
bool GetAudioDeviceID(const char* text, unsigned* id);
// A real output device; true once the device list was read.
bool GetNonYornAudioDeviceID(unsigned* id);
bool ChangeAudioOutput(unsigned* id);
bool ChangeDefaultSysAudOutput(unsigned* id);
bool IsYornAudioDeviceUsingWrap(int* useMode);
// Moves the default outputs off the virtual device; whether it did.
bool FixWrongAudioSetting(std::string* outputUid, unsigned* outputId, std::string* systemUid, unsigned* systemId);
bool GetAudioDeviceUIDWithID(std::string* uid, unsigned id);
bool GetAudioDeviceIDWithUID(const std::string& uid, unsigned* id);
// The output mute; false on error.
bool GetAudioDeviceMute(unsigned id);
bool SetAudioDeviceMute(unsigned id, bool mute);
// A client cannot hide a sink: the exposure is recorded while the device
// exists.
bool SetYornAudioDeviceExpose(unsigned id, bool on);
bool IsYornAudioDeviceExposed();
// volume in percent, for the output and the input side.
bool SetYornAudioDeviceVolume(unsigned id, float volume, bool outputMute);
// Starts (or stops) the pump; the caller holds the bypass state's lock.
bool InitPumpResource(bool init);
int PumpYornAudAudioToSpk(void* context, CTicket* in, CTicket* out);

}  // namespace zorvik

ZORVIK_EXPORT bool IsYornAudioDeviceUsing(int* useMode);
ZORVIK_EXPORT bool FixYornAudSetting();
ZORVIK_EXPORT bool EnableYornAudBypass(bool on);
ZORVIK_EXPORT bool SwitchYornAudSpk(const wchar_t* uniqueId);
ZORVIK_EXPORT bool MuteYornAud(bool mute);
ZORVIK_EXPORT void SetAudDropTime(int ms);
ZORVIK_EXPORT bool HasRealSpkDev();

#endif  // ZORVIK_CAPTURE_YORN_AUDIO_DEVICE_H_
