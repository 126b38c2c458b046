#include "modules/audio_playback/audio_file.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "modules/audio_playback/file_location.h"
#include "modules/audio_playback/log_line.h"

namespace audio_playback {
namespace {

constexpr int kMaxChannels = 32;
constexpr int kMaxSampleRate = 384000;
// The largest AAC frame: 6144 bits per channel.
constexpr uint32_t kAacBytesPerChannel = 768;
constexpr size_t kMemoryIoBlock = 4096;

struct MemorySource {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* source = static_cast<MemorySource*>(opaque);
  size_t left = source->bytes.size() - source->position;
  if (left == 0) return AVERROR_EOF;
  size_t n = std::min(left, static_cast<size_t>(size));
  std::memcpy(buf, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<MemorySource*>(opaque);
  int64_t size = static_cast<int64_t>(source->bytes.size());
  if (whence & AVSEEK_SIZE) return size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(source->position);
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset > size || offset < -size) return AVERROR(EINVAL);
  int64_t target = base + offset;
  if (target < 0 || target > size) return AVERROR(EINVAL);
  source->position = static_cast<size_t>(target);
  return target;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

uint32_t FormatIdOf(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_AAC:
      return FourCC("aac ");
    case AV_CODEC_ID_MP3:
      return FourCC(".mp3");
    case AV_CODEC_ID_MP2:
      return FourCC(".mp2");
    case AV_CODEC_ID_FLAC:
      return FourCC("flac");
    case AV_CODEC_ID_ALAC:
      return FourCC("alac");
    case AV_CODEC_ID_OPUS:
      return FourCC("opus");
    case AV_CODEC_ID_VORBIS:
      return FourCC("vorb");
    default:
      return FourCC("ffmp");
  }
}

bool IsPcm(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor && std::strncmp(descriptor->name, "pcm_", 4) == 0 &&
         av_get_bits_per_sample(id) > 0;
}

uint32_t PcmFlagsOf(AVCodecID id) {
  std::string name = avcodec_descriptor_get(id)->name;
  uint32_t flags = kFormatFlagIsPacked;
  if (name.compare(0, 5, "pcm_f") == 0) flags |= kFormatFlagIsFloat;
  if (name.compare(0, 5, "pcm_s") == 0) flags |= kFormatFlagIsSignedInteger;
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "be") == 0)
    flags |= kFormatFlagIsBigEndian;
  return flags;
}

}  // namespace

std::string FourCCText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xff);
    text.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  return text;
}

PacketSizing SizePackets(const StreamDescription& format, uint32_t packet_size_upper_bound,
                         uint32_t buffer_bytes) {
  PacketSizing sizing;
  if (format.bytes_per_packet != 0 && format.frames_per_packet != 0) {
    sizing.max_packet_size = format.bytes_per_packet;
  } else {
    sizing.max_packet_size = std::min(packet_size_upper_bound, buffer_bytes);
  }
  // A size of 0 would divide by zero; one above the buffer never fits.
  if (sizing.max_packet_size == 0 || sizing.max_packet_size > buffer_bytes) return sizing;
  sizing.packets_per_read = buffer_bytes / sizing.max_packet_size;
  return sizing;
}

// The demuxer and where its bytes come from; opened again to rescan.
struct AudioFile::Input {
  ~Input() { Close(); }

  bool Open(std::string* error) {
    Close();
    format = avformat_alloc_context();
    if (!format) {
      *error = "out of memory";
      return false;
    }
    std::string url;
    if (memory) {
      memory->position = 0;
      auto* block = static_cast<uint8_t*>(av_malloc(kMemoryIoBlock));
      io = block ? avio_alloc_context(block, kMemoryIoBlock, 0, memory.get(), ReadMemory, nullptr,
                                      SeekMemory)
                 : nullptr;
      if (!io) {
        av_free(block);
        *error = "out of memory";
        return false;
      }
      format->pb = io;
      format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
      // The explicit protocol keeps a ':' in a file name from naming one.
      url = "file:" + path;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
      format = nullptr;  // freed by the failed open
      *error = "cannot open: " + ErrorText(rc);
      return false;
    }
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
      *error = "cannot read stream information: " + ErrorText(rc);
      return false;
    }
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
      *error = "no audio stream";
      return false;
    }
    return true;
  }

  void Close() {
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    stream = -1;
  }

  std::string path;
  std::unique_ptr<MemorySource> memory;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  int stream = -1;
};

AudioFile::AudioFile() : input_(new Input) {}
AudioFile::~AudioFile() = default;

std::unique_ptr<AudioFile> AudioFile::OpenLocation(const std::string& location,
                                                   std::string* error) {
  std::unique_ptr<AudioFile> file(new AudioFile);
  if (!LocalPathOf(location, &file->input_->path)) {
    *error = "not a local file";
    return nullptr;
  }
  if (!file->Load(error)) return nullptr;
  return file;
}

std::unique_ptr<AudioFile> AudioFile::OpenMemory(const uint8_t* data, size_t size,
                                                 std::string* error) {
  std::unique_ptr<AudioFile> file(new AudioFile);
  file->input_->memory.reset(new MemorySource);
  file->input_->memory->bytes.assign(data, data + size);
  if (!file->Load(error)) return nullptr;
  return file;
}

const AVCodecParameters* AudioFile::codec_parameters() const {
  return input_->format->streams[input_->stream]->codecpar;
}

