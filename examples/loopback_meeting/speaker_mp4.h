// Turns a participant's speaker-record file set into an MP4 file with the
// engine's speaker-record transcoder.
#ifndef EXAMPLES_LOOPBACK_MEETING_SPEAKER_MP4_H_
#define EXAMPLES_LOOPBACK_MEETING_SPEAKER_MP4_H_

#include <string>

namespace loopback_meeting {

bool MakeSpeakerMp4(const std::string& recording_folder, const std::string& mp4_path, int timeout_ms,
                    std::string* error);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_SPEAKER_MP4_H_
