#include "modules/PyRecode/platform/media_source.h"

#include <cstring>
#include <limits>

#include "modules/PyRecode/recode_rules.h"

namespace pyrecode {

namespace {

constexpr int kIoBufferSize = 32 * 1024;
constexpr int kProtectionProbePackets = 8;

// Sum of the sizes of a stream's samples from the demuxer's index; 0 when
// the container keeps no index.
int64_t SampleBytes(AVStream* stream) {
  int64_t total = 0;
  int count = avformat_index_get_entries_count(stream);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry && entry->size > 0) total += entry->size;
  }
  return total;
}

int32_t StreamKbps(AVStream* stream, double seconds) {
  int64_t bytes = SampleBytes(stream);
  if (bytes > 0) return TrackKbps(bytes, seconds);
  return ClampToInt32(static_cast<double>(stream->codecpar->bit_rate) / 1000.0);
}

double Rate(AVRational r) {
  if (r.num <= 0 || r.den <= 0) return 0;
  return av_q2d(r);
}

}  // namespace

std::string FourCharText(const AVCodecParameters* par) {
  unsigned tag = par->codec_tag;
  if (tag == 0) {
    const AVCodecTag* const tables[] = {
        par->codec_type == AVMEDIA_TYPE_AUDIO ? avformat_get_mov_audio_tags()
                                              : avformat_get_mov_video_tags(),
        nullptr};
    tag = av_codec_get_tag(tables, par->codec_id);
  }
  char text[5] = {static_cast<char>(tag & 0xff), static_cast<char>((tag >> 8) & 0xff),
                  static_cast<char>((tag >> 16) & 0xff), static_cast<char>((tag >> 24) & 0xff),
                  0};
  std::string s(text);  // a zero byte ends the text, as "%c" printing would
  size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

MediaSource::~MediaSource() {
  avformat_close_input(&m_format);
  if (m_io) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
}

bool MediaSource::Open(const std::string& path, std::string* error) {
  int rc = avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  return Inspect(error);
}

int MediaSource::ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<MemoryReader*>(opaque);
  if (m->pos >= m->size) return AVERROR_EOF;
  size_t n = std::min(static_cast<size_t>(size), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

int64_t MediaSource::SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemoryReader*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(m->size);
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                 : whence == SEEK_END ? static_cast<int64_t>(m->size)
                                      : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)) return AVERROR(EINVAL);
  int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(m->size)) return AVERROR(EINVAL);
  m->pos = static_cast<size_t>(target);
  return target;
}

bool MediaSource::OpenMemory(const uint8_t* data, size_t size, std::string* error) {
  m_memory = {data, size, 0};
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return false;
  m_io = avio_alloc_context(buffer, kIoBufferSize, 0, &m_memory, &ReadMemory, nullptr,
                            &SeekMemory);
  if (!m_io) {
    av_free(buffer);
    return false;
  }
  m_format = avformat_alloc_context();
  if (!m_format) return false;
  m_format->pb = m_io;
  m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
  int rc = avformat_open_input(&m_format, nullptr, nullptr, nullptr);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  return Inspect(error);
}

bool MediaSource::Inspect(std::string* error) {
  int rc = avformat_find_stream_info(m_format, nullptr);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    const AVStream* s = m_format->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && m_video < 0 &&
        !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      m_video = static_cast<int>(i);
    if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && m_audio < 0) m_audio = static_cast<int>(i);
  }
  return true;
}

bool MediaSource::HasProtectedContent() {
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    if (av_stream_get_side_data(m_format->streams[i], AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr))
      return true;
  }
  // Without key-system boxes, encrypted samples carry their scheme with them:
  // look at the first few and go back to the start.
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  bool encrypted = false;
  for (int i = 0; i < kProtectionProbePackets && !encrypted; ++i) {
    if (av_read_frame(m_format, packet.get()) < 0) break;
    encrypted = av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr) != nullptr;
    av_packet_unref(packet.get());
  }
  av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BACKWARD);
  return encrypted;
}

uint64_t MediaSource::Duration100ns() const {
  if (m_format->duration <= 0 || m_format->duration == AV_NOPTS_VALUE) return 0;
  if (m_format->duration > std::numeric_limits<int64_t>::max() / 10) return 0;
  return static_cast<uint64_t>(m_format->duration) * 10;
}

void MediaSource::FillMediaInfo(MediaInfo* info) const {
  info->duration = Duration100ns();
  double seconds = static_cast<double>(info->duration) / 1e7;
  if (m_audio >= 0) {
    AVStream* s = m_format->streams[m_audio];
    info->audioBitRate = StreamKbps(s, seconds);
    info->audioSampleRate = s->codecpar->sample_rate;
    info->audioChannels = static_cast<uint32_t>(std::max(0, s->codecpar->ch_layout.nb_channels));
    snprintf(info->audioFormat, sizeof(info->audioFormat), "%s", FourCharText(s->codecpar).c_str());
  }
  if (m_video >= 0) {
    AVStream* s = m_format->streams[m_video];
    double fps = Rate(s->avg_frame_rate);
    if (fps == 0) fps = Rate(s->r_frame_rate);
    info->frameRate = ClampToInt32(fps);
    info->videoBitRate = StreamKbps(s, seconds);
    info->width = s->codecpar->width;
    info->height = s->codecpar->height;
    snprintf(info->videoFormat, sizeof(info->videoFormat), "%s", FourCharText(s->codecpar).c_str());
  }
}

}  // namespace pyrecode
