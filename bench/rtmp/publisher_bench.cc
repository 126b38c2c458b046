// The live publisher: microseconds per 720p access unit through Annex-B
// conversion and message building (sent into a drained socketpair) beside
// a memcpy of the same bytes, and the CPU an idle publisher takes while
// connected to a private nginx.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/rtmp/avc_convert.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"

namespace {

// An access unit of `size` bytes: SPS, PPS and four slices behind 3-byte
// start codes (each grows by a byte in the conversion).
std::string AccessUnit(size_t size) {
  std::string au("\0\0\0\1\x67\x64\x00\x1f\xac\xd9\0\0\0\1\x68\xeb\xe3", 17);
  const size_t slice = (size - au.size()) / 4;
  for (int i = 0; i < 4; ++i) {
    au += std::string("\0\0\1\x65\x88", 5);
    au.append(slice - 5, static_cast<char>(0x11 + i));
  }
  return au;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string au = AccessUnit(static_cast<size_t>(state.range(0)));
  std::vector<char> out(au.size());
  for (auto _ : state) {
    memcpy(out.data(), au.data(), au.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * au.size());
}
BENCHMARK(BM_Memcpy)->Arg(8000)->Arg(60000);

void BM_ConvertAccessUnit(benchmark::State& state) {
  const std::string au = AccessUnit(static_cast<size_t>(state.range(0)));
  const uint8_t* in = reinterpret_cast<const uint8_t*>(au.data());
  std::vector<uint8_t> out(zorvik::AvcConvertedSize(in, static_cast<uint32_t>(au.size())));
  for (auto _ : state) {
    uint32_t size = 0, a = 0, b = 0, c = 0, d = 0;
    bool key = false;
    zorvik::ConvertFrameH264toAVC1(in, static_cast<uint32_t>(au.size()), out.data(), &size, &key, &a, &b, &c, &d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * au.size());
}
BENCHMARK(BM_ConvertAccessUnit)->Arg(8000)->Arg(60000);

// Counting pass, conversion, message header and chunked send.
void BM_SendVideoPacket(benchmark::State& state) {
  const std::string au = AccessUnit(static_cast<size_t>(state.range(0)));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buf[65536];
    while (!done.load() && recv(fds[1], buf, sizeof buf, 0) > 0) {
    }
  });
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  r->m_sb.sb_socket = fds[0];
  r->m_outChunkSize = 1360;
  zorvik::CTarnRtmp* p = new zorvik::CTarnRtmp();
  p->AttachSessionForTest(r);
  int64_t t = 0;
  for (auto _ : state) {
    if (!p->SendVideoPacket(reinterpret_cast<const uint8_t*>(au.data()), static_cast<uint32_t>(au.size()), t, false))
      state.SkipWithError("send failed");
    t += 416667;
  }
  state.SetBytesProcessed(state.iterations() * au.size());
  p->DetachSessionForTest();
  p->ReleaseTarnRtmp();
  done = true;
  shutdown(fds[0], SHUT_RDWR);
  drain.join();
  RTMP_Close(r);
  RTMP_Free(r);
  close(fds[1]);
}
BENCHMARK(BM_SendVideoPacket)->Arg(8000)->Arg(60000);

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A connected publisher with nothing fed: its sending thread polls every
// millisecond. Reports CPU milliseconds per wall second.
void BM_IdlePublisherCpu(benchmark::State& state) {
  zorvik_rtmp_test::NginxRtmp server;
  if (!server.ready()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  zorvik::ITarnRtmp* p = CreateTarnRtmp();
  p->SetVideoFormat(1280, 720, 24, 1500);
  p->SetAudioFormat(48000, 2, 16, 192);
  std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live/idle";
  if (!p->StartLive(&url[0])) {
    state.SkipWithError("StartLive failed");
    p->ReleaseTarnRtmp();
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cpu += ProcessCpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  state.counters["cpu_ms_per_s"] = wall > 0 ? cpu * 1000 / wall : 0;
  p->StopLive(false);
  p->ReleaseRtmp();
  p->ReleaseTarnRtmp();
}
BENCHMARK(BM_IdlePublisherCpu)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
