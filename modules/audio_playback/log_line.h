// Formatted lines to the system log, the way the players report.
#ifndef MODULES_AUDIO_PLAYBACK_LOG_LINE_H_
#define MODULES_AUDIO_PLAYBACK_LOG_LINE_H_

namespace audio_playback {

// One line; a trailing newline of the format is dropped, the log adds its own.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_LOG_LINE_H_
