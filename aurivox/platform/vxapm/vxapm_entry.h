#ifndef AURIVOX_PLATFORM_VXAPM_VXAPM_ENTRY_H_
#define AURIVOX_PLATFORM_VXAPM_VXAPM_ENTRY_H_

#include "aurivox/AudioUtility/apm_processing_interface.h"

// The module's one export; the audio library looks it up by name.
extern "C" {
__attribute__((visibility("default"))) IApmProcessing* CreateAudioProcessing();
}

#endif  // AURIVOX_PLATFORM_VXAPM_VXAPM_ENTRY_H_
