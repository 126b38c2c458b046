// Lets a test put a source of its own in front of the audio factories. Not
// part of the kernel's exports; nothing in the kernel installs one.
#ifndef ZORVIK_CAPTURE_AUDIO_SOURCE_OVERRIDE_H_
#define ZORVIK_CAPTURE_AUDIO_SOURCE_OVERRIDE_H_

#include "zorvik/capture/audio_capturer.h"

namespace zorvik {

// byId tells CreateAudioCapWithID from CreateAudioCap.
typedef IAudioCapturer* (*AudioSourceFactory)(void* context, EAudSource source, const wchar_t* nameOrId, bool byId);

// Null restores the built-in factories.
void SetAudioSourceOverride(AudioSourceFactory factory, void* context);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AUDIO_SOURCE_OVERRIDE_H_
