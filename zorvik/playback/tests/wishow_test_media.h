// Streams for the decoder and renderer's in-process tests, made by ffmpeg
// (libx264, no B frames unless asked) and cut into access units; ADTS headers by hand.
#ifndef ZORVIK_PLAYBACK_TESTS_WISHOW_TEST_MEDIA_H_
#define ZORVIK_PLAYBACK_TESTS_WISHOW_TEST_MEDIA_H_

#include <cstdint>
#include <vector>

#include "zorvik/playback/tests/wishow_files.h"

namespace zorvik {
namespace testing {

constexpr int64_t kFramePeriod = 10000000 / 24;

// frames pictures of testsrc2 at 24 fps, an IDR picture every 24, with up
// to bFrames B pictures in a row; empty when ffmpeg is missing or fails.
std::vector<AccessUnit> MakeH264(int width, int height, int frames, int bFrames = 0);
// A 7-byte ADTS header with the given second to fourth bytes and frame
// length field, followed by payload zero bytes.
std::vector<uint8_t> MakeAdts(uint8_t b1, uint8_t b2, uint8_t b3, unsigned lengthField, size_t payload);
// Points this process at a sound server address where nothing listens.
void UseNoSoundServer();

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_WISHOW_TEST_MEDIA_H_
