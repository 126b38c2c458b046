// FIFO-to-ticket latency of the device audio capturer: a pipe-source
// microphone on a private sound server gets 10-ms blocks at their pace and
// a click now and then. The capturer's tickets, pulled by a worker the way
// the encoding hub's capture worker pulls them, and parec --latency-msec=10
// on the same source hear the same clicks; p50 and p99 of both, from the
// moment the click is written into the FIFO.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bench/zorvik_capture/audio_latency_rig.h"
#include "zorvik/capture/audio_capturer.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"

namespace {

using namespace audio_latency;

constexpr int kClicks = 200;
constexpr char kMicrophone[] = "bench_mic";
// As many tickets of 80 ms as the hub's capture worker has.
constexpr unsigned kTickets = 200;
constexpr unsigned kTicketBytes = 8 * 1920;

struct CapturerCloser {
  void operator()(zorvik::IAudioCapturer* capturer) const {
    capturer->StopAudioCapture();
    capturer->Close();
  }
};
using CapturerPtr = std::unique_ptr<zorvik::IAudioCapturer, CapturerCloser>;

struct Consumer {
  zorvik::IAudioCapturer* capturer;
  OnsetDetector* detector;
};

int PullBlock(void* context, zorvik::CTicket*, zorvik::CTicket* out) {
  auto* consumer = static_cast<Consumer*>(context);
  if (!out) return 10;
  out->SetDataSize(0);
  const int wait = consumer->capturer->CaptureAudio(nullptr, out);
  if (out->GetDataSize() > 0) consumer->detector->Feed(out->GetBuffer(), out->GetDataSize());
  out->Free();
  return wait;
}

void BM_FifoToTicketLatency(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  std::string error;
  PrivateSoundServer::Options options;
  options.pipeSources = {kMicrophone};
  std::unique_ptr<PrivateSoundServer> server = PrivateSoundServer::Start(options, &error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The source holds its FIFO open for reading, so this does not block.
  const int fifo = open(server->Fifo(kMicrophone).c_str(), O_WRONLY | O_CLOEXEC);
  if (fifo < 0) {
    state.SkipWithError("the pipe source's FIFO does not open");
    return;
  }
  wchar_t id[] = L"bench_mic";
  CapturerPtr capturer(zorvik::CreateAudioCapWithID(zorvik::EAudSource_Microphone, id));
  if (!capturer || !capturer->StartAudioCapture(false)) {
    close(fifo);
    state.SkipWithError("the capturer did not start on the pipe source");
    return;
  }
  OnsetDetector tickets("capturer");
  OnsetDetector parec("parec");
  Consumer consumer{capturer.get(), &tickets};
  {
    zorvik::CThreader worker("CaptureRawAudio", &PullBlock, &consumer, false, kTickets, kTicketBytes);
    ParecRecorder recorder(kMicrophone, 10, &parec);
    PacedWriter writer(fifo);
    ClickProbe probe(&writer, {&tickets, &parec});
    probe.Run(state);
    // The worker ends before the capturer closes.
    worker.StopThread();
  }
  close(fifo);
}
BENCHMARK(BM_FifoToTicketLatency)->Iterations(kClicks)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
