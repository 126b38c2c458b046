// The boxes of the kernel's MP4 files: big-endian helpers, the MPEG-4 audio
// tables, and the moov box built in memory from the writer's sample tables.
#ifndef ZORVIK_PLAYBACK_MP4_BOXES_H_
#define ZORVIK_PLAYBACK_MP4_BOXES_H_

#include <cstdint>

#include "vx_utility/byte_buffer.h"

namespace zorvik {

constexpr uint32_t kM4Timescale = 90000;
constexpr uint32_t kFtypBoxSize = 28;
// 32-bit size 1, type, 64-bit size.
constexpr uint32_t kMdatHeaderSize = 16;
constexpr uint32_t kMetaTemplateSize = 53;

void Uint2Bytes(uint32_t value, uint8_t* bytes);
void Ulonglong2Bytes(uint64_t value, uint8_t* bytes);

// ISO/IEC 14496-3 sampling-frequency index; false with 4 stored for a rate
// outside the table.
bool GetSampleRateIndex(uint32_t rate, uint8_t* index);
// Channel configuration; false with 2 stored for a count without one.
bool GetChannelConfigIndex(uint32_t channels, uint8_t* index);

// 100-ns units to 90 kHz ticks, as the headers carry them.
uint64_t ToTimescale(int64_t duration);

// Where a sample at `time` starts on the 90 kHz grid of a track whose first
// sample is at `first` (stts durations are steps on this grid).
int64_t GridTicks(int64_t time, int64_t first);
// stts durations are 32-bit.
constexpr int64_t kMaxSampleDelta = 0xFFFFFFFF;

// ftyp and the mdat header (size 0 until the file is finished).
void WriteFileHeader(vx_utility::ByteBufferWriter* out);
// The top-level meta box template; its size fields are set afterwards.
void WriteMetaTemplate(vx_utility::ByteBufferWriter* out);

// What one trak is built from: the writer's tables, as they stand.
struct M4TrackTables {
  bool bVideo;
  uint32_t uTrackId;
  int64_t llDuration;  // 100-ns units
  const int64_t* pTimes;
  const int64_t* pOffsets;  // composition offsets (100 ns); null when all 0
  const uint32_t* pSizes;
  uint32_t uSampleCount;
  const uint32_t* pSync;  // video only
  uint32_t uSyncCount;
  const uint32_t* pSegSamples;
  const uint64_t* pSegOffsets;
  uint32_t uSegCount;
  uint32_t uWidth, uHeight;              // video
  const uint8_t* pSps;
  uint8_t uSpsLen;
  const uint8_t* pPps;
  uint8_t uPpsLen;
  uint32_t uSampleRate, uChannels, uBits;  // audio
  uint32_t uObjectType;                    // audio; 0 is AAC LC
  // An edit list (100-ns units): the track is shown after llEmptyEdit of
  // nothing, from media time llMediaStart on, for llEditDuration.
  bool bEdits;
  int64_t llEmptyEdit;
  int64_t llMediaStart;
  int64_t llEditDuration;
};

// The whole moov box: mvhd, then each given trak in order.
void WriteMoov(vx_utility::ByteBufferWriter* out, int64_t movieDuration, const M4TrackTables* tracks,
               int trackCount);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_MP4_BOXES_H_
