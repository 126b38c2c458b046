// The network player's FLV side on arbitrary bytes: tag fields, AVC to
// Annex-B, ADTS headers, the connection thread's tag scan over chunk
// splits, and the SPS change check.
#include <cstdint>
#include <vector>

#include "zorvik/playback/flv_tags.h"
#include "zorvik/playback/n_player_url_info.h"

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
  return 0;
}
