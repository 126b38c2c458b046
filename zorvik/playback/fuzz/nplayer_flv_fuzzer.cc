// The network player's FLV side on arbitrary bytes: tag fields, AVC to
// Annex-B, ADTS headers, the connection thread's tag scan over chunk
// splits, and the SPS change check; then the input as FLV tags through the
// player's own readers: each tag as an RTMP read (HandleRtmpTag) and each
// video tag's body through the HTTP FLV reader, some of them while it waits
// for a key frame (the sequence header put before it).
#include <cstdint>
#include <vector>

#include "zorvik/playback/flv_tags.h"
#include "zorvik/playback/fuzz/n_player_probe.h"
#include "zorvik/playback/fuzz/quiet_player.h"
#include "zorvik/playback/n_player_url_info.h"

namespace {

// The input as an FLV body: a previous-tag size, then a tag (11-byte header,
// its data), and so on; the last tag may be cut short.
void Readers(const uint8_t* data, uint32_t length) {
  zorvik::CnPlayer* player = zorvik_fuzz::QuietPlayer();
  uint32_t at = 0;
  bool afterHeader = false;
  while (at + 4 + 11 <= length) {
    const uint8_t* tag = data + at + 4;
    const uint32_t left = length - at - 4;
    const uint32_t dataSize = (tag[1] << 16) | (tag[2] << 8) | tag[3];
    const uint32_t whole = 11 + dataSize + 4 < left ? 11 + dataSize + 4 : left;
    zorvik::CnPlayerProbe::HandleRtmpTag(player, tag, whole);
    if (tag[0] == zorvik::kFlvTagVideo) {
      const uint32_t body = dataSize < left - 11 ? dataSize : left - 11;
      const uint32_t time = (tag[4] << 16) | (tag[5] << 8) | tag[6] | (tag[7] << 24);
      // The picture after a sequence header is taken as the end of a wait,
      // so the header is put before it; so is one whose stream id has its
      // low bit set (always 0 in a real file).
      zorvik::CnPlayerProbe::ReadFlvVideo(player, tag + 11, body, time, afterHeader || (tag[8] & 1) != 0);
      afterHeader = body >= 2 && tag[12] == 0;
    }
    // The trailing previous-tag size is the next tag's leading one.
    at += 4 + (11 + dataSize < left ? 11 + dataSize : left);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  static std::vector<uint8_t> out(1 << 20);
  zorvik::FLVTagInfo info;
  if (length >= zorvik::kFlvTagUnitSize) zorvik::ReadFLVTag(data, &info);
  zorvik::VideoTag video;
  zorvik::ReadVideoTag(data, length, &video);
  zorvik::AudioTag audio;
  if (zorvik::ReadAudioTag(data, length, &audio)) {
    uint8_t header[zorvik::kAdtsHeaderSize];
    zorvik::WriteAdtsHeader(header, zorvik::AacSampleRate(audio.freqIndex), audio.channelConfig, length);
  }
  // A small capacity now and then reaches the overflow paths.
  uint32_t capacity = (data[0] & 1) ? 64 : static_cast<uint32_t>(out.size());
  int units = 0;
  bool overflow = false;
  uint32_t n = zorvik::NalUnitsToAnnexB(data, length, 5, out.data(), capacity, &units, &overflow);
  if (n > capacity) __builtin_trap();
  n = zorvik::NalUnitsToAnnexB(data, length, 16, out.data(), capacity, &units, &overflow);
  if (n > capacity) __builtin_trap();
  zorvik::AvcConfigInfo config;
  for (uint32_t at : {5u, 16u}) {
    n = zorvik::ConfigToAnnexB(data, length, at, out.data(), capacity, &config);
    if (n > capacity) __builtin_trap();
  }
  static zorvik::SpsChangeDetector detector;
  detector.ScanH264SPSChange(data, length);

  // The tag scan, the input cut into chunks at the offsets its first byte
  // picks.
  zorvik::nPlayerURLInfo record(L"a", L"h", L"/p.flv", 1, zorvik::kStreamType720p, 720);
  uint32_t step = 1 + data[1] % 64;
  for (uint32_t at = 2; at < length; at += step) {
    uint32_t chunk = length - at < step ? length - at : step;
    record.ScanTags(data + at, chunk, at);
  }
  record.m_nState = zorvik::kStreamReceiving;
  record.DecideQuality(length);
  Readers(data, length);
  return 0;
}
