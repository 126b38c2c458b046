// An audio file opened for reading packets: the first audio stream of a
// local file (or of bytes in memory), its stream description, magic cookie
// and packet size bound. Linear PCM reads one frame per packet; other
// formats read the demuxer's packets.
#ifndef MODULES_AUDIO_PLAYBACK_AUDIO_FILE_H_
#define MODULES_AUDIO_PLAYBACK_AUDIO_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/audio_playback/stream_format.h"

struct AVCodecParameters;

namespace audio_playback {

class AudioFile {
 public:
  // Opens a local path or "file:" URL; null with |error| set on failure.
  static std::unique_ptr<AudioFile> OpenLocation(const std::string& location, std::string* error);
  // Opens bytes in memory (copied).
  static std::unique_ptr<AudioFile> OpenMemory(const uint8_t* data, size_t size,
                                               std::string* error);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  const StreamDescription& format() const { return format_; }
  // The largest packet the file holds or its format allows; never 0 for an
  // opened file.
  uint32_t packet_size_upper_bound() const { return packet_bound_; }
  const std::vector<uint8_t>& magic_cookie() const { return cookie_; }
  const AVCodecParameters* codec_parameters() const;

  // Reads whole packets, in order, from |start_packet| (the count read so
  // far) into |out|: at most |max_packets| and |budget| bytes. A packet that
  // no longer fits waits for the next call. Returns false on a read error
  // or a start that is not where the previous read ended.
  bool ReadPackets(int64_t start_packet, uint32_t budget, uint32_t max_packets, uint8_t* out,
                   PacketDescription* descriptions, uint32_t* bytes_read, uint32_t* packets_read);

 private:
  struct Input;
  AudioFile();
  bool Load(std::string* error);
  bool NextDemuxedPacket(std::vector<uint8_t>* data);
  uint32_t ScanLargestPacket();

  std::unique_ptr<Input> input_;
  StreamDescription format_;
  uint32_t packet_bound_ = 0;
  std::vector<uint8_t> cookie_;
  int64_t next_packet_ = 0;
  // Bytes demuxed but not yet handed out (a PCM chunk's rest, or a whole
  // packet that did not fit).
  std::vector<uint8_t> pending_;
  size_t pending_offset_ = 0;
  bool pending_is_packet_ = false;
  bool at_end_ = false;
};

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_AUDIO_FILE_H_
