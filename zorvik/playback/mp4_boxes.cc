/*
 * Builds the header boxes of an MP4 file in memory, appending big-endian fields to a
 * ByteBufferWriter. Each Box object writes a placeholder size and patches it when it goes out of
 * scope, so the C++ scopes are the box nesting and moving a brace changes the file's structure.
 * WriteMoov descends through the movie header into each track, down to the sample tables. Times
 * arrive in 100-ns units and leave as 90 kHz ticks, through ToTimescale for durations and
 * GridTicks for sample positions. Apart from the writer, no state is carried from one call to the
 * next.
 */
#include "zorvik/playback/mp4_boxes.h"

#include <cstring>

namespace zorvik {

namespace {

using vx_utility::ByteBufferWriter;

// The number of 100-ns units in a second, the divisor in GridTicks.
constexpr int64_t kTicksPer100ns = 10000000;
constexpr uint32_t kLastVideoDelta = 2999;  // 333,333 in 90 kHz ticks, truncated
constexpr uint32_t kLastAudioDelta = 1919;  // 213,333 likewise
// Three letters of five bits each, counted from a = 1: e is 5, n is 14, g is 7, so 5 << 10 | 14 <<
// 5 | 7 gives 0x15C7.
constexpr uint16_t kLanguageEng = 0x15C7;
// The identity matrix. The last column is 2.30 fixed point and the others 16.16, so 1.0 is
// 0x40000000 there and 0x00010000 elsewhere.
constexpr uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
// The position in the table is the index written to the file, for example 4 for 44100, so the
// order must stay as it is.
constexpr uint32_t kRateTable[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint8_t kDefaultAvcProfile[3] = {0x64, 0x00, 0x1F};

// Opens a box at the writer's end and sets its size when it goes.
class Box {
 public:
  // Keeps an offset and not an address, so the position stays right if the writer's buffer moves
  // while the contents are written.
  Box(ByteBufferWriter* out, const char* type) : m_out(out), m_start(out->length) {
    out->WriteUInt32(0);
    out->WriteBytes(type, 4);
  }
  ~Box() {
    // The size covers the 8 header bytes and everything written since. The test makes sure the
    // four size bytes are in the buffer before they are overwritten.
    if (m_out->length >= m_start + 4)
      Uint2Bytes(m_out->length - m_start, reinterpret_cast<uint8_t*>(m_out->bytes + m_start));
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

 private:
  ByteBufferWriter* m_out;
  uint32_t m_start;
};

void Zeros(ByteBufferWriter* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out->WriteUInt8(0);
}

void VersionAndFlags(ByteBufferWriter* out, uint8_t version, uint32_t flags) {
  out->WriteUInt8(version);
  out->WriteUInt24(flags);
}

void Matrix(ByteBufferWriter* out) {
  for (uint32_t value : kMatrix) out->WriteUInt32(value);
}

// Version 1 when the 90 kHz duration needs more than 32 bits.
uint8_t VersionFor(uint64_t ticks) { return ticks > 0xFFFFFFFFull ? 1 : 0; }

// Creation and modification times, both 0, in the version's width.
void Times(ByteBufferWriter* out, uint8_t version) {
  if (version == 1) {
    out->WriteUInt64(0);
    out->WriteUInt64(0);
  } else {
    out->WriteUInt32(0);
    out->WriteUInt32(0);
  }
}

// The narrow form loses nothing as long as the version came from VersionFor on this duration, or
// is 1.
void WriteDuration(ByteBufferWriter* out, uint8_t version, uint64_t duration) {
  if (version == 1)
    out->WriteUInt64(duration);
  else
    out->WriteUInt32(static_cast<uint32_t>(duration));
}

void WriteMvhd(ByteBufferWriter* out, uint64_t duration) {
  // Version 1 is needed only past 0xFFFFFFFF ticks, about 13.2 hours. The same version must go to
  // the header, Times and WriteDuration, or a reader would misplace every later field.
  const uint8_t version = VersionFor(duration);
  Box box(out, "mvhd");
  VersionAndFlags(out, version, 0);
  Times(out, version);
  out->WriteUInt32(kM4Timescale);
  WriteDuration(out, version, duration);
  // Playback rate 1.0 in 16.16 fixed point, followed by volume 1.0 in 8.8.
  out->WriteUInt32(0x00010000);
  out->WriteUInt16(0x0100);
  Zeros(out, 10);
  Matrix(out);
  Zeros(out, 24);
  // The next free track ID. It must lie above the IDs in use, which leaves 1 and 2 for the tracks.
  out->WriteUInt32(3);
}

void WriteTkhd(ByteBufferWriter* out, const M4TrackTables& track, uint64_t duration) {
  const uint8_t version = VersionFor(duration);
  Box box(out, "tkhd");
  // Flags 1, 2 and 4 together: the track is enabled, used in the movie and used in the preview.
  VersionAndFlags(out, version, 0x000007);
  Times(out, version);
  out->WriteUInt32(track.uTrackId);
  out->WriteUInt32(0);
  WriteDuration(out, version, duration);
  out->WriteUInt64(0);
  out->WriteUInt16(0);  // layer
  out->WriteUInt16(0);  // alternate group
  out->WriteUInt16(track.bVideo ? 0 : 0x0100);
  out->WriteUInt16(0);
  Matrix(out);
  // Sizes are 16.16 fixed point: 1280 is written as 0x05000000. A sound track has no area and
  // writes 0.
  out->WriteUInt32(track.bVideo ? track.uWidth << 16 : 0);
  out->WriteUInt32(track.bVideo ? track.uHeight << 16 : 0);
}

void WriteMdhd(ByteBufferWriter* out, uint64_t duration) {
  const uint8_t version = VersionFor(duration);
  Box box(out, "mdhd");
  VersionAndFlags(out, version, 0);
  Times(out, version);
  out->WriteUInt32(kM4Timescale);
  WriteDuration(out, version, duration);
  out->WriteUInt16(kLanguageEng);
  out->WriteUInt16(0);
}

void WriteHdlr(ByteBufferWriter* out, const char* handler) {
  Box box(out, "hdlr");
  VersionAndFlags(out, 0, 0);
  out->WriteUInt32(0);
  out->WriteBytes(handler, 4);
  Zeros(out, 12);
  out->WriteUInt8(0);
}

// The boxes close in reverse order of declaration, so each size includes its children: url is 12
// bytes, dref 28 and dinf 36. Flag 1 on url says the media is in this same file, so no address
// follows.
void WriteDinf(ByteBufferWriter* out) {
  Box dinf(out, "dinf");
  Box dref(out, "dref");
  VersionAndFlags(out, 0, 0);
  out->WriteUInt32(1);
  Box url(out, "url ");
  VersionAndFlags(out, 0, 1);
}

// Reserved bytes and data reference index 1, the start of every sample entry.
void SampleEntryStart(ByteBufferWriter* out) {
  Zeros(out, 6);
  out->WriteUInt16(1);
}

void WriteAvc1(ByteBufferWriter* out, const M4TrackTables& track) {
  Box avc1(out, "avc1");
  SampleEntryStart(out);
  Zeros(out, 16);
  out->WriteUInt16(static_cast<uint16_t>(track.uWidth));
  out->WriteUInt16(static_cast<uint16_t>(track.uHeight));
  out->WriteUInt32(0x00480000);
  out->WriteUInt32(0x00480000);
  out->WriteUInt32(0);
  out->WriteUInt16(1);
  // A fixed 32-byte field holding a counted string: the length 10, the ten characters, then zeros.
  char compressor[32] = {};
  compressor[0] = 10;
  memcpy(compressor + 1, "AVC Coding", 10);
  out->WriteBytes(compressor, sizeof(compressor));
  out->WriteUInt16(0x0018);
  out->WriteUInt16(0xFFFF);
  Box avcC(out, "avcC");
  out->WriteUInt8(1);
  // Profile, compatibility and level come from the SPS when there is one.
  const uint8_t* profile = track.uSpsLen >= 4 ? track.pSps + 1 : kDefaultAvcProfile;
  // The first SPS byte is the NAL header, so the three wanted bytes begin at pSps + 1.
  out->WriteBytes(reinterpret_cast<const char*>(profile), 3);
  // Six reserved one-bits, then 3 for NAL length fields of four bytes, which the samples must use.
  // The next byte is three reserved one-bits and a count of one SPS.
  out->WriteUInt8(0xFF);
  out->WriteUInt8(0xE1);
  out->WriteUInt16(track.uSpsLen);
  out->WriteBytes(reinterpret_cast<const char*>(track.pSps), track.uSpsLen);
  out->WriteUInt8(1);
  out->WriteUInt16(track.uPpsLen);
  out->WriteBytes(reinterpret_cast<const char*>(track.pPps), track.uPpsLen);
}

void WriteMp4a(ByteBufferWriter* out, const M4TrackTables& track) {
  Box mp4a(out, "mp4a");
  SampleEntryStart(out);
  Zeros(out, 8);
  out->WriteUInt16(static_cast<uint16_t>(track.uChannels));
  out->WriteUInt16(static_cast<uint16_t>(track.uBits));
  out->WriteUInt16(0);
  out->WriteUInt16(0);
  out->WriteUInt32(track.uSampleRate << 16);
  Box esds(out, "esds");
  VersionAndFlags(out, 0, 0);
  // The descriptor lengths are fixed and nest: 17 is 13 bytes of decoder fields plus the 4-byte
  // config descriptor, and 25 is 3 + 19 + 3. Adding a byte inside means raising each length around
  // it.
  out->WriteUInt8(3);
  out->WriteUInt8(25);
  out->WriteUInt16(0);
  out->WriteUInt8(0);
  out->WriteUInt8(4);
  out->WriteUInt8(17);
  out->WriteUInt8(0x40);
  out->WriteUInt8(0x15);
  out->WriteUInt24(1024);
  out->WriteUInt32(200000);
  out->WriteUInt32(200000);
  out->WriteUInt8(5);
  out->WriteUInt8(2);
  uint8_t rateIndex, channelConfig;
  uint8_t config[2] = {0x12, 0x10};  // 44100 Hz, two channels
  // Object types above 30 need an escape the two bytes have no room for.
  const uint32_t objectType = track.uObjectType && track.uObjectType < 31 ? track.uObjectType : 2;
  // Both lookups must succeed; otherwise the two default bytes stay together, and rate and
  // channels are not mixed from two sources.
  if (GetSampleRateIndex(track.uSampleRate, &rateIndex) && GetChannelConfigIndex(track.uChannels, &channelConfig)) {
    // Five bits of object type, four of rate index, four of channels. AAC LC (2) at 48000 Hz
    // (index 3) with two channels gives 0x11, 0x90.
    config[0] = static_cast<uint8_t>((objectType << 3) | (rateIndex >> 1));
    config[1] = static_cast<uint8_t>(((rateIndex & 1) << 7) | (channelConfig << 3));
  }
  out->WriteBytes(reinterpret_cast<const char*>(config), 2);
  out->WriteUInt8(6);
  out->WriteUInt8(1);
  out->WriteUInt8(2);
}

void WriteStts(ByteBufferWriter* out, const M4TrackTables& track) {
  Box box(out, "stts");
  VersionAndFlags(out, 0, 0);
  const uint32_t n = track.uSampleCount;
  out->WriteUInt32(n);
  // Each sample's end is placed on the 90 kHz grid from the first time, so
  // rounding never accumulates.
  int64_t sum = 0;
  // Testing i + 1 < n keeps an empty track from wrapping below zero. Times 0, 333333 and 666667
  // end at ticks 2999 and 6000, so the steps are 2999 and 3001. The cast needs rising times with
  // steps of at most kMaxSampleDelta.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const int64_t end = GridTicks(track.pTimes[i + 1], track.pTimes[0]);
    out->WriteUInt32(1);
    out->WriteUInt32(static_cast<uint32_t>(end - sum));
    sum = end;
  }
  // The last sample has no successor to measure against, so its length is assumed.
  if (n > 0) {
    out->WriteUInt32(1);
    // The last sound frame lasts one frame at its own rate, truncated to
    // 100 ns and to the tick as the 48 kHz figure is.
    const uint32_t audio = track.uSampleRate
                               ? static_cast<uint32_t>(ToTimescale(1024LL * 10000000 / track.uSampleRate))
                               : kLastAudioDelta;
    out->WriteUInt32(track.bVideo ? kLastVideoDelta : audio);
  }
}

// Composition offsets on the same grid as the decode times, run-length coded.
void WriteCtts(ByteBufferWriter* out, const M4TrackTables& track) {
  if (!track.pOffsets || !track.uSampleCount) return;
  const int64_t first = track.pTimes[0];
  auto ticks = [&](uint32_t i) {
    // Subtracts two grid positions instead of converting the offset, so the shown time falls
    // exactly on the grid. With time and offset both 333333 from a first time of 0, this gives
    // 5999 - 2999 = 3000, where the offset alone would give 2999.
    const int64_t shown = GridTicks(track.pTimes[i] + track.pOffsets[i], first) - GridTicks(track.pTimes[i], first);
    return static_cast<uint32_t>(shown < 0 ? 0 : shown > 0xFFFFFFFFll ? 0xFFFFFFFFll : shown);
  };
  // The run count stands before the runs in the box, so a first pass counts them. Ticks 3000,
  // 3000, 0 make two runs.
  uint32_t runs = 0;
  for (uint32_t i = 0; i < track.uSampleCount; ++i) runs += i == 0 || ticks(i) != ticks(i - 1);
  Box box(out, "ctts");
  VersionAndFlags(out, 0, 0);
  out->WriteUInt32(runs);
  for (uint32_t i = 0; i < track.uSampleCount;) {
    const uint32_t value = ticks(i);
    uint32_t count = 0;
    // The first comparison holds by construction, so i advances at least once per run and the
    // outer loop ends.
    while (i < track.uSampleCount && ticks(i) == value) {
      ++count;
      ++i;
    }
    out->WriteUInt32(count);
    out->WriteUInt32(value);
  }
}

void WriteSampleTables(ByteBufferWriter* out, const M4TrackTables& track) {
  Box stbl(out, "stbl");
  {
    // The inner braces close each box before its sibling opens; without them stts would be written
    // inside stsd.
    Box stsd(out, "stsd");
    VersionAndFlags(out, 0, 0);
    out->WriteUInt32(1);
    if (track.bVideo)
      WriteAvc1(out, track);
    else
      WriteMp4a(out, track);
  }
  WriteStts(out, track);
  WriteCtts(out, track);
  if (track.bVideo) {
    Box stss(out, "stss");
    VersionAndFlags(out, 0, 0);
    out->WriteUInt32(track.uSyncCount);
    // The format numbers samples from 1 and the entries are written unchanged, so pSync must
    // already hold such numbers.
    for (uint32_t i = 0; i < track.uSyncCount; ++i) out->WriteUInt32(track.pSync[i]);
  }
  {
    Box stsz(out, "stsz");
    VersionAndFlags(out, 0, 0);
    // A common size of 0 tells the reader that a size for each sample follows.
    out->WriteUInt32(0);
    out->WriteUInt32(track.uSampleCount);
    for (uint32_t i = 0; i < track.uSampleCount; ++i) out->WriteUInt32(track.pSizes[i]);
  }
  // Each segment with samples becomes one chunk and empty ones are skipped, in the same way in
  // stsc and co64. Segments of 30, 0 and 25 samples give two chunks, (1, 30) and (2, 25), with the
  // offsets of the first and third segments.
  uint32_t chunks = 0;
  for (uint32_t i = 0; i < track.uSegCount; ++i) chunks += track.pSegSamples[i] ? 1 : 0;
  {
    Box stsc(out, "stsc");
    VersionAndFlags(out, 0, 0);
    out->WriteUInt32(chunks);
    uint32_t chunk = 0;
    for (uint32_t i = 0; i < track.uSegCount; ++i) {
      if (!track.pSegSamples[i]) continue;
      out->WriteUInt32(++chunk);
      out->WriteUInt32(track.pSegSamples[i]);
      out->WriteUInt32(1);
    }
  }
  Box co64(out, "co64");
  VersionAndFlags(out, 0, 0);
  out->WriteUInt32(chunks);
  for (uint32_t i = 0; i < track.uSegCount; ++i) {
    if (track.pSegSamples[i]) out->WriteUInt64(track.pSegOffsets[i]);
  }
}

// A media time of -1 marks an empty edit and becomes all one-bits in either width.
void WriteEdit(ByteBufferWriter* out, uint8_t version, uint64_t duration, int64_t mediaTime) {
  WriteDuration(out, version, duration);
  if (version == 1)
    out->WriteUInt64(static_cast<uint64_t>(mediaTime));
  else
    out->WriteUInt32(static_cast<uint32_t>(static_cast<int32_t>(mediaTime)));
  out->WriteUInt16(1);  // rate 1.0
  out->WriteUInt16(0);
}

// An empty edit (when the track starts late), then the media from its
// first shown time on.
void WriteEdts(ByteBufferWriter* out, uint64_t empty, uint64_t mediaStart, uint64_t shown) {
  // One version serves both entries, so any wide value widens them all. Media time is signed,
  // hence the lower limit of 0x7FFFFFFF: a larger 32-bit value would read as negative.
  const bool wide = VersionFor(empty) || VersionFor(shown) || mediaStart > 0x7FFFFFFFull;
  const uint8_t version = wide ? 1 : 0;
  Box edts(out, "edts");
  Box elst(out, "elst");
  VersionAndFlags(out, version, 0);
  out->WriteUInt32(empty ? 2 : 1);
  if (empty) WriteEdit(out, version, empty, -1);
  WriteEdit(out, version, shown, static_cast<int64_t>(mediaStart));
}

void WriteTrak(ByteBufferWriter* out, const M4TrackTables& track) {
  const uint64_t duration = ToTimescale(track.llDuration);
  const uint64_t empty = track.bEdits ? ToTimescale(track.llEmptyEdit) : 0;
  const uint64_t shown = track.bEdits ? ToTimescale(track.llEditDuration) : duration;
  Box trak(out, "trak");
  // The track header counts the presentation, the empty part included, while mdhd below counts the
  // media. An empty edit of 1 s before 5 s shown gives 540000 ticks here.
  WriteTkhd(out, track, empty + shown);
  if (track.bEdits) WriteEdts(out, empty, ToTimescale(track.llMediaStart), shown);
  // mdia and minf have no braces of their own, so they stay open to the end of the function and
  // take in all that follows.
  Box mdia(out, "mdia");
  WriteMdhd(out, duration);
  WriteHdlr(out, track.bVideo ? "vide" : "soun");
  Box minf(out, "minf");
  if (track.bVideo) {
    Box vmhd(out, "vmhd");
    VersionAndFlags(out, 0, 1);
    Zeros(out, 8);
  } else {
    Box smhd(out, "smhd");
    VersionAndFlags(out, 0, 0);
    Zeros(out, 4);
  }
  WriteDinf(out);
  WriteSampleTables(out, track);
}

}  // namespace

void Uint2Bytes(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void Ulonglong2Bytes(uint64_t value, uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

bool GetSampleRateIndex(uint32_t rate, uint8_t* index) {
  for (uint8_t i = 0; i < 13; ++i) {
    if (kRateTable[i] == rate) {
      *index = i;
      return true;
    }
  }
  *index = 4;
  return false;
}

bool GetChannelConfigIndex(uint32_t channels, uint8_t* index) {
  if (channels >= 1 && channels <= 6) {
    *index = static_cast<uint8_t>(channels);
    return true;
  }
  // The configuration value 7 stands for eight channels, so a count of seven has no entry and
  // fails.
  if (channels == 8) {
    *index = 7;
    return true;
  }
  *index = 2;
  return false;
}

int64_t GridTicks(int64_t time, int64_t first) {
  // Multiplying by 90000 in 64 bits would overflow for spans beyond roughly 118 days, so the
  // product is formed in 128 bits and truncated by the division.
  const __int128 span = static_cast<__int128>(time) - first;
  return static_cast<int64_t>(span * kM4Timescale / kTicksPer100ns);
}

uint64_t ToTimescale(int64_t duration) {
  // 0.009 is 90000 / 10000000. The result is truncated, so 333333 gives 2999, and a negative
  // duration gives 0.
  const double ticks = static_cast<double>(duration) * 0.009;
  return ticks <= 0 ? 0 : static_cast<uint64_t>(ticks);
}

void WriteFileHeader(ByteBufferWriter* out) {
  {
    Box ftyp(out, "ftyp");
    out->WriteBytes("MSNV", 4);
    out->WriteUInt32(0x01002500);
    out->WriteBytes("MSNVisommp42", 12);
  }
  // A 32-bit size of 1 announces a 64-bit size after the type. Box patches only 32 bits and does
  // so at once, so this header is written by hand.
  out->WriteUInt32(1);
  out->WriteBytes("mdat", 4);
  out->WriteUInt64(0);
}

void WriteMetaTemplate(ByteBufferWriter* out) {
  // The sizes here are literals that must agree: 12 bytes of meta header, 33 of hdlr and 8 of cstm
  // make the 53 of kMetaTemplateSize.
  out->WriteUInt32(kMetaTemplateSize);
  out->WriteBytes("meta", 4);
  VersionAndFlags(out, 0, 0);
  out->WriteUInt32(33);
  out->WriteBytes("hdlr", 4);
  Zeros(out, 25);
  out->WriteUInt32(8);
  out->WriteBytes("cstm", 4);
}

void WriteMoov(ByteBufferWriter* out, int64_t movieDuration, const M4TrackTables* tracks, int trackCount) {
  Box moov(out, "moov");
  WriteMvhd(out, ToTimescale(movieDuration));
  for (int i = 0; i < trackCount; ++i) WriteTrak(out, tracks[i]);
}

}  // namespace zorvik
