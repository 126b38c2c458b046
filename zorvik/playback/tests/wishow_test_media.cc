#include "zorvik/playback/tests/wishow_test_media.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace zorvik {
namespace testing {

std::vector<AccessUnit> MakeH264(int width, int height, int frames, int bFrames) {
  const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                              std::to_string(height) + ":rate=24 -frames:v " + std::to_string(frames) +
                              " -c:v libx264 -bf " + std::to_string(bFrames) +
                              " -g 24 -pix_fmt yuv420p -f h264 -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<uint8_t> stream;
  uint8_t chunk[65536];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) stream.insert(stream.end(), chunk, chunk + n);
  if (pclose(pipe) != 0) return {};
  return SplitAccessUnits(stream);
}

std::vector<uint8_t> MakeAdts(uint8_t b1, uint8_t b2, uint8_t b3, unsigned lengthField, size_t payload) {
  std::vector<uint8_t> frame(7 + payload, 0);
  frame[0] = 0xFF;
  frame[1] = b1;
  frame[2] = b2;
  frame[3] = static_cast<uint8_t>((b3 & 0xFC) | ((lengthField >> 11) & 0x03));
  frame[4] = static_cast<uint8_t>((lengthField >> 3) & 0xFF);
  frame[5] = static_cast<uint8_t>(((lengthField & 0x07) << 5) | 0x1F);
  frame[6] = 0xFC;
  return frame;
}

void UseNoSoundServer() { setenv("PULSE_SERVER", "unix:/nonexistent/zorvik-wishow-test", 1); }

}  // namespace testing
}  // namespace zorvik
