// The description of an audio stream as the players print and size it, and
// the per-packet record that travels with queue buffers.
#ifndef MODULES_AUDIO_PLAYBACK_STREAM_FORMAT_H_
#define MODULES_AUDIO_PLAYBACK_STREAM_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace audio_playback {

// Format flags of linear PCM.
constexpr uint32_t kFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kFormatFlagIsPacked = 1u << 3;

constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
constexpr uint32_t kFormatLinearPCM = FourCC("lpcm");

std::string FourCCText(uint32_t code);

struct StreamDescription;

// How many packets of a stream one buffer of |buffer_bytes| takes.
struct PacketSizing {
  uint32_t max_packet_size = 0;
  uint32_t packets_per_read = 0;  // 0: the stream cannot be read in such buffers
};
// Constant bit rate (bytes and frames per packet both set) sizes by the
// packet; otherwise by the file's upper bound, lowered to the buffer size.
PacketSizing SizePackets(const StreamDescription& format, uint32_t packet_size_upper_bound,
                         uint32_t buffer_bytes);

struct StreamDescription {
  double sample_rate = 0;
  uint32_t format_id = 0;
  uint32_t format_flags = 0;
  uint32_t bytes_per_packet = 0;
  uint32_t frames_per_packet = 0;
  uint32_t bytes_per_frame = 0;
  uint32_t channels_per_frame = 0;
  uint32_t bits_per_channel = 0;
};

// One packet inside a queue buffer.
struct PacketDescription {
  int64_t start_offset;
  uint32_t variable_frames_in_packet;
  uint32_t data_byte_size;
};
static_assert(sizeof(PacketDescription) == 16, "packet descriptions are 16 bytes");
static_assert(offsetof(PacketDescription, data_byte_size) == 12, "packet description layout");

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_STREAM_FORMAT_H_
