// The messages participants send each other through the session's
// user-message channel: laser-pen positions, handwriting strokes and
// whiteboard commands. Integers are big-endian, floats little-endian.
#ifndef MODULES_VXMSHELL_SHELL_USER_MESSAGE_H_
#define MODULES_VXMSHELL_SHELL_USER_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxm {

enum UserMessageKind : uint16_t {
  kLaserPenPosition = 1,
  kHandwriting = 2,
  kWhiteboardCommand = 3,
};

struct UserMessage {
  uint16_t kind = 0;
  float x = 0;
  float y = 0;
  uint16_t command = 0;
  uint16_t value_a = 0;
  uint16_t value_b = 0;
  uint32_t value_c = 0;
  std::vector<std::pair<float, float>> points;
};

// False for a message that is dropped: shorter than its kind needs, a
// version above 2, an unknown kind, or more points than the length holds.
bool DecodeUserMessage(const void* data, size_t length, UserMessage* message);

std::string EncodeLaserPenPosition(float x, float y);
std::string EncodeWhiteboardCommand(uint16_t command);
// The header of a stroke of |count| points, followed by room for them;
// SetHandwritingPoint fills point |index|.
std::string EncodeHandwritingHeader(uint16_t value_a, uint16_t value_b, uint32_t value_c, uint32_t count);
void SetHandwritingPoint(std::string* message, uint32_t index, float x, float y);

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_USER_MESSAGE_H_
