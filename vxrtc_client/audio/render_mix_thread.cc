// The hub's render-mix thread: pulls 10 ms from every speaker, mixes them
// with the speaker-test probe and queues the frame, staying 30 to 50 ms
// ahead of real time by an account of the audio it produced.
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/duetto.h"
#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {

// One probe per process.
Duetto& ProcessDuetto() {
  static Duetto g_duetto;
  return g_duetto;
}

namespace {

constexpr char kCreate[] = "bool AudioProcessing::CreateRenderThread(bool)";
constexpr char kLoop[] = "void AudioProcessing::ProcessingAudioRenderBuf()";
constexpr char kSlow[] = "bool BufferFullness::operator<(unsigned int)";

constexpr uint32_t kCycleUs = 10000;
constexpr uint32_t kLateUs = 20000;
constexpr uint16_t kSlowLogged = 10;

// Monotonic microseconds; the account takes differences on the low 32 bits.
uint32_t NowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u);
}

}  // namespace

void SelectSleep(uint64_t microseconds) {
  timeval timeout;
  timeout.tv_sec = static_cast<time_t>(microseconds / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  select(0, nullptr, nullptr, nullptr, &timeout);
}

void* ProcessARBThread(void* hub) {
  if (hub) static_cast<AudioProcessing*>(hub)->ProcessingAudioRenderBuf();
  return nullptr;
}

void AudioProcessing::StartRenderThreadOnce() {
  KAutoLock lock(m_csThreadStart);
  // After the stop no thread is made that nobody would join.
  if (m_bThreadStarted || m_bStop) return;
  CreateRenderThread(true);
  // Set even after a failure: creation is not retried.
  m_bThreadStarted = true;
}

bool AudioProcessing::CreateRenderThread(bool realtime) {
  m_bThreadCreated = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  bool fifo = false;
  if (realtime) {
    sched_param param;
    const int rc = pthread_attr_getschedparam(&attr, &param);
    if (rc != 0) {
      dprintError("Failed to get scheduling param : %s\n", strerror(rc));
      pthread_attr_destroy(&attr);
      return false;
    }
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    fifo = true;
    int status = pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    if (status != 0) {
      dprintError("Failed to set scheduling policy : %s\n", strerror(status));
      fifo = false;
    }
    status = pthread_attr_setschedparam(&attr, &param);
    if (status != 0) dprintError("Failed to set scheduling param : %s\n", strerror(status));
    if (fifo) pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  }
  int rc = pthread_create(&m_thread, realtime ? &attr : nullptr, &ProcessARBThread, this);
  if (rc == EPERM && fifo) {
    dprintInfo("%s, realtime scheduling refused (%s): the render thread runs with default scheduling\n", kCreate,
               strerror(rc));
    fifo = false;
    rc = pthread_create(&m_thread, nullptr, &ProcessARBThread, this);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    dprintError("Failed to get create thread : %s\n", strerror(rc));
    return false;
  }
  m_realtime = fifo;
  m_bThreadCreated = true;
  return true;
}

bool AudioProcessing::StopRenderThread() {
  m_bStop = true;
  KAutoLock lock(m_csThreadStart);
  if (!m_bThreadCreated) return true;
  while (m_bRunning) usleep(1000);
  const int rc = pthread_join(m_thread, nullptr);
  m_bThreadCreated = false;
  if (rc != 0) {
    dprintError("Failed to join render Thread : %s\n", strerror(rc));
    return false;
  }
  m_bThreadStarted = false;
  return true;
}

bool AudioProcessing::MixSpeakers(const std::list<IAudioSpeakerRequest*>& requests, uint8_t* mix,
                                  int64_t* arrivedUs) {
  bool delivered = false;
  if (arrivedUs) *arrivedUs = -1;
  size_t mixed = 0;
  uint8_t buffer[kFrameBytes];
  for (IAudioSpeakerRequest* request : requests) {
    memset(buffer, 0, sizeof buffer);
    size_t size = sizeof buffer;
    int32_t streamId = -1;
    if (!request->OnRequestData(buffer, size, streamId)) continue;
    // A speaker cannot grow the frame beyond what it was given.
    if (size > sizeof buffer) size = sizeof buffer;
    if (mixed == 0)
      memcpy(mix, buffer, size);
    else
      MixInto(mix, buffer, size);
    if (size > mixed) mixed = size;
    delivered = true;
    if (arrivedUs) *arrivedUs = std::max(*arrivedUs, request->DeliveredArrivalUs());
  }
  return delivered;
}

void AudioProcessing::ProcessingAudioRenderBuf() {
  m_bRunning = true;
  dprintInfo("%s, Thread Processing Audio Render Buf activated\n", kLoop);
  Duetto& duetto = ProcessDuetto();
  m_lastCycleUs = NowUs();
  while (!m_bStop) {
    std::vector<uint8_t> mix(kFrameBytes, 0);
    uint32_t waitUs = 2000;
    bool produce = false;
    int64_t arrivedUs = -1;
    {
      KAutoLock lock(m_csRequest);
      const size_t n = m_requests.size();
      if (n == 0) {
        m_lastCycleUs = NowUs();
        m_fullness = BufferFullness();
      } else {
        uint32_t threshold = 30000;
        if (n == 1) {
          threshold = 50000;
        } else if (m_fullness.slow > kSlowLogged) {
          threshold = 50000;
          waitUs = 1000;
        }
        const uint32_t now = NowUs();
        const uint32_t elapsed = now - m_lastCycleUs;
        m_lastCycleUs = now;
        if (elapsed > kLateUs) {
          ++m_fullness.slow;
          if (m_fullness.slow <= kSlowLogged) dprintInfo("%s, thread is slow: %u ms [%u]\n", kSlow, elapsed, m_fullness.slow);
        }
        m_fullness.fullness = m_fullness.fullness > elapsed ? static_cast<uint16_t>(m_fullness.fullness - elapsed) : 0;
        if (m_fullness.fullness < threshold) {
          const bool delivered = MixSpeakers(m_requests, mix.data(), &arrivedUs);
          if (duetto.IsPlaying()) {
            int16_t probe[Duetto::kSamplesPerCall] = {};
            duetto.getNextSample(probe, Duetto::kSamplesPerCall);
            int16_t* frame = reinterpret_cast<int16_t*>(mix.data());
            for (size_t i = 0; i < Duetto::kSamplesPerCall; ++i) {
              frame[2 * i] = MixSamples(frame[2 * i], probe[i]);
              frame[2 * i + 1] = MixSamples(frame[2 * i + 1], probe[i]);
            }
            produce = true;
          } else {
            produce = n >= 2 || delivered;
          }
        }
      }
    }
    m_cycles.fetch_add(1, std::memory_order_relaxed);
    if (!produce) {
      SelectSleep(waitUs);
      continue;
    }
    appendProcessedRenderFrame(std::move(mix), arrivedUs);
    m_mixedFrames.fetch_add(1, std::memory_order_relaxed);
    const uint32_t now = NowUs();
    const uint32_t elapsed = now - m_lastCycleUs;
    m_lastCycleUs = now;
    if (elapsed < kCycleUs)
      m_fullness.fullness = static_cast<uint16_t>(m_fullness.fullness + (kCycleUs - elapsed));
    else
      m_fullness.fullness = 0;
  }
  m_bRunning = false;
  dprintInfo("%s, Thread Processing Audio Render Buf terminated\n", kLoop);
}

}  // namespace vxrtc_client
