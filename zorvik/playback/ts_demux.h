// The kernel's MPEG-2 helpers: PES headers and time stamps, transport
// packet payload offsets, and the program tables of a transport stream.
#ifndef ZORVIK_PLAYBACK_TS_DEMUX_H_
#define ZORVIK_PLAYBACK_TS_DEMUX_H_

#include <cstddef>
#include <cstdint>

namespace zorvik {

constexpr unsigned kTsPacketSize = 188;

struct tag_MPEG_PACKET_DATA {
  // 9 plus the PES header data length, or 6.
  int32_t headerLength;
  // The PES packet length field plus 6; 0 when the field is 0.
  uint32_t packetLength;
  bool hasPts;
  // 100 ns; -1 when absent.
  int64_t pts;
  // The same time as its 33-bit 90 kHz field.
  int64_t clock;
  // The decode time's 33-bit 90 kHz field; -1 when the PES carries none
  // (then it equals the presentation time).
  int64_t dtsClock = -1;
};

// Offset of the first 00 00 01 that starts before size - 4; -1 when none or
// size is 4 or less.
int FindStartCode(const unsigned char* data, int size);
// A 5-byte PES time stamp field (prefix 001x, marker bits set) as its 33-bit
// value in 90 kHz units.
bool GetClock(const unsigned char* p, long long* out);
// 90 kHz to 100 ns, in integers.
inline long long Clock90kTo100ns(long long clock) { return clock * 1000 / 9; }
// The PTS of a PES header of `size` bytes at `pes` in 100 ns; -1 when absent.
long long MPEG2PacketPTS(const unsigned char* pes, unsigned int size);
bool ParseMPEG2PacketHeader(const unsigned char* pes, unsigned int size, tag_MPEG_PACKET_DATA* result);
int ParseMPEG2Packet(const unsigned char* data, unsigned int size, tag_MPEG_PACKET_DATA* result);
// Offset of the first 00 00 01 whose NAL unit is an IDR slice or an SPS;
// -1 when none.
int IsIDRinData(const unsigned char* data, unsigned int size);

// A view of one 188-byte transport packet.
struct TS_PACKET {
  const unsigned char* p;
  bool Sync() const { return p[0] == 0x47; }
  unsigned Pid() const { return ((p[1] & 0x1Fu) << 8) | p[2]; }
  bool PayloadStart() const { return (p[1] & 0x40) != 0; }
  // Offset of the payload (of the section behind the pointer field with
  // `psi`), the PES header skipped when one starts here; -1 when none.
  int GetPayloadOffset(tag_MPEG_PACKET_DATA* result, bool psi) const;
};

// Program tables of a transport stream: the first program's PMT PID and
// its H.264 (type 27) and ADTS AAC (type 15) PIDs.
struct TsProgram {
  bool patParsed = false;
  bool pmtParsed = false;
  unsigned programNum = 0;
  unsigned pmtPid = 0;
  unsigned videoPid = 0;
  unsigned audioPid = 0;

  bool ParsePATTable(const unsigned char* section, unsigned int size);
  bool ParsePMTTable(const unsigned char* section, unsigned int size);
};

// The 90 kHz clock of `clock` counted from `origin`, across a wrap of the
// 33-bit field either way.
long long ClockSince(long long clock, long long origin);

// The earliest time of transport stream bytes in memory as a 33-bit 90 kHz
// clock: the smallest video decode time (`shown`: presentation time) or
// audio presentation time of the first program (wraps taken into account);
// -1 when they hold none. The program's tables are read from the bytes, or
// taken from `known` when it holds them already.
long long EarliestTsClock(const unsigned char* data, size_t size, const TsProgram* known = nullptr,
                          bool shown = false);

// The earliest 33-bit 90 kHz clocks of each medium of the first program in
// transport stream bytes, -1 for a medium without any.
struct TsEarliestClocks {
  long long videoDecode = -1;
  long long videoShown = -1;
  long long audio = -1;
  // The earliest presentation time of either medium.
  long long Shown() const;
};
TsEarliestClocks EarliestTsClocks(const unsigned char* data, size_t size, const TsProgram* known = nullptr);

// Unwraps 33-bit 90 kHz clocks of one medium into a growing 64-bit line.
class ClockUnwrapper {
 public:
  long long Unwrap(long long clock);
  void Reset() { m_llLast = -1; m_llWraps = 0; }

 private:
  long long m_llLast = -1;
  long long m_llWraps = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TS_DEMUX_H_
