// Pairs received pictures with the pictures that were sent: every received
// picture whose frame number reads is written out together with the test
// pattern of that number, painted at the camera's size and scaled as the
// sender's encoder scaled it.
#ifndef EXAMPLES_LOOPBACK_MEETING_REFERENCE_H_
#define EXAMPLES_LOOPBACK_MEETING_REFERENCE_H_

#include <string>

namespace loopback_meeting {

struct ReferenceResult {
  int frames = 0;
  int paired = 0;
};

bool MakeReference(const std::string& received, int camera_width, int camera_height,
                   const std::string& out_received, const std::string& out_sent, ReferenceResult* result,
                   std::string* error);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_REFERENCE_H_
