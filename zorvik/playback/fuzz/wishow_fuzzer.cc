// Arbitrary bytes into the decoder and renderer's feeds: as an access unit
// into a decoder-mode player, as an ADTS frame and as PCM into a player
// with no sound server to reach.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/playback/avf_player.h"

namespace {

zorvik::AVFPlayer* g_decoder = nullptr;
zorvik::AVFPlayer* g_audio = nullptr;

void Discard(void*, unsigned, void*, unsigned, unsigned char*, long long) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PULSE_SERVER", "unix:/nonexistent/zorvik-fuzz", 1);
  g_decoder = zorvik::AVFPlayer::Create(0, zorvik::kVideoFormatDecoderMode, nullptr, &Discard, nullptr, false, false);
  g_audio = zorvik::AVFPlayer::Create(0, zorvik::kVideoFormatNone, nullptr, nullptr, nullptr, false, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  static long long pts = 0;
  g_decoder->FeedVideoData(copy.data(), static_cast<unsigned>(copy.size()), pts += 416666);
  g_audio->FeedAudioData(copy.data(), static_cast<unsigned>(copy.size()), pts);
  g_audio->FeedAudioData(0, copy.data(), static_cast<unsigned>(copy.size()), pts);
  return 0;
}
