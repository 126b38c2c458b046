/*
 * Plays sound from a worker thread that each player owns. StartDuetto readies the buffers and
 * calls StartWorker, whose worker runs the static Step; that builds one 10 ms block, passes it to
 * the renderer through Feed and returns the milliseconds to the next step or kWakeStop. CDuetto
 * repeats zeros until its time is up; CDuetto2 computes two enveloped tones and ends by position.
 * The worker uses renderer, buffers and counters without a lock, so StopWorker must come before
 * anything that replaces or frees them.
 */
#include "zorvik/capture/duetto.h"

#include <cmath>
#include <cstring>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;
// A rise or fall lasts 1920 samples (40 ms), so the scaled ramp runs from 0 to 1 over a quarter
// sine. At n = 23040 the ramp is 960 and the envelope sin(pi/4), about 0.71.
constexpr float kRampScale = 1.0f / 1920.0f;
constexpr int kTone1Start = 22080;
constexpr int kTone1Peak = 24000;
constexpr int kTone1End = 25920;
constexpr int kTone2Start = 26561;
// The second tone's ramp counts from here, 21 samples before kTone2Start, so its envelope starts
// at 21/1920 of the way and still reaches full level at kTone2Peak.
constexpr int kTone2RampBase = 26540;
constexpr int kTone2Peak = 28460;
constexpr int kSilenceStepMs = 10;
constexpr int kSignalStepMs = 9;

// The renderer takes PCM only once its output is chosen: the default one.
IWiShow* DefaultRenderer(const SAudioDescriptor& descriptor) {
  SAudioDescriptor copy = descriptor;
  IWiShow* renderer = CreateWiShow(nullptr, 1, 0, &copy, nullptr, nullptr, nullptr, nullptr, false, false);
  if (!renderer) return nullptr;
  const char* device = "*";
  if (!renderer->SetWiShowOption(kWiShowOptionOutputDevice, &device)) {
    dprintf("[CDuetto] Warning! no output device for the keep-alive sound\n");
    renderer->CloseWiShow();
    return nullptr;
  }
  return renderer;
}

// Both sine arguments are single-precision values.
int16_t ToneSample(float period, int phase, float hz, float envelopeArg) {
  const float argument = period * static_cast<float>(phase) * kTwoPi * hz;
  // Truncated to an integer before the envelope and again after it; merging the two steps would
  // change some samples by one.
  const int value = static_cast<int>(16384.0 * std::sin(static_cast<double>(argument)));
  return static_cast<int16_t>(static_cast<int>(value * std::sin(static_cast<double>(envelopeArg))));
}

}  // namespace

std::atomic<int64_t> CDuetto::m_nInstanceTotal{0};
std::atomic<int64_t> CDuetto::m_nInstanceCount{0};

