/*
 * Reads MPEG-2 transport stream packets to find the H.264 and AAC streams and their timestamps.
 * EarliestTsClocks drives the work: it takes the PMT PID from the PAT, then the stream PIDs from
 * the PMT, and only then reads PES headers on those PIDs. GetPayloadOffset locates a packet's
 * payload and, where a PES packet starts, fills in its clocks through ParseMPEG2Packet. Raw clocks
 * are 33-bit and wrap, so comparisons go through ClockSince, and -1 stands for no clock.
 */
#include "zorvik/playback/ts_demux.h"

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

constexpr long long kClockWrap = 1LL << 33;

// For these stream ids the payload follows the 6-byte prefix directly, so bytes 6 to 8 must not be
// read as flags and a header length.
bool HasNoOptionalHeader(unsigned char streamId) {
  switch (streamId) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
      return true;
    default:
      return false;
  }
}

unsigned SectionLength(const unsigned char* section) { return ((section[1] & 0x0Fu) << 8) | section[2]; }

}  // namespace

int FindStartCode(const unsigned char* data, int size) {
  // A hit leaves at least five bytes from the start code, so the stream id after it can be read.
  if (!data || size <= 4) return -1;
  for (int i = 0; i < size - 4; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return -1;
}

bool GetClock(const unsigned char* p, long long* out) {
  // Accepts prefixes 0010 and 0011 and requires the three marker bits that split the 33-bit value.
  // For example, 21 00 05 BF 21 gives (2 << 15) + (191 << 7) + 16 = 90000, one second at 90 kHz.
  if ((p[0] & 0xE0) != 0x20 || !(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return false;
  *out = (static_cast<long long>((p[0] >> 1) & 7) << 30) | (static_cast<long long>(p[1]) << 22) |
         (static_cast<long long>(p[2] >> 1) << 15) | (static_cast<long long>(p[3]) << 7) | (p[4] >> 1);
  return true;
}

long long MPEG2PacketPTS(const unsigned char* pes, unsigned int size) {
  long long clock = 0;
  if (!pes || size < 14 || !(pes[7] & 0x80) || !GetClock(pes + 9, &clock)) return -1;
  return Clock90kTo100ns(clock);
}

bool ParseMPEG2PacketHeader(const unsigned char* pes, unsigned int size, tag_MPEG_PACKET_DATA* result) {
  if (!pes || size < 9) return false;
  result->headerLength = pes[8] + 9;
  unsigned field = (pes[4] << 8) | pes[5];
  // A zero length field means the packet's size is unstated, so packetLength stays 0 rather than
  // becoming 6.
  result->packetLength = field ? field + 6 : 0;
  result->pts = -1;
  result->clock = -1;
  long long clock = 0;
  if (size >= 14 && (pes[7] & 0x80) && GetClock(pes + 9, &clock)) {
    result->clock = clock;
    result->pts = Clock90kTo100ns(clock);
    // PTS_DTS_flags 11: the decode time follows the presentation time.
    if ((pes[7] & 0x40) && size >= 19 && (pes[14] & 0xF0) == 0x10) {
      // Its prefix is 0001; the field is otherwise laid out as the PTS.
      const unsigned char field[5] = {static_cast<unsigned char>((pes[14] & 0x0F) | 0x20), pes[15], pes[16], pes[17],
                                      pes[18]};
      // GetClock rejects prefix 0001, which is why the copy carries 0010 instead.
      if (GetClock(field, &clock)) result->dtsClock = clock;
    }
  }
  result->hasPts = result->pts >= 0;
  return true;
}

int ParseMPEG2Packet(const unsigned char* data, unsigned int size, tag_MPEG_PACKET_DATA* result) {
  *result = tag_MPEG_PACKET_DATA{0, 0, false, -1, -1};
  int at = FindStartCode(data, static_cast<int>(size));
  if (at < 0) {
    dprintf("(ParseMPEG2Packet) Error - can't find start code\n");
    return 0;
  }
  if (static_cast<unsigned>(at) + 6 > size) {
    dprintf("(ParseMPEG2Packet) Error - data is not enough\n");
    return 0;
  }
  const unsigned char* pes = data + at;
  if (HasNoOptionalHeader(pes[3])) {
    result->headerLength = 6;
    result->packetLength = ((pes[4] << 8) | pes[5]) + 6;
    return static_cast<int>(result->packetLength);
  }
  // The header parser fails before writing anything, so result keeps its reset values and
  // GetPayloadOffset adds a header length of 0.
  if (!ParseMPEG2PacketHeader(pes, size - at, result)) return 4;
  return static_cast<int>(result->packetLength);
}

// Returns the offset of the first start code whose NAL type is 5 (IDR slice) or 7 (sequence
// parameter set), or -1. Offset 0 is a hit, so test against -1.
int IsIDRinData(const unsigned char* data, unsigned int size) {
  if (!data) return -1;
  for (unsigned i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      unsigned type = data[i + 3] & 0x1F;
      if (type == 5 || type == 7) return static_cast<int>(i);
    }
  }
  return -1;
}

int TS_PACKET::GetPayloadOffset(tag_MPEG_PACKET_DATA* result, bool psi) const {
  *result = tag_MPEG_PACKET_DATA{0, 0, false, -1, -1};
  // The transport error bit marks the packet as damaged.
  if (p[1] & 0x80) return -1;
  int offset = -1;
  switch ((p[3] >> 4) & 3) {
    case 1:
      offset = psi ? p[4] + 5 : 4;
      break;
    case 3:
      // 182 is the longest adaptation field that still leaves a payload byte: 5 + 182 = 187, the
      // packet's last index. With psi set, the pointer field at that position is skipped along
      // with the bytes it counts.
      if (p[4] > 182) return -1;
      offset = psi ? p[4] + p[5 + p[4]] + 6 : 5 + p[4];
      break;
    default:
      return -1;
  }
  if (offset > 187) return -1;
  if (!psi && PayloadStart()) {
    ParseMPEG2Packet(p + offset, kTsPacketSize - offset, result);
    offset += result->headerLength;
  }
  return offset > 187 ? -1 : offset;
}

bool TsProgram::ParsePATTable(const unsigned char* section, unsigned int size) {
  if (!section || size < 3 || SectionLength(section) <= 3) {
    dprintf("(ParsePATTable) Error - section_length is wrong\n");
    return false;
  }
  // Header after the length field (5), one entry (4), CRC (4).
  if (SectionLength(section) >= 13 && size >= 12) {
    programNum = (section[8] << 8) | section[9];
    pmtPid = ((section[10] & 0x1Fu) << 8) | section[11];
    patParsed = true;
    dprintf("(ParsePATTable) m_uProgramNum:%d, m_uPMTPID:%x\n", programNum, pmtPid);
  }
  return true;
}

bool TsProgram::ParsePMTTable(const unsigned char* section, unsigned int size) {
  if (!section || size < 12 || SectionLength(section) <= 3) {
    dprintf("(ParsePMTTable) Error - section_length is wrong\n");
    return false;
  }
  if (section[10] & 0x0C) {
    dprintf("(ParsePMTTable) Error - program_info_length is wrong\n");
    return false;
  }
  // Stops before the 4-byte CRC. A section length of 23 gives end 22, which fits two 5-byte
  // entries at 12 and 17 when there are no descriptors.
  unsigned end = 3 + SectionLength(section) - 4;
  if (end > size) end = size;
  unsigned at = 12 + (((section[10] & 0x03u) << 8) | section[11]);
  while (at + 5 <= end) {
    unsigned type = section[at];
    unsigned pid = ((section[at + 1] & 0x1Fu) << 8) | section[at + 2];
    unsigned infoLength = ((section[at + 3] & 0x0Fu) << 8) | section[at + 4];
    // Type 27 is H.264 and type 15 is AAC in ADTS; if a type repeats, the last entry wins.
    if (type == 27) videoPid = pid;
    if (type == 15) audioPid = pid;
    at += 5 + infoLength;
  }
  pmtParsed = true;
  return true;
}

long long ClockUnwrapper::Unwrap(long long clock) {
  if (m_llLast >= 0) {
    // A backward jump of more than half the range is a wrap, not reordering: 500 after 8589934000
    // returns 8589935092.
    if (clock < m_llLast && m_llLast - clock > kClockWrap / 2) {
      m_llWraps += kClockWrap;
    } else if (clock > m_llLast && clock - m_llLast > kClockWrap / 2 && m_llWraps > 0) {
      // A late packet from before the wrap.
      return clock + m_llWraps - kClockWrap;
    }
  }
  m_llLast = clock;
  return clock + m_llWraps;
}

long long ClockSince(long long clock, long long origin) {
  // The mask takes the difference modulo 2^33 and the upper half is read as negative. Clock 100
  // against origin 8589934492 gives 200, and the reverse gives -200.
  long long since = (clock - origin) & (kClockWrap - 1);
  return since >= kClockWrap / 2 ? since - kClockWrap : since;
}

namespace {

// Keeps the earlier of two clocks (-1: none), across a wrap.
void KeepEarlier(long long clock, long long* earliest) {
  if (clock >= 0 && (*earliest < 0 || ClockSince(clock, *earliest) < 0)) *earliest = clock;
}

}  // namespace

long long TsEarliestClocks::Shown() const {
  long long earliest = videoShown;
  KeepEarlier(audio, &earliest);
  return earliest;
}

TsEarliestClocks EarliestTsClocks(const unsigned char* data, size_t size, const TsProgram* known) {
  // Works on a copy, so the caller's program is not changed. Without a parsed PMT the search
  // starts afresh from the PAT.
  TsProgram program = known && known->pmtParsed ? *known : TsProgram();
  TsEarliestClocks clocks;
  for (size_t at = 0; data && at + kTsPacketSize <= size; at += kTsPacketSize) {
    TS_PACKET ts{data + at};
    if (!ts.Sync()) continue;
    const unsigned pid = ts.Pid();
    tag_MPEG_PACKET_DATA pes;
    if (!program.patParsed || !program.pmtParsed) {
      const bool pat = !program.patParsed;
      // Until both tables are parsed, other PIDs are passed over, so clocks ahead of the PMT don't
      // count.
      if (pid != (pat ? 0u : program.pmtPid)) continue;
      const int offset = ts.GetPayloadOffset(&pes, true);
      if (offset < 0) continue;
      if (pat) {
        program.ParsePATTable(ts.p + offset, kTsPacketSize - offset);
      } else {
        program.ParsePMTTable(ts.p + offset, kTsPacketSize - offset);
      }
      continue;
    }
    const bool video = pid == program.videoPid && pid != 0;
    const bool audio = pid == program.audioPid && pid != 0;
    if ((!video && !audio) || !ts.PayloadStart() || ts.GetPayloadOffset(&pes, false) < 0 || !pes.hasPts) continue;
    if (video) {
      // A packet without its own decode time is decoded at its presentation time.
      KeepEarlier(pes.dtsClock >= 0 ? pes.dtsClock : pes.clock, &clocks.videoDecode);
      KeepEarlier(pes.clock, &clocks.videoShown);
    } else {
      KeepEarlier(pes.clock, &clocks.audio);
    }
  }
  return clocks;
}

// With shown set, video counts by presentation time, otherwise by decode time; audio counts the
// same either way.
long long EarliestTsClock(const unsigned char* data, size_t size, const TsProgram* known, bool shown) {
  const TsEarliestClocks clocks = EarliestTsClocks(data, size, known);
  if (shown) return clocks.Shown();
  long long earliest = clocks.videoDecode;
  KeepEarlier(clocks.audio, &earliest);
  return earliest;
}

}  // namespace zorvik
