// Arbitrary bytes as an audio file in memory: open it, size its packets the
// way the players do, read every packet and decode it. Nothing may crash,
// divide by zero or read outside a buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "modules/audio_playback/audio_file.h"
#include "modules/audio_playback/pcm_decoder.h"

namespace {

constexpr uint32_t kBufferBytes = 65536;
// Enough reads to cover any input the fuzzer makes, bounded for speed.
constexpr int kMaxReads = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  std::string error;
  auto file = audio_playback::AudioFile::OpenMemory(data, size, &error);
  if (!file) return 0;
  audio_playback::PacketSizing sizing =
      audio_playback::SizePackets(file->format(), file->packet_size_upper_bound(), kBufferBytes);
  if (sizing.packets_per_read == 0) return 0;
  auto decoder =
      audio_playback::PcmDecoder::Create(file->codec_parameters(), file->magic_cookie(), &error);
  std::vector<uint8_t> buffer(kBufferBytes);
  std::vector<audio_playback::PacketDescription> packets(sizing.packets_per_read);
  std::vector<uint8_t> pcm;
  int64_t next = 0;
  for (int i = 0; i < kMaxReads; ++i) {
    uint32_t bytes = 0;
    uint32_t count = 0;
    if (!file->ReadPackets(next, sizing.packets_per_read * sizing.max_packet_size,
                           sizing.packets_per_read, buffer.data(), packets.data(), &bytes,
                           &count) ||
        count == 0) {
      break;
    }
    next += count;
    if (decoder) decoder->DecodePackets(buffer.data(), bytes, packets.data(), count, &pcm);
    pcm.clear();
  }
  return 0;
}