CDuetto::CDuetto(unsigned playMs, DuettoRendererFactory factory)
    : m_nInstance(++m_nInstanceTotal), m_uPlayMs(playMs), m_factory(std::move(factory)) {
  ++m_nInstanceCount;
  dprintf("\n");
  dprintf("[CDuetto::CDuetto] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstance),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  dprintf("[CDuetto::CDuetto] (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nInstance),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  dprintf("\n");
}

CDuetto::~CDuetto() {
  dprintf("\n");
  dprintf("[CDuetto::~CDuetto] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstance),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  StopWorker();
  CloseRenderer();
  m_silence.clear();
  --m_nInstanceCount;
  dprintf("[CDuetto::~CDuetto] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstance),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  dprintf("\n");
}

IWiShow* CDuetto::MakeRenderer(const SAudioDescriptor& descriptor) {
  return m_factory ? m_factory(descriptor) : DefaultRenderer(descriptor);
}

void CDuetto::StopWorker() {
  if (m_pThreader) m_pThreader->StopThread();
  m_pThreader.reset();
}

void CDuetto::CloseRenderer() {
  if (!m_pWiShow) return;
  m_pWiShow->StopStreaming();
  m_pWiShow->CloseWiShow();
  m_pWiShow = nullptr;
}

// Adds 10 ms in 100-ns units whatever size says, so callers must pass whole 1920-byte blocks. The
// stamps run 100000, 200000 and so on, and a restart does not reset them.
void CDuetto::Feed(const uint8_t* data, unsigned size) {
  m_pWiShow->FeedAudioData(0, const_cast<uint8_t*>(data), size, m_llNextPTS);
  m_llNextPTS += kBlockUnits;
}

bool CDuetto::StartDuetto() {
  // A second start replaces the first one's worker and renderer.
  StopWorker();
  CloseRenderer();
  const SAudioDescriptor descriptor = {kAudioFormatPcm, 48000, 16, 2};
  m_pWiShow = MakeRenderer(descriptor);
  dprintf("[CDuetto] CreateWiShow got 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pWiShow)));
  if (!m_pWiShow) {
    dprintf("[CDuetto] Warning! cannot create WiShow for Duetto\n");
    return false;
  }
  m_uStartMs = static_cast<unsigned>(MonotonicMs());
  m_silence.assign(kBlockBytes, 0);
  return StartWorker("Duetto", &CDuetto::Step);
}

bool CDuetto::StartWorker(const char* name, ThreaderProc step) {
  // The worker is made even if StartStreaming fails, so a false result still leaves a thread for
  // StopWorker to end.
  const bool started = m_pWiShow->StartStreaming();
  m_pThreader.reset(new CThreader(name, step, this, false, 1, 4));
  return started;
}

int CDuetto::Step(void* self, CTicket*, CTicket* out) {
  if (out) out->Free();
  return static_cast<CDuetto*>(self)->SilenceStep();
}

int CDuetto::SilenceStep() {
  // Feed passes the renderer a writable pointer, so the zeros are restored before each block.
  memset(m_silence.data(), 0, m_silence.size());
  Feed(m_silence.data(), kBlockBytes);
  if (m_uPlayMs == kPlayForever) return kSilenceStepMs;
  // Unsigned subtraction survives the 32-bit wrap: start 4294967000 and now 200 give 496 ms. The
  // test follows Feed, so even a play time of 0 gets one block.
  if (static_cast<unsigned>(MonotonicMs()) - m_uStartMs > m_uPlayMs) {
    dprintf("[CDuetto] time to be quiet... \n");
    return kWakeStop;
  }
  return kSilenceStepMs;
}

CDuetto2::CDuetto2(const wchar_t*, DuettoRendererFactory factory) : CDuetto(0, std::move(factory)) {
  const SAudioDescriptor descriptor = {kAudioFormatPcm, 48000, 16, 1};
  m_pWiShow = MakeRenderer(descriptor);
}

// The step writes m_block and m_stereo, which are gone when the base destructor runs, so the
// worker must end here; the base's own StopWorker then finds nothing to do.
CDuetto2::~CDuetto2() { StopWorker(); }

bool CDuetto2::StartDuetto() {
  if (!m_pWiShow) return false;
  StopWorker();
  m_block.assign(kBlockSamples, 0);
  m_stereo.assign(kBlockBytes, 0);
  m_nPosition = 0;
  m_nPhase1 = 0;
  m_nPhase2 = 0;
  return StartWorker("Duetto2", &CDuetto2::Step);
}

int CDuetto2::Step(void* self, CTicket*, CTicket* out) {
  if (out) out->Free();
  return static_cast<CDuetto2*>(self)->SignalStep();
}

void CDuetto2::FillSignalBlock(int16_t* block, int* position, int* phase1, int* phase2) {
  const float period = 1.0f / 48000.0f;
  // Testing the first position is enough because 22080 is 46 * 480 and positions advance from 0 in
  // steps of 480; a start off that grid would silence the tone's first samples.
  if (*position < kTone1Start) {
    memset(block, 0, kBlockSamples * sizeof(int16_t));
    *position += kBlockSamples;
    return;
  }
  for (int i = 0; i < kBlockSamples; ++i, ++*position) {
    const int n = *position;
    if (n >= kTone1Start && n <= kTone1End) {
      const float ramp = n < kTone1Peak ? static_cast<float>(n - kTone1Start) : static_cast<float>(kTone1End - n);
      // The phase counts from 0 within the tone and lives in the caller, so the sine carries on
      // unbroken across blocks.
      block[i] = ToneSample(period, (*phase1)++, 510.0f, ramp * kRampScale * kHalfPi);
    } else if (n >= kTone2Start && n <= kLastPosition) {
      const float ramp = n < kTone2Peak ? static_cast<float>(n - kTone2RampBase) : static_cast<float>(kLastPosition - n);
      block[i] = ToneSample(period, (*phase2)++, 770.0f, ramp * kRampScale * kHalfPi);
    } else {
      block[i] = 0;
    }
  }
}

int CDuetto2::SignalStep() {
  // Position 30240 still gets a block and 30720 stops, so the signal is 64 blocks long.
  if (m_nPosition > kLastPosition) return kWakeStop;
  FillSignalBlock(m_block.data(), &m_nPosition, &m_nPhase1, &m_nPhase2);
  // The renderer plays stereo: each sample goes to both channels.
  for (int i = 0; i < kBlockSamples; ++i) {
    const uint16_t sample = static_cast<uint16_t>(m_block[i]);
    uint8_t* frame = &m_stereo[static_cast<size_t>(i) * 4];
    frame[0] = frame[2] = static_cast<uint8_t>(sample & 0xFF);
    frame[1] = frame[3] = static_cast<uint8_t>(sample >> 8);
  }
  Feed(m_stereo.data(), kBlockBytes);
  return kSignalStepMs;
}

}  // namespace zorvik

int InitAvMmThreadSetting() { return 0; }
