#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zorvik/foundation/ring_buf.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/playback/tests/fake_wishow.h"
#include "zorvik/playback/tests/stream_fixture.h"
#include "zorvik/playback/ts_demux.h"

namespace {

using zorvik_nplayer_test::FakeWiShow;
using zorvik_nplayer_test::StreamFixture;
using Clock = std::chrono::steady_clock;

StreamFixture& Fixture() {
  static StreamFixture* fixture = new StreamFixture();
  return *fixture;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds of `ffmpeg -i <url> -frames:v 1 -f null -`, start-up included.
double FfmpegFirstFrameMs(const std::string& url) {
  auto start = Clock::now();
  std::string command = "ffmpeg -nostdin -v error -i " + url + " -frames:v 1 -f null - >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return -1;
  return Ms(Clock::now() - start);
}

void PlayToFirstUnit(benchmark::State& state, zorvik::EvPlayer_FileType kind) {
  StreamFixture& fixture = Fixture();
  if (!fixture.ok()) {
    state.SkipWithError("no stream server");
    return;
  }
  std::wstring list;
  std::wstring durations;
  std::string url;
  if (kind == zorvik::vPlayer_Type_TS) {
    std::vector<std::string> seconds;
    std::vector<std::string> names = fixture.Segments(&seconds);
    for (size_t i = 0; i < names.size(); ++i) {
      list += fixture.Entry("/" + names[i]);
      durations += std::wstring(seconds[i].begin(), seconds[i].end());
      durations.push_back(0);
    }
    url = "http://127.0.0.1:" + fixture.port() + "/list.m3u8";
  } else {
    list = fixture.Entry("/a.flv");
    durations.push_back(0);
    url = "http://127.0.0.1:" + fixture.port() + "/a.flv";
  }
  list = StreamFixture::EndList(list);
  double ms = 0;
  for (auto _ : state) {
    FakeWiShow* decoder = nullptr;
    bool ok = false;
    auto* player = new zorvik::CnPlayer(&ok, [&decoder](zorvik::WiShowFrameCallback, zorvik::PlayerEventCallback,
                                                         void*) -> zorvik::IWiShow* {
      decoder = new FakeWiShow();
      return decoder;
    });
    auto start = Clock::now();
    player->PlayVideo(&list[0], kind, &durations[0], 0);
    bool fed = decoder->WaitFor([&] { return !decoder->video().empty(); }, 30);
    ms = Ms(Clock::now() - start);
    player->Stop();
    player->ReleaseVPlayer();
    if (!fed) state.SkipWithError("no access unit");
  }
  state.counters["player_ms"] = ms;
  state.counters["ffmpeg_ms"] = FfmpegFirstFrameMs(url);
}

void BM_FirstUnitHttpFlv(benchmark::State& state) { PlayToFirstUnit(state, zorvik::vPlayer_Type_FLV_H); }
void BM_FirstUnitTs(benchmark::State& state) { PlayToFirstUnit(state, zorvik::vPlayer_Type_TS); }

// The reader's TS path without the network: 188-byte packets out of a ring,
// payload offsets with PES headers, payloads gathered per PID.
void BM_TsDemuxFromRing(benchmark::State& state) {
  StreamFixture& fixture = Fixture();
  std::vector<std::string> seconds;
  std::vector<std::string> names = fixture.Segments(&seconds);
  std::vector<uint8_t> ts;
  for (const std::string& name : names) {
    std::ifstream in(fixture.dir() + "/" + name, std::ios::binary);
    ts.insert(ts.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (ts.empty()) {
    state.SkipWithError("no segments");
    return;
  }
  zorvik::CRingBuf ring(zorvik::kStreamRingSize);
  std::vector<uint8_t> pes(zorvik::kPlayerBufferSize);
  uint8_t packet[zorvik::kTsPacketSize];
  uint64_t units = 0;
  for (auto _ : state) {
    zorvik::TsProgram program;
    size_t at = 0;
    uint32_t gathered = 0;
    while (at < ts.size()) {
      unsigned chunk = static_cast<unsigned>(std::min<size_t>(65536, ts.size() - at));
      unsigned char* room = nullptr;
      ring.LockWrite(chunk, &room);
      ring.StoreData(ts.data() + at, chunk);
      ring.UnlockWrite(chunk);
      at += chunk;
      while (ring.GetBufferFullness() >= zorvik::kTsPacketSize) {
        ring.ReadOut(packet, zorvik::kTsPacketSize);
        ring.UnlockRead(zorvik::kTsPacketSize);
        zorvik::TS_PACKET p{packet};
        zorvik::tag_MPEG_PACKET_DATA data;
        if (!program.pmtParsed && (p.Pid() == 0 || (program.patParsed && p.Pid() == program.pmtPid))) {
          int offset = p.GetPayloadOffset(&data, true);
          if (offset < 0) continue;
          if (p.Pid() == 0) {
            program.ParsePATTable(packet + offset, zorvik::kTsPacketSize - offset);
          } else {
            program.ParsePMTTable(packet + offset, zorvik::kTsPacketSize - offset);
          }
          continue;
        }
        if (p.Pid() != program.videoPid && p.Pid() != program.audioPid) continue;
        int offset = p.GetPayloadOffset(&data, false);
        if (p.PayloadStart() && gathered) {
          ++units;
          gathered = 0;
        }
        if (offset >= 0 && gathered + zorvik::kTsPacketSize < pes.size()) {
          memcpy(pes.data() + gathered, packet + offset, zorvik::kTsPacketSize - offset);
          gathered += zorvik::kTsPacketSize - offset;
        }
      }
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ts.size()));
}

BENCHMARK(BM_FirstUnitHttpFlv)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstUnitTs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TsDemuxFromRing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
