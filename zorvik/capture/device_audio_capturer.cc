/*
 * Cuts the sound server's byte stream into 10 ms PCM blocks stamped on the kernel clock and hands
 * them out one per CaptureAudio call. OnData fills a bounded queue under m_lock; CaptureAudio pops
 * a block, runs it through the audio hub and writes samples, size and time into the out ticket.
 * The state gates both ends: 0 closed, 1 ready with a device chosen, 2 capturing, 3 previewing.
 * Going from 1 to 2 or 3 opens a fresh stream on an empty queue. A second, silent source gives
 * zeroed blocks on a steady time line.
 */
#include "zorvik/capture/device_audio_capturer.h"

#include <cstring>

#include "zorvik/capture/audio_devices.h"
#include "zorvik/capture/audio_processing.h"
#include "zorvik/capture/duetto.h"
#include "zorvik/capture/platform/pulse_devices.h"
#include "zorvik/capture/platform/pulse_record.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

// In units of 100 ns, so the time line starts at 20 ms.
constexpr int64_t kStartPTS = 200000;
constexpr int64_t kUnitsPerSecond = 10000000;
// Bytes for one sample on all channels, for example 2 * 16 / 8 = 4 with two 16-bit channels.
constexpr int64_t kBytesPerFrame = kPcmChannels * kPcmBits / 8;
constexpr int64_t kExceedCaptureMs = 36;
constexpr int64_t kDropLogEveryMs = 1000;
constexpr int64_t kDriftLogEveryMs = 1000;

// Each role has three letters; Init copies four bytes to take the terminator along, so a longer
// role would be cut without one.
const char* RoleOf(EAudSource source) {
  switch (source) {
    case EAudSource_Microphone:
      return "MIC";
    case EAudSource_Loopback:
      return "SPK";
    case EAudSource_Mixed:
      return "MIX";
    default:
      return "ANY";
  }
}

// Null becomes "*", which Init reads as no preference. Longer text is cut to 1023 characters.
std::wstring OrAny(const wchar_t* text) {
  if (!text) return L"*";
  std::wstring value(text);
  if (value.size() > 1023) value.resize(1023);
  return value;
}

}  // namespace

// For unsigned values. The size_t and int64_t calls in this file name std::min and std::max, since
// these two would narrow them.
unsigned min(unsigned a, unsigned b) { return a < b ? a : b; }
unsigned max(unsigned a, unsigned b) { return a > b ? a : b; }

std::atomic<int64_t> CAudioCapturer::m_nInstanceTotal{0};
std::atomic<int64_t> CAudioCapturer::m_nInstanceCount{0};

CAudioCapturer::CAudioCapturer(bool* result, EAudSource source, const wchar_t* name, const wchar_t* uniqueId,
                               IPacingClock* clock)
    : m_nInstance(++m_nInstanceTotal),
      m_clock(clock ? clock : KernelClock()),
      m_name(OrAny(name)),
      m_uniqueId(OrAny(uniqueId)),
      m_eSource(source) {
  ++m_nInstanceCount;
  dprintf("[CAudioCapturer::CAudioCapturer] (ID:%d) >> (Total:%d, Now:%d) (Source:%d, Name:\"%s\", ID:%p)\n",
          static_cast<int>(m_nInstance), static_cast<int>(m_nInstanceTotal.load()),
          static_cast<int>(m_nInstanceCount.load()), static_cast<int>(source), Utf8FromWide(m_name.c_str()).c_str(),
          static_cast<const void*>(uniqueId));
  // Made before Init, which gives it the id of the chosen device.
  m_pHub.reset(new AudioProcessing(nullptr));
  const bool ok = Init();
  if (result) *result = ok;
  dprintf("[CAudioCapturer::CAudioCapturer] (ID:%d) << (*pResult = %s)\n", static_cast<int>(m_nInstance),
          ok ? "true" : "false");
}

