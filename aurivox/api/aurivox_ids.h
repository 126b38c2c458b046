#ifndef AURIVOX_API_AURIVOX_IDS_H_
#define AURIVOX_API_AURIVOX_IDS_H_

// Presets, parameter ids, status codes and entry points of the audio
// processing library.

class IAudioAutoVolumeAdjuster;

enum AudioDSPPreset : int {
  VX_DSP_PRESET_WEBINARS = 0,
  VX_DSP_PRESET_MEETINGS = 1,
  // Any value other than 0, 1 and 3 selects this preset.
  VX_DSP_PRESET_MEETINGS_AEC_ONLY = 2,
  VX_DSP_PRESET_MEETINGS_WO_ANALOG_CONTROL = 3,
};

// The comment names what the value pointer points to.
enum AutoVolumeParamId : int {
  AUTO_VOLUME_NS_FLAG = 0,                    // byte
  AUTO_VOLUME_UI_VOLUME = 1,                  // float
  AUTO_VOLUME_DEVICE_NAME = 2,                // wchar_t string
  AUTO_VOLUME_DSP_PRESET = 3,                 // int AudioDSPPreset
  AUTO_VOLUME_CAPTURE_DEVICE_ID = 4,          // UTF-8 string
  AUTO_VOLUME_DSP_PRESET_QUIET = 5,           // int AudioDSPPreset
  AUTO_VOLUME_DELAY_ESTIMATION = 6,           // byte
  AUTO_VOLUME_AEC = 7,                        // byte
  AUTO_VOLUME_AGC = 8,                        // byte
  AUTO_VOLUME_ANALOG_CONTROL = 9,             // byte
  AUTO_VOLUME_NOISE_SUPPRESSION = 10,         // byte
  AUTO_VOLUME_DECREASE_LOOPBACK_VOLUME = 11,  // byte
  AUTO_VOLUME_MIX_RENDER = 12,                // byte
  AUTO_VOLUME_RESET_ECHO_CANCEL = 13,         // none; 14 and 15 do the same
  AUTO_VOLUME_ECHO_STATISTICS = 16,           // int64, get only
  AUTO_VOLUME_HEADPHONE_DETECTION = 18,       // byte
  AUTO_VOLUME_INLINE_DELAY_ESTIMATION = 19,   // byte
  AUTO_VOLUME_FORCED_DELAY = 20,              // int16 ms
  AUTO_VOLUME_EQ_EXT = 21,                    // byte
  AUTO_VOLUME_NAME = 22,                      // C string
  AUTO_VOLUME_WEBINAR_AGC = 23,               // byte
  AUTO_VOLUME_ZORVIK_LOG = 24,                // the callback itself
  AUTO_VOLUME_DETECT_NEW_COMER = 25,          // byte
  AUTO_VOLUME_WEBINAR_QA_MODE = 26,           // byte
  AUTO_VOLUME_DECLICK = 27,                   // byte
};

constexpr int kAurivoxOk = 0;
constexpr int kAurivoxInvalidArg = static_cast<int>(0x80070057);
constexpr int kAurivoxNullPointer = static_cast<int>(0x80004003);
constexpr int kAurivoxNotReady = static_cast<int>(0x80000008);

// The library's exports, as callers resolve them with dlsym.
using GetAurivoxInstanceFunction = IAudioAutoVolumeAdjuster* (*)();
using DeleteAurivoxInstanceFunction = void (*)(IAudioAutoVolumeAdjuster*);
using ZorvikLogFunction = void (*)(const char* text, unsigned length);

#endif  // AURIVOX_API_AURIVOX_IDS_H_
