#ifndef VXRTC_CLIENT_TESTS_OPUS_TEST_SUPPORT_H_
#define VXRTC_CLIENT_TESTS_OPUS_TEST_SUPPORT_H_

#include <cmath>
#include <cstdint>
#include <vector>

namespace vxrtc_client {
namespace testing {

// `frames` stereo sample frames of a sine at 48000 Hz, `amplitude` of full
// scale, starting at sample frame `offset`.
inline std::vector<int16_t> StereoTone(int frames, double hz, double amplitude,
                                       int offset = 0) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double phase = 2.0 * M_PI * hz * (offset + i) / 48000.0;
    const auto value = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase)));
    pcm[2 * i] = value;
    pcm[2 * i + 1] = value;
  }
  return pcm;
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_OPUS_TEST_SUPPORT_H_