bool AudioFile::Load(std::string* error) {
  if (!input_->Open(error)) return false;
  const AVCodecParameters* par = codec_parameters();
  int channels = par->ch_layout.nb_channels;
  if (channels < 1 || channels > kMaxChannels) {
    *error = "unsupported channel count " + std::to_string(channels);
    return false;
  }
  if (par->sample_rate < 1 || par->sample_rate > kMaxSampleRate) {
    *error = "unsupported sample rate " + std::to_string(par->sample_rate);
    return false;
  }
  format_.sample_rate = par->sample_rate;
  format_.channels_per_frame = static_cast<uint32_t>(channels);
  if (IsPcm(par->codec_id)) {
    uint32_t bits = static_cast<uint32_t>(av_get_bits_per_sample(par->codec_id));
    format_.format_id = kFormatLinearPCM;
    format_.format_flags = PcmFlagsOf(par->codec_id);
    format_.bits_per_channel = bits;
    format_.bytes_per_frame = bits / 8 * format_.channels_per_frame;
    format_.bytes_per_packet = format_.bytes_per_frame;
    format_.frames_per_packet = 1;
    packet_bound_ = format_.bytes_per_packet;
  } else {
    format_.format_id = FormatIdOf(par->codec_id);
    format_.frames_per_packet = par->frame_size > 0 ? static_cast<uint32_t>(par->frame_size) : 0;
    if (par->codec_id == AV_CODEC_ID_AAC) {
      packet_bound_ = kAacBytesPerChannel * format_.channels_per_frame;
    } else {
      packet_bound_ = ScanLargestPacket();
      // The scan read to the end: start again (the old parameters go too).
      if (packet_bound_ && !input_->Open(error)) return false;
      par = codec_parameters();
    }
  }
  if (packet_bound_ == 0) {
    *error = "packet size reads as 0";
    return false;
  }
  if (par->extradata && par->extradata_size > 0)
    cookie_.assign(par->extradata, par->extradata + par->extradata_size);
  return true;
}

uint32_t AudioFile::ScanLargestPacket() {
  uint32_t largest = 0;
  AVStream* stream = input_->format->streams[input_->stream];
  int entries = avformat_index_get_entries_count(stream);
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry && entry->size > 0) largest = std::max(largest, static_cast<uint32_t>(entry->size));
  }
  if (largest) return largest;
  // No index: read the packets once; the caller opens the file again.
  std::vector<uint8_t> packet;
  while (NextDemuxedPacket(&packet))
    largest = std::max(largest, static_cast<uint32_t>(packet.size()));
  at_end_ = false;
  return largest;
}

bool AudioFile::NextDemuxedPacket(std::vector<uint8_t>* data) {
  if (at_end_) return false;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  bool got = false;
  while (av_read_frame(input_->format, packet) >= 0) {
    if (packet->stream_index == input_->stream) {
      data->assign(packet->data, packet->data + packet->size);
      got = true;
      av_packet_unref(packet);
      break;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (!got) at_end_ = true;
  return got;
}

bool AudioFile::ReadPackets(int64_t start_packet, uint32_t budget, uint32_t max_packets,
                            uint8_t* out, PacketDescription* descriptions, uint32_t* bytes_read,
                            uint32_t* packets_read) {
  *bytes_read = 0;
  *packets_read = 0;
  if (start_packet != next_packet_) return false;
  uint32_t bytes = 0;
  uint32_t packets = 0;
  if (format_.format_id == kFormatLinearPCM) {
    const uint32_t frame = format_.bytes_per_packet;
    std::vector<uint8_t> chunk;
    while (packets < max_packets) {
      size_t avail = pending_.size() - pending_offset_;
      if (avail < frame) {
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<ptrdiff_t>(pending_offset_));
        pending_offset_ = 0;
        if (!NextDemuxedPacket(&chunk)) break;
        pending_.insert(pending_.end(), chunk.begin(), chunk.end());
        continue;
      }
      uint32_t n =
          std::min<uint64_t>({avail / frame, max_packets - packets, (budget - bytes) / frame});
      if (n == 0) break;
      std::memcpy(out + bytes, pending_.data() + pending_offset_, size_t(n) * frame);
      for (uint32_t i = 0; i < n; ++i) {
        descriptions[packets + i] = {int64_t(bytes) + int64_t(i) * frame, 0, frame};
      }
      pending_offset_ += size_t(n) * frame;
      bytes += n * frame;
      packets += n;
    }
  } else {
    while (packets < max_packets) {
      if (!pending_is_packet_) {
        if (!NextDemuxedPacket(&pending_)) break;
        pending_is_packet_ = true;
      }
      uint32_t size = static_cast<uint32_t>(pending_.size());
      if (size > budget - bytes) {
        if (packets > 0) break;
        // Larger than a whole buffer: it can never be read, so skip it.
        LogLine("[AudioFile] skipped a packet of %u bytes, larger than the buffer\n", size);
        pending_is_packet_ = false;
        continue;
      }
      if (size > 0) {
        std::memcpy(out + bytes, pending_.data(), size);
        descriptions[packets] = {int64_t(bytes), 0, size};
        bytes += size;
        ++packets;
      }
      pending_is_packet_ = false;
    }
  }
  next_packet_ += packets;
  *bytes_read = bytes;
  *packets_read = packets;
  return true;
}

}  // namespace audio_playback
