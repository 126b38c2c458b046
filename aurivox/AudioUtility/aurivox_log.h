#ifndef AURIVOX_AUDIOUTILITY_AURIVOX_LOG_H_
#define AURIVOX_AUDIOUTILITY_AURIVOX_LOG_H_

#include "vx_utility/logging.h"

// The optional log callback of the library (text, length). Set and cleared
// only through the instance's log parameter; while it is set no line reaches
// the utility logger.
extern "C" {
extern __attribute__((visibility("default"))) void (*gp_zorvik_log)(const char* text, unsigned length);
}

namespace aurivox {

// One instance log line: to gp_zorvik_log when it is set ("[Aurivox] file: "
// and the text, cut to 255 characters), else to the utility logger as one
// line with the given file, the function field "file: " and the line number.
void LogZorvik(const char* file, int line, vx_utility::LoggingSeverity severity,
               const char* format, ...) __attribute__((format(printf, 4, 5)));

// The same with a function label of the caller's own in place of "file: ".
void LogZorvikIn(const char* file, const char* function, int line,
                 vx_utility::LoggingSeverity severity, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace aurivox

// Lines of the audio-processing instance and its sub-objects; the first
// field of the text is the instance name in square brackets.
#define AURIVOX_LOG(sev, ...)                                              \
  ::aurivox::LogZorvik("../AudioUtility/AudioAutoVolumeAdjuster", __LINE__, \
                       ::vx_utility::sev, __VA_ARGS__)

// Lines of the voice-activity detector, labelled with the calling function.
#define PSNVAD_LOG(function, ...)                                                     \
  ::aurivox::LogZorvikIn("../AudioUtility/PsnVAD", function, __LINE__, ::vx_utility::LS_INFO, \
                         __VA_ARGS__)

#endif  // AURIVOX_AUDIOUTILITY_AURIVOX_LOG_H_
