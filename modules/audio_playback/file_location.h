// Turns the text a caller gives for a sound (a local path or a "file:" URL)
// into a local path; every other scheme is refused.
#ifndef MODULES_AUDIO_PLAYBACK_FILE_LOCATION_H_
#define MODULES_AUDIO_PLAYBACK_FILE_LOCATION_H_

#include <string>

namespace audio_playback {

// False for an empty text, another URL scheme or a bad percent escape.
bool LocalPathOf(const std::string& location, std::string* path);

// A "file:" URL of a local path, percent-encoded like a URL query (so a
// space becomes "%20"); a text that is already a "file:" URL is kept.
std::string FileUrlOf(const std::string& location);

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_FILE_LOCATION_H_
