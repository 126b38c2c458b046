// The network player's TS side on arbitrary bytes. The helpers one 188-byte
// packet at a time out of a ring as the reader takes them (program tables,
// payload offsets with PES headers, time stamps, the IDR search); then the
// whole input as a segment through the player's own reader in remux mode:
// ReadTS over the file ring, PES gathering, FeedTsPes and FeedRemuxAudio
// into a generator that only checks what it is given.
#include <cstdint>

#include "zorvik/foundation/ring_buf.h"
#include "zorvik/playback/fuzz/n_player_probe.h"
#include "zorvik/playback/fuzz/quiet_player.h"
#include "zorvik/playback/m4gen.h"
#include "zorvik/playback/ts_demux.h"

namespace {

// Reads every byte it is fed, so a unit that reaches past its buffer shows.
class CheckingGenerator final : public zorvik::IM4GenLive {
 public:
  void SetCallbackFunc(void*, zorvik::M4GenCallback) override {}
  bool SetMetaDataLive(wchar_t*) override { return true; }
  void SetMuxingMode(zorvik::EMUXING_MODE) override {}
  void SetAudioLeadLimit(bool) override {}
  bool FeedVideo(uint8_t* data, uint32_t size, int64_t pts) override { return Take(data, size, pts); }
  bool FeedAudio(uint8_t* data, uint32_t size, int64_t pts) override { return Take(data, size, pts); }
  bool FeedVideoWithDts(uint8_t* data, uint32_t size, int64_t dts, int64_t) override { return Take(data, size, dts); }
  int64_t MuxPendingData() override { return m_llEnd; }
  void ReleaseM4GenLive() override {}

 private:
  bool Take(const uint8_t* data, uint32_t size, int64_t time) {
    if (!data || size == 0) __builtin_trap();
    for (uint32_t i = 0; i < size; ++i) m_uSum += data[i];
    if (time > m_llEnd) m_llEnd = time;
    return true;
  }
  uint32_t m_uSum = 0;
  int64_t m_llEnd = 0;
};

void Helpers(const uint8_t* data, size_t size) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Helpers(data, size);
  zorvik::EarliestTsClock(data, size);
  if (size > 0 && size <= (1u << 22)) {
    static CheckingGenerator generator;
    zorvik::CnPlayerProbe::RemuxBytes(zorvik_fuzz::QuietPlayer(), data, static_cast<uint32_t>(size), &generator);
  }
  return 0;
}
