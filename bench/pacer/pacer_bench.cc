// Video frames go through the sending queue, the pacer and the line-0
// consumer over a real relay line to the relay test peer, which only counts
// them. items_per_second is packets per second; cpu_pct_per_1000pps is the
// share of one core this process spends per 1000 packets/s (all engine
// threads: pacer, consumer, transport).

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/network/tests/engine_service_doubles.h"
#include "vxrtc/network/tests/test_support.h"

namespace {

using namespace vxrtc;

constexpr uint32_t kWebcam = 20000000;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// One connected line to the peer with a pacer on it.
class Line {
 public:
  Line() {
    std::string unused;
    channel_.Initialize(&observer_, nullptr, nullptr, nullptr, nullptr, &e2ee_, user_, password_, unused, nullptr,
                        nullptr, nullptr, 0);
    peer_.reset(new test::RelayPeer({"--mode", "full", "--frame-report", "count", "--remote-ufrag", user_,
                                     "--remote-pwd", password_, "--local-ufrag", "rlyU", "--local-pwd",
                                     "relay-password-0123456789"}));
    channel_.ConnectToPeer({{"127.0.0.1", peer_->port()}}, "rlyU", "relay-password-0123456789");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (observer_.state() != ChannelState_Connected && std::chrono::steady_clock::now() < deadline)
      usleep(2000);
    // The video send-buffer limit, as in a meeting with the camera on.
    channel_.SetVideoMode(true, false);
    pacer_.Initailize(&channel_, nullptr);
    const bool on = true, off = false;
    pacer_.SetLocalMediaActive(on, off, off);
    pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority);
  }
  ~Line() {
    pacer_.Finalize();
    channel_.Finalize();
  }
  bool connected() const { return observer_.state() == ChannelState_Connected; }

  RTPPacedSender pacer_;

 private:
  test::ChannelStateWatcher observer_;
  test::PlainE2EEMessageHandler e2ee_;
  NetworkTransportChannel channel_;
  std::string user_, password_;
  std::unique_ptr<test::RelayPeer> peer_;
};

// A delta frame of one NAL unit of `size` bytes.
struct Frame {
  explicit Frame(size_t size) : bytes(4 + size, 0x33) {
    bytes[3] = 1;
    bytes[4] = 0x61;
    fragmentation.VerifyAndAllocateFragmentationHeader(1);
    fragmentation.fragmentationOffset[0] = 4;
    fragmentation.fragmentationLength[0] = size;
  }
  std::vector<uint8_t> bytes;
  RTPFragmentationHeader fragmentation;
};

uint64_t SentOnLineZero(RTPPacedSender& pacer) {
  unsigned int size = 0;
  uint64_t pushed = 0, sent = 0;
  pacer.ConsumerQueueSize(0, size, pushed, sent);
  return sent == ~uint64_t{0} ? 0 : sent;
}

// `frames_per_iteration` frames of `frame_size` bytes per iteration, under
// the given rates (kbit/s); each iteration waits until the consumer sent
// every packet.
void RunPacer(benchmark::State& state, uint64_t average, uint64_t maximum, size_t frame_size, int frames) {
  Line line;
  if (!line.connected()) {
    state.SkipWithError("relay peer did not connect");
    return;
  }
  line.pacer_.SetCurrentEstimateDataRate(average, maximum);
  const Frame frame(frame_size);
  RTPTypeHeader header;
  uint64_t packets = 0;
  const double cpu_start = ProcessCpuSeconds();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint64_t before = SentOnLineZero(line.pacer_);
    for (int i = 0; i < frames; ++i) {
      line.pacer_.SendingOutgoingData(kWebcam, kVideoFrameDelta, 100, static_cast<uint32_t>(i * 3000), 0,
                                      frame.bytes.data(), static_cast<unsigned int>(frame.bytes.size()),
                                      &frame.fragmentation, &header);
    }
    const uint64_t queued = SentOnLineZero(line.pacer_) - before + line.pacer_.SendingQueueSize(kWebcam);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.pacer_.SendingQueueSize(kWebcam) > 0 || SentOnLineZero(line.pacer_) - before < queued) {
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("packets did not drain");
        return;
      }
      usleep(200);
    }
    packets += SentOnLineZero(line.pacer_) - before;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double cpu = ProcessCpuSeconds() - cpu_start;
  const double pps = packets / wall;
  state.SetItemsProcessed(static_cast<int64_t>(packets));
  state.counters["pps"] = pps;
  state.counters["cpu_pct_per_1000pps"] = pps > 0 ? 100.0 * (cpu / wall) / (pps / 1000.0) : 0;
}

// As fast as the line and the consumer's 32-packet limit allow.
void BM_PacerThroughput(benchmark::State& state) { RunPacer(state, 10000000, 10000000, 14000, 200); }
// A meeting's webcam: 1000/1500 kbit/s, one second of 30 frames.
void BM_PacerMeetingLoad(benchmark::State& state) { RunPacer(state, 1000, 1500, 6000, 30); }

BENCHMARK(BM_PacerThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacerMeetingLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