CAudioCapturer::~CAudioCapturer() {
  dprintf("[CAudioCapturer::~CAudioCapturer] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstance),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  --m_nInstanceCount;
  dprintf("[CAudioCapturer::~CAudioCapturer] (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nInstance),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
}

// Chooses the device and remembers its id; the stream itself is opened later by StartFromReady.
// State 1 is set only on success, so after a failed Init the start calls have no ready state to
// leave.
bool CAudioCapturer::Init() {
  Cleanup();
  std::string error;
  std::unique_ptr<PulseDevices> server = PulseDevices::Open(&error);
  std::vector<AudioCaptureDevice> devices;
  std::wstring defaultId;
  const AudioCaptureDevice* chosen = nullptr;
  if (server && ListAudioCaptureDevices(*server, &devices, &defaultId)) {
    for (const AudioCaptureDevice& device : devices) {
      // A given id beats a name, and a name beats the default. With neither, the default device is
      // taken, or the first in the list if the server names no default.
      const bool match = m_uniqueId != L"*"  ? device.uniqueId == m_uniqueId
                         : m_name == L"*"    ? (defaultId.empty() || device.uniqueId == defaultId)
                                             : device.name == m_name;
      if (match) {
        // Points into the local list, which must not change until the id has been copied below.
        chosen = &device;
        break;
      }
    }
  } else {
    dprintf("[CAudioCapturer::Init] no sound server (%s)\n", server ? "no device list" : error.c_str());
  }
  if (!chosen) {
    dprintf("fail to get audio device.\n");
    dprintf("[CAudioCapturer::Init] << bRet:%d\n", 0);
    return false;
  }
  m_source = Utf8FromWide(chosen->uniqueId.c_str());
  memcpy(m_szRole, RoleOf(m_eSource), 4);
  dprintf("[CAudioCapturer] Role: %s (%d)\n", m_szRole, static_cast<int>(m_eSource));
  m_pHub->SetAudioDeviceUniqueID(m_source.c_str());
  m_nState = 1;
  dprintf("[CAudioCapturer::Init] << bRet:%d\n", 1);
  return true;
}

void CAudioCapturer::Cleanup() {
  std::unique_ptr<PulseRecord> record;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    record = std::move(m_record);
    m_blocks.clear();
    // A half-filled block goes too, so the next stream starts on a block boundary.
    m_partial.clear();
  }
  // Destroyed outside the queue lock: it waits for a delivery in flight,
  // which takes that lock.
  record.reset();
}

// Accepts deliveries of any size: one and a half blocks of data queue one block and leave half in
// m_partial for next time. Outside capture and preview the data is dropped.
void CAudioCapturer::OnData(const uint8_t* data, size_t size) {
  const int state = m_nState.load();
  if (state != 2 && state != 3) return;
  std::lock_guard<std::mutex> lock(m_lock);
  while (size > 0) {
    // Cannot wrap below zero, because m_partial is emptied as soon as it is full and is therefore
    // shorter than a block here.
    const size_t take = std::min(size, static_cast<size_t>(kPcmBytesPer10Ms) - m_partial.size());
    m_partial.insert(m_partial.end(), data, data + take);
    data += take;
    size -= take;
    if (m_partial.size() < kPcmBytesPer10Ms) break;
    // Times run on the kernel's clock, the one the video encoders stamp
    // with, so the hub can lay both on one time line: the stream's first
    // block ended about now, later ones follow by their sample count.
    if (m_llFramesDelivered == 0) m_llClockBase = m_clock->Now() - kUnitsPerSecond / 100;
    // Worked out from the running total rather than added block by block, so rounding does not
    // build up. The third block starts 20 ms after the base, at +200000.
    const int64_t time = m_llClockBase + m_llFramesDelivered * kUnitsPerSecond / kPcmRate;
    m_llFramesDelivered += kPcmBytesPer10Ms / kBytesPerFrame;
    m_blocks.push_back(Block{std::move(m_partial), time});
    // A moved-from vector has no promised content, so it is cleared before it is filled again.
    m_partial.clear();
    m_partial.reserve(kPcmBytesPer10Ms);
    // Dropping the oldest block bounds the delay when the reader falls behind. The rest keep their
    // own times, so the loss shows as a gap and does not shift later audio.
    if (m_blocks.size() > kMaxQueuedBlocks) {
      m_blocks.pop_front();
      ++m_nDropped;
      const int64_t nowMs = m_clock->Now() / 10000;
      // At most one line a second; a negative value means none has been written yet.
      if (m_llLastDropLogMs < 0 || nowMs - m_llLastDropLogMs >= kDropLogEveryMs) {
        m_llLastDropLogMs = nowMs;
        dprintf("[CAudioCapturer] [%s] queue full, oldest audio dropped (%llu so far)\n", m_szRole,
                static_cast<unsigned long long>(m_nDropped));
      }
    }
  }
}

// Raises the flag that makes CaptureAudio discard blocks, then tells the owner. The callback runs
// under m_callbackLock, which is not recursive, so it must not call SetCallback.
void CAudioCapturer::OnLost() {
  dprintf("[CAudioCapturer] lost device id \"%s\", current \"%s\"\n", m_source.c_str(), m_source.c_str());
  dprintf("[CAudioCapturer] Using audio device lost\n");
  m_is_device_lost = true;
  std::lock_guard<std::mutex> lock(m_callbackLock);
  if (m_callback) m_callback(m_callbackContext, EAudCaptureEvent_DeviceLost, m_eSource);
}

// Does nothing for sources other than loopback. An earlier duetto is destroyed before the new one
// is made.
void CAudioCapturer::StartKeepAlive(bool tones) {
  if (m_eSource != EAudSource_Loopback) return;
  m_pDuetto.reset();
  if (tones)
    m_pDuetto.reset(new CDuetto2(nullptr));
  else
    m_pDuetto.reset(new CDuetto(1000));
  m_pDuetto->StartDuetto();
}

// Opens the stream for both capture and preview. If that fails the state stays 1, so the caller
// can try again.
bool CAudioCapturer::StartFromReady(const char* caller, int nextState, bool tones) {
  Cleanup();
  std::string error;
  std::unique_ptr<PulseRecord> record =
      PulseRecord::Open(
          m_source, [this](const uint8_t* data, size_t size) { OnData(data, size); }, [this] { OnLost(); }, &error);
  if (!record) {
    dprintf("[%s] (%s) << (return false) (m_pAudioClient = NULL!) (%s)\n", caller, m_szRole, error.c_str());
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Zero makes OnData take a new clock base with its first block, and the flag below makes
    // CaptureAudio set new origins.
    m_llFramesDelivered = 0;
    m_bFirstSample = true;
    m_record = std::move(record);
  }
  // Neither setting carries over from an earlier run; a caller who wants them sets them after the
  // start.
  m_bZeroVolume = false;
  m_bMuteSource = false;
  StartKeepAlive(tones);
  // Set last: data that arrives earlier is dropped by OnData, so the first block kept meets
  // counters already reset.
  m_nState = nextState;
  return true;
}

// A running preview becomes a capture without reopening the stream, so the queue and clock go on.
// The tones choice matters just when the stream is opened here.
bool CAudioCapturer::StartAudioCapture(bool tones) {
  dprintf("[CAudioCapturer::StartAudioCapture] (%s) >>\n", m_szRole);
  switch (m_nState.load()) {
    case 3:
      m_nState = 2;
      m_llLastOutPTS = kStartPTS;
      return true;
    case 2:
      return true;
    case 1:
      if (!StartFromReady("CAudioCapturer::StartAudioCapture", 2, tones)) return false;
      dprintf("[CAudioCapturer::StartAudioCapture] (%s) << (return true)\n", m_szRole);
      return true;
    default:
      return false;
  }
}

// While capturing this succeeds and leaves the state at capture.
bool CAudioCapturer::StartAudioPreview() {
  dprintf("[CAudioCapturer] StartAudioPreview in (with state %d)\n", m_nState.load());
  switch (m_nState.load()) {
    case 2:
    case 3:
      return true;
    case 1:
      return StartFromReady("CAudioCapturer::StartAudioPreview", 3, true);
    default:
      return false;
  }
}

bool CAudioCapturer::StopAudioCapture() {
  dprintf("[CAudioCapturer::StopAudioCapture] (%s) >> (State:%d)\n", m_szRole, m_nState.load());
  if (m_nState.load() == 0) {
    dprintf("[CAudioCapturer::StopAudioCapture] (%s) << (return false) (m_pCaptureSession = NULL!)\n", m_szRole);
    return false;
  }
  // Lowered before Cleanup, so new deliveries are ignored while the stream is being closed.
  m_nState = 1;
  Cleanup();
  dprintf("[CAudioCapturer::StopAudioCapture] (%s) << (return true) (State:%d)\n", m_szRole, m_nState.load());
  return true;
}

bool CAudioCapturer::StopAudioPreview() {
  const int state = m_nState.load();
  dprintf("[CAudioCapturer] StopAudioPreview in with state %d\n", state);
  // Stopping a preview must not end a capture, so state 2 is left running and reported as success.
  if (state == 1 || state == 2) return true;
  if (state == 3) {
    m_nState = 1;
    Cleanup();
    return true;
  }
  dprintf("[CAudioCapturer] StopAudioPreview out(#2)\n");
  return false;
}

// The flag applies to this capturer whatever source is named. CaptureAudio reads it once per
// block.
bool CAudioCapturer::MuteAudio(EAudSource source, bool mute) {
  dprintf("[CAudioCapturer::MuteAudio] (%s) >> (Source:%d, bMute:%d) (m_bMuteSource:%d)\n", m_szRole,
          static_cast<int>(source), mute, m_bMuteSource.load());
  m_bMuteSource = mute;
  dprintf("[CAudioCapturer::MuteAudio] (%s) << (Source:%d, bMute:%d) (m_bMuteSource:%d)\n", m_szRole,
          static_cast<int>(source), mute, m_bMuteSource.load());
  return true;
}

bool CAudioCapturer::ZeroAudioVolume(EAudSource source, bool zero) {
  if (source == EAudSource_Loopback && strcmp(m_szRole, "SPK") == 0) {
    // The exchange returns the old value, so the log shows changes and not repeated calls.
    const bool before = m_bZeroVolume.exchange(zero);
    if (before != zero) dprintf("[CAudioCapturer::ZeroAudioVolume] (%s) %d -> %d\n", m_szRole, before, zero);
  }
  return true;
}

// -2.0 tells the caller that neither capture nor preview is running.
float CAudioCapturer::GetVolumeLevel(int channel) {
  const int state = m_nState.load();
  return (state == 2 || state == 3) ? m_pHub->get_volume_level(channel) : -2.0f;
}

// Pass null for any value not wanted.
bool FillPcmParam(unsigned* channels, unsigned* rate, unsigned* bits) {
  if (channels) *channels = kPcmChannels;
  if (rate) *rate = kPcmRate;
  if (bits) *bits = kPcmBits;
  return true;
}

bool CAudioCapturer::EnableAutoVolume(bool enable) {
  m_pHub->set_auto_microphone_volume(enable);
  return true;
}

bool CAudioCapturer::EnableAutoLoopbackVolumeDecrease(bool) {
  dprintf("[CAudioCapturer] Error - does not have AudioAutoVolumeAdjuster\n");
  return false;
}

bool CAudioCapturer::EnablePanelistAudioSetting(bool) {
  dprintf("[CAudioCapturer::EnablePanelistAudioSetting] no implement\n");
  return false;
}

bool CAudioCapturer::EnableYornAudioDevice(bool) {
  dprintf("[CAudioCapturer::EnableYornAudioDevice] no implement\n");
  return false;
}

void CAudioCapturer::SetCallback(AudioCaptureCallback callback, void* context) {
  // OnLost calls under the same lock, so once this returns the previous callback is neither
  // running nor called again.
  std::lock_guard<std::mutex> lock(m_callbackLock);
  m_callback = callback;
  m_callbackContext = context;
}

// Ends the object. The stream's callbacks hold this pointer, so Cleanup has to finish before the
// delete.
void CAudioCapturer::Close() {
  dprintf("[CAudioCapturer] Close()>>\n");
  m_nState = 0;
  Cleanup();
  m_pDuetto.reset();
  dprintf("[CAudioCapturer] Close()<<\n");
  delete this;
}

// Returns 0 while the last line is under a second old, otherwise the calls since then including
// this one. With a call each 10 ms from time 0, the first gives 1 and the one at 1000 ms gives
// 100. A clock that steps back also lets a line through.
uint32_t CAudioCapturer::DriftLineCalls(DriftLog* log, int64_t nowMs) {
  ++log->calls;
  if (log->lastMs >= 0 && nowMs >= log->lastMs && nowMs - log->lastMs < kDriftLogEveryMs) return 0;
  log->lastMs = nowMs;
  const uint32_t calls = log->calls;
  log->calls = 0;
  return calls;
}

// Moves at most one block into the out ticket and returns the wait before the next call: 10 when
// there was nothing to give, 5 normally, 1 to catch up. The in ticket is freed on each path. A
// data size of 0 means no audio this time.
int CAudioCapturer::CaptureAudio(CTicket* in, CTicket* out) {
  const int64_t nowMs = m_clock->Now() / 10000;
  if (m_llPrevCallMs >= 0 && nowMs - m_llPrevCallMs >= kExceedCaptureMs)
    dprintf("[CAudioCapturer] [%s] exceed capture, %d\n", m_szRole, static_cast<int>(nowMs - m_llPrevCallMs));
  m_llPrevCallMs = nowMs;
  if (m_nState.load() == 0) {
    dprintf("[CAudioCapturer] [%s] no m_pCaptureSession!\n", m_szRole);
    if (out) out->SetDataSize(0);
    if (in) in->Free();
    return 10;
  }
  if (!out) {
    dprintf("[CAudioCapturer] [%s] no out ticket!\n", m_szRole);
    if (in) in->Free();
    return 10;
  }
  // Set first, so each early return below leaves an empty ticket and not an old size.
  out->SetDataSize(0);
  Block block;
  bool have = false;
  size_t left = 0;
  {
    // The lock is held for the pop alone; processing runs without it and does not hold up OnData.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_blocks.empty()) {
      block = std::move(m_blocks.front());
      m_blocks.pop_front();
      have = true;
    }
    left = m_blocks.size();
  }
  const bool lost = m_is_device_lost.load();
  if (!have || lost) {
    if (in) in->Free();
    dprintf("[CAudioCapturer] [%s] warning - audio sample not ready or device lost (pcmBuffer:%p, pcmBufferSize:%d, "
            "m_is_device_lost:%u \n",
            m_szRole, have ? static_cast<const void*>(block.data.data()) : nullptr,
            static_cast<int>(block.data.size()), static_cast<unsigned>(lost));
    return 10;
  }
  const int64_t T = block.time;
  // The first block of a run fixes both origins, its own time for the audio and the current time
  // for the wall clock, so the two can be compared from here on.
  if (m_bFirstSample) {
    m_llStartPTS = T;
    m_llTotalRecvFrames = 0;
    m_llTotalSendFrames = 0;
    m_llStartWallMs = nowMs;
    dprintf("[CAudioCapturer] [%s] Audio capture start time set: %d\n", m_szRole, static_cast<int>(T));
  }
  // M is the audio position and E the elapsed wall time, both in ms. The first block gives M = 20
  // and E = 0, a head start of 20 ms.
  const int64_t M = (T - m_llStartPTS + kStartPTS) / 10000;
  const int64_t E = std::max<int64_t>(0, nowMs - m_llStartWallMs);
  const int dropMs = out->GetAudDropTime();
  // The ticket sets the limit, and 0 turns dropping off. With a limit of 100, M = 520 and E = 650
  // the block is 130 ms behind, so it is skipped and the size stays 0.
  const bool late = dropMs > 0 && E - M > dropMs;
  // With two or more blocks still queued, come back sooner to work off the queue.
  int wait = left > 1 ? 1 : 5;
  if (!late && out->GetBuffer()) {
    const uint32_t length = static_cast<uint32_t>(block.data.size());
    // A block that does not fit is dropped whole, never cut.
    if (length > out->GetMaxBufferSize()) {
      dprintf("[CAudioCapturer] [%s] Error! audio capture buffer size is bigger than ticket buffer size (%d)\n",
              m_szRole, static_cast<int>(out->GetMaxBufferSize()));
      if (in) in->Free();
      m_bFirstSample = false;
      return 5;
    }
    const bool muted = m_bMuteSource.load();
    int64_t time = T;
    // A muted loopback passes unchanged and unprocessed; a muted
    // microphone gives processed silence.
    if (muted && m_eSource == EAudSource_Loopback) {
      memcpy(out->GetBuffer(), block.data.data(), length);
      out->SetDataSize(length);
    } else {
      if (muted) memset(block.data.data(), 0, length);
      // If the hub does not take the block, the raw samples go out with their own time.
      if (!m_pHub->processCaptureFrame(block.data.data(), length, 0)) {
        memcpy(out->GetBuffer(), block.data.data(), length);
        out->SetDataSize(length);
      } else {
        // Bytes the hub kept from earlier blocks. With 960 held, 1920 put in and 1920 taken out,
        // 960 remain.
        const int64_t held = m_nBacklog;
        const int64_t n = m_pHub->getProcessedCapturedFrame(out->GetBuffer(), out->GetMaxBufferSize());
        m_nBacklog = static_cast<int32_t>(held + length - n);
        out->SetDataSize(static_cast<uint32_t>(n));
        // The output starts at the oldest sample the hub held back.
        const int64_t byteRate = kPcmRate * kBytesPerFrame;
        // Moves the time back by the length of the held audio. At 192000 bytes a second, 960 held
        // and n = 1920 give +50000 - 100000, so 5 ms before T.
        time = T + (n - held) * kUnitsPerSecond / byteRate - n * kUnitsPerSecond / byteRate;
      }
    }
    out->m_llTimeStamp = time;
    m_llLastOutPTS = time;
  }
  // Drift of 201 ms or more is logged and not corrected. Ahead and late have separate logs, so one
  // does not silence the other.
  if (M - E >= 201) {
    if (const uint32_t calls = DriftLineCalls(&m_aheadLog, nowMs))
      dprintf("[CAudioCapturer] [%s] Audio ahead %dms (%u calls)\n", m_szRole, static_cast<int>(M - E), calls);
  }
  if (E > M + 20 && E - M >= 201) {
    if (const uint32_t calls = DriftLineCalls(&m_lateLog, nowMs))
      dprintf("[CAudioCapturer] [%s] Audio late %dms (%u calls)\n", m_szRole, static_cast<int>(E - M), calls);
  }
  if (in) in->Free();
  // Calls that found no block return before this, so the origins wait for the first real one.
  m_bFirstSample = false;
  return wait;
}

bool CSilentAudioCap::StartAudioCapture(bool) {
  m_llNextPTS = kStartPTS;
  return true;
}

// Without a large enough buffer nothing is written and the time stands still, so the next good
// ticket continues without a gap.
int CSilentAudioCap::CaptureAudio(CTicket* in, CTicket* out) {
  if (in) in->Free();
  if (out && out->GetBuffer() && out->GetMaxBufferSize() >= kPcmBytesPer10Ms) {
    memset(out->GetBuffer(), 0, kPcmBytesPer10Ms);
    out->SetDataSize(kPcmBytesPer10Ms);
    out->m_llTimeStamp = m_llNextPTS;
    // Adds the length of one block, 10 ms: times run 200000, 300000, 400000.
    m_llNextPTS += kPcmBytesPer10Ms / kBytesPerFrame * kUnitsPerSecond / kPcmRate;
  }
  return 3;
}


}  // namespace zorvik
