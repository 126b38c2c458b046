// The network player's TS helpers on arbitrary bytes, taken 188 bytes at a
// time out of a ring as the reader takes them: program tables, payload
// offsets with PES headers, time stamps and the IDR search.
#include <cstdint>

#include "zorvik/foundation/ring_buf.h"
#include "zorvik/playback/ts_demux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zorvik::CRingBuf ring(1 << 16);
  ring.Reset();
  zorvik::TsProgram program;
  zorvik::ClockUnwrapper clock;
  size_t at = 0;
  uint8_t packet[zorvik::kTsPacketSize];
  while (at < size) {
    size_t chunk = size - at < 1000 ? size - at : 1000;
    unsigned char* room = nullptr;
    if (ring.LockWrite(static_cast<unsigned>(chunk), &room) == chunk) {
      ring.StoreData(data + at, static_cast<unsigned>(chunk));
      ring.UnlockWrite(static_cast<unsigned>(chunk));
    }
    at += chunk;
    while (ring.GetBufferFullness() >= zorvik::kTsPacketSize) {
      if (ring.ReadOut(packet, zorvik::kTsPacketSize) != zorvik::kTsPacketSize) __builtin_trap();
      ring.UnlockRead(zorvik::kTsPacketSize);
      zorvik::TS_PACKET ts{packet};
      zorvik::tag_MPEG_PACKET_DATA pes;
      int offset = ts.GetPayloadOffset(&pes, true);
      if (offset > 187) __builtin_trap();
      if (offset >= 0) {
        if (!program.patParsed) {
          program.ParsePATTable(packet + offset, zorvik::kTsPacketSize - offset);
        } else {
          program.ParsePMTTable(packet + offset, zorvik::kTsPacketSize - offset);
        }
      }
      offset = ts.GetPayloadOffset(&pes, false);
      if (offset > 187) __builtin_trap();
      if (pes.hasPts) clock.Unwrap(pes.clock);
      zorvik::ParseMPEG2Packet(packet, zorvik::kTsPacketSize, &pes);
      zorvik::MPEG2PacketPTS(packet, zorvik::kTsPacketSize);
      zorvik::IsIDRinData(packet, zorvik::kTsPacketSize);
      zorvik::FindStartCode(packet, zorvik::kTsPacketSize);
    }
  }
  return 0;
}
