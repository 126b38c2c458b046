// Turns a participant's speaker-record file set into an MP4 file with the
// speaker-record transcoder. Its own library (which would export it) is not
// built here, so the transcoder is linked in, with the libavformat MP4
// writer of testing/mp4_sink as its media component factory.
#ifndef EXAMPLES_LOOPBACK_MEETING_SPEAKER_MP4_H_
#define EXAMPLES_LOOPBACK_MEETING_SPEAKER_MP4_H_

#include <string>

namespace loopback_meeting {

bool MakeSpeakerMp4(const std::string& recording_folder, const std::string& mp4_path, int timeout_ms,
                    std::string* error);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_SPEAKER_MP4_H_
