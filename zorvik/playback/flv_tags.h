// FLV tag fields and the conversions the network player makes of them:
// AVC length-prefixed NAL units and decoder configuration records to
// Annex-B, raw AAC frames to ADTS.
#ifndef ZORVIK_PLAYBACK_FLV_TAGS_H_
#define ZORVIK_PLAYBACK_FLV_TAGS_H_

#include <cstdint>
#include <functional>

namespace zorvik {

constexpr unsigned kFlvFileHeaderSize = 9;
// A previous-tag-size field followed by a tag header.
constexpr unsigned kFlvTagUnitSize = 15;
constexpr uint8_t kFlvTagAudio = 8;
constexpr uint8_t kFlvTagVideo = 9;
constexpr uint8_t kFlvTagScript = 18;
constexpr unsigned kAdtsHeaderSize = 7;
constexpr long long kAacFrameSamples = 1024;

struct FLVTagInfo {
  uint32_t prevTagSize;
  uint8_t type;
  uint32_t dataSize;
  uint32_t timeStamp;
  uint32_t streamId;
};
// From 15 bytes.
void ReadFLVTag(const uint8_t* unit, FLVTagInfo* info);

struct VideoTag {
  uint8_t frameType;
  uint8_t codecId;
  uint8_t avcPacketType;
  int32_t compositionTime;
};
// False when fewer than 5 bytes are given.
bool ReadVideoTag(const uint8_t* data, uint32_t size, VideoTag* tag);

struct AudioTag {
  uint8_t soundFormat;
  uint8_t soundRate;
  uint8_t sampleSize;
  uint8_t channels;
  uint8_t aacPacketType;
  // From an AudioSpecificConfig only.
  uint8_t objectType;
  uint8_t freqIndex;
  uint8_t channelConfig;
};
// False when fewer than 2 bytes are given; the configuration fields need 4.
bool ReadAudioTag(const uint8_t* data, uint32_t size, AudioTag* tag);

// 0 for an index without a rate.
uint32_t AacSampleRate(uint8_t freqIndex);

// Hands each ADTS frame of a PES to |feed| with its time, 1024 samples
// after the one before; bytes that do not parse as a frame go as one piece
// at the time reached. False as soon as |feed| is.
bool ForEachAdtsFrame(uint8_t* data, uint32_t size, long long pts,
                      const std::function<bool(uint8_t* frame, uint32_t length, long long time)>& feed);

// Walks 4-byte big-endian NAL lengths in data[from, size) and writes each
// unit that fits as 00 00 00 01 and the unit, until fewer than 5 bytes
// remain or a length runs past the data. Returns the bytes written, 0 when
// the access unit would not fit `capacity` (*overflow set then).
uint32_t NalUnitsToAnnexB(const uint8_t* data, uint32_t size, uint32_t from, uint8_t* out, uint32_t capacity,
                          int* units, bool* overflow);

// What ConfigToAnnexB found.
struct AvcConfigInfo {
  uint32_t lengthSizeMinusOne;
  uint32_t spsCount;
  uint32_t spsLength;
  uint32_t ppsCount;
  uint32_t ppsLength;
  bool spsFits;
  bool ppsFits;
};
// The first SPS and PPS of an AVCDecoderConfigurationRecord that starts at
// data[at] as Annex-B units; a PPS that does not fit is left out, an SPS
// that does not fit gives nothing. Returns the bytes written.
uint32_t ConfigToAnnexB(const uint8_t* data, uint32_t size, uint32_t at, uint8_t* out, uint32_t capacity,
                        AvcConfigInfo* info);

// The 7-byte ADTS header of an AAC LC frame of `rawLength` bytes. Rates
// other than 48000 and 44100 are written as 48000 (false then); channel
// configuration 0 is written as 2.
bool WriteAdtsHeader(uint8_t* out, uint32_t sampleRate, uint8_t channelConfig, uint32_t rawLength);

// Detects a changed H.264 sequence parameter set between access units.
class SpsChangeDetector {
 public:
  SpsChangeDetector() = default;
  ~SpsChangeDetector();
  SpsChangeDetector(const SpsChangeDetector&) = delete;
  SpsChangeDetector& operator=(const SpsChangeDetector&) = delete;

  // True when the unit holds an SPS that differs from the last one seen;
  // the first SPS ever seen gives false.
  bool ScanH264SPSChange(const uint8_t* data, uint32_t size);
  void Reset();

 private:
  static constexpr uint32_t kCopySize = 2048;
  uint8_t* m_pHeader = nullptr;
  uint32_t m_uHeaderSize = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_FLV_TAGS_H_
