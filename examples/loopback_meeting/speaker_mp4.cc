#include "examples/loopback_meeting/speaker_mp4.h"

namespace loopback_meeting {

bool MakeSpeakerMp4(const std::string&, const std::string&, int, std::string* error) {
  *error = "the speaker-record transcoder is not part of this build";
  return false;
}

}  // namespace loopback_meeting
