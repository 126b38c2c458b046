/*
 * Joins the microphone and the loopback device into one stream of timestamped 10 ms blocks. Two
 * workers pull chunks from their capturers into a ring each, and CaptureAudio takes one frame per
 * ring, mixes the pair and stamps the result. m_nState steers this: 0 is not ready or closed, 1
 * ready, 2 capturing, 3 previewing, and the workers pull only in 2 and 3. m_nMicSwitch lets
 * SwitchMic replace the microphone while the mix goes on with the loopback alone; Realign then
 * lines the new source up with the old backlog. The object's life ends in Close, which deletes it.
 */
#include "zorvik/capture/aud_mic_mixer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"
#include "zorvik/capture/audio_devices.h"
#include "zorvik/capture/audio_processing.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

// Timestamps count units of 100 ns, 10000000 to the second, so a stream that starts at 200000
// starts at 20 ms.
constexpr int64_t kStartPTS = 200000;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr unsigned kNameChars = 1023;

// Null becomes the empty string. SwitchMic passes a requested name through here before comparing
// it with the stored one, so a name longer than 1023 characters is cut the same way on both sides
// and still matches itself.
std::wstring Bounded(const wchar_t* text) {
  std::wstring value(text ? text : L"");
  if (value.size() > kNameChars) value.resize(kNameChars);
  return value;
}

// Bytes in 10 ms of sound: 2 channels at 48000 Hz and 16 bits give 2 * 48000 * 16 / 8 / 100 =
// 1920. A zero in any argument gives 0, which SwitchMic takes as an unusable format.
unsigned FrameBytes(unsigned channels, unsigned rate, unsigned bits) { return channels * rate * bits / 8 / 100; }

// Drops whole sample frames from the front of a ring.
void Drop(CRingBuf* ring, uint32_t bytes) {
  // Releases the bytes without copying them out first, which is what discards them.
  if (bytes) ring->UnlockRead(bytes);
}

}  // namespace

// The object exists even when the setup fails. The failure shows in *result and in m_nState, which
// stays 0, so the start and stop calls return false. The caller still has to end it with Close.
CAudMicMixer::CAudMicMixer(bool* result, EAudSource, const wchar_t* name, const wchar_t* uniqueId)
    : m_szMicName(Bounded(name)),
      m_szMicID(Bounded(uniqueId)),
      m_fTimePerSample(static_cast<float>(kUnitsPerSecond) / static_cast<float>(kPcmRate)) {
  // The mixer library of the other platform: absent here.
  m_hVistaMixer = dlopen("VXVistaAudioMixer.dll", RTLD_LAZY | RTLD_LOCAL);
  if (m_hVistaMixer) {
    // Without its device-notification interface on this platform the
    // library is of no use: it goes again.
    dlclose(m_hVistaMixer);
    m_hVistaMixer = nullptr;
  }
  const bool ok = InitAudMicMixer();
  if (result) *result = ok;
}

// Stopping the workers and closing the capturers is the work of Close, which then runs this
// private destructor through delete this.
CAudMicMixer::~CAudMicMixer() = default;

// The name wins when both are set, and with neither there is no capturer. The local copies give
// the factories a writable buffer, so the stored strings that SwitchMic compares stay untouched.
IAudioCapturer* CAudMicMixer::CreateMicCapturer() {
  std::wstring name = m_szMicName, id = m_szMicID;
  if (!name.empty()) return CreateAudioCap(EAudSource_Microphone, &name[0]);
  if (!id.empty()) return CreateAudioCapWithID(EAudSource_Microphone, &id[0]);
  return nullptr;
}

void CAudMicMixer::StartWorker(std::unique_ptr<CThreader>* worker, const char* name, ThreaderProc proc,
                               unsigned frame) {
  // The size passed is five frames, 9600 bytes for a frame of 1920. reset() builds the new thread
  // before it destroys an old one, so a caller that replaces a running worker must empty the
  // pointer first, as SwitchMic does.
  worker->reset(new CThreader(name, proc, this, false, 200, frame * 5));
}

// Each stage runs only if the one before it succeeded: microphone, loopback, their formats, the
// mix format, then the buffers and workers. A failure leaves capturers already made in their
// slots, where Close finds them.
bool CAudMicMixer::InitAudMicMixer() {
  dprintf("[CAudMicMixer] InitAudMicMixer in\n");
  m_pSpkBuf.reset(new CRingBuf(kRingBytes));
  m_pMicBuf.reset(new CRingBuf(kRingBytes));
  bool ok = true;
  dprintf("[CAudMicMixer] going to create Microphone capture source\n");
  IAudioCapturer* mic = CreateMicCapturer();
  m_pMicCap = mic;
  IAudioCapturer* loop = nullptr;
  if (!mic) {
    dprintf("[CAudMicMixer] Error! Cannot create microphone audio capture device\n");
    ok = false;
  } else {
    mic->SetCallback(&GAudMicMixerCallbackFromMic, this);
    dprintf("[CAudMicMixer] going to create Loopback capture source\n");
    wchar_t yorn[] = L"YornAudioDevice";
    loop = CreateAudioCap(EAudSource_Loopback, yorn);
    m_pLoopCap = loop;
    if (!loop) {
      dprintf("[CAudMicMixer] Error! Cannot create loopback audio capture device\n");
      ok = false;
    }
  }
  if (ok) {
    const bool spkOk = loop->GetAudioParam(&m_uSpkChannels, &m_uSpkRate, &m_uSpkBits);
    const bool micOk = mic->GetAudioParam(&m_uMicChannels, &m_uMicRate, &m_uMicBits);
    if (!spkOk || !micOk) {
      dprintf("[CAudMicMixer] Error when retrieving capture devices parameters %d %d\n", spkOk ? 1 : 0, micOk ? 1 : 0);
      ok = false;
    }
  }
  if (ok) {
    if (m_uSpkChannels != m_uMicChannels || m_uSpkRate != m_uMicRate || m_uSpkBits != m_uMicBits)
      dprintf("[CAudMicMixer] Warning! loopback and microphone parameters are different!\n");
    // Channels and sample size follow the loopback; the microphone's own values count only for its
    // frame size and backlog.
    m_uMixChannels = m_uSpkChannels;
    m_uMixBits = m_uSpkBits;
    // The mix rate ends up as 48000 in either case. The maximum of the two rates only decides
    // whether the warning is printed.
    m_uMixRate = std::max(m_uSpkRate, m_uMicRate);
    if (m_uMixRate != 48000) {
      dprintf("[CAudMicMixer] Warning! mix freqency need resample!\n");
      m_uMixRate = 48000;
    }
    // Bytes of one sample across the channels, 2 * 16 / 8 = 4 for 16-bit stereo. Realign rounds
    // its silence to this and CaptureAudio divides by it to count samples.
    m_uMixBlockAlign = m_uMixChannels * m_uMixBits / 8;
    dprintf("[CAudMicMixer] InitAudMicMixer set mixing output format to: freq: %d, channels: %d, bpp: %d, block "
            "align: %d\n",
            m_uMixRate, m_uMixChannels, m_uMixBits, m_uMixBlockAlign);
    // Replaces the constructor's value, now that the mix rate is known: 10000000 / 48000 is about
    // 208.33 units per sample.
    m_fTimePerSample = static_cast<float>(kUnitsPerSecond) / static_cast<float>(m_uMixRate);
    m_uMixFrame = FrameBytes(m_uMixChannels, m_uMixRate, m_uMixBits);
    m_uSpkFrame = FrameBytes(m_uSpkChannels, m_uSpkRate, m_uSpkBits);
    m_uMicFrame = FrameBytes(m_uMicChannels, m_uMicRate, m_uMicBits);
    dprintf("[CAudMicMixer] estimated mix buffer size: %d, mic buffer size: %d, spk buffer size: %d\n", m_uMixFrame,
            m_uMicFrame, m_uSpkFrame);
    // The capturers deliver the mix format; a frame is read at its size.
    m_pSpkSrcBuf.assign(std::max(m_uSpkFrame, m_uMixFrame), 0);
    m_pMicSrcBuf.assign(std::max(m_uMicFrame, m_uMixFrame), 0);
    // Workers started here still see state 0 and only pause. Formats, frame sizes and buffers are
    // all in place before state 1 makes a start possible.
    StartWorker(&m_pSpkThread, "CaptureLoopback", &GCaptureSpk, m_uSpkFrame);
    StartWorker(&m_pMicThread, "CaptureMicrophone", &GCaptureMic, m_uMicFrame);
    m_nState = 1;
  }
  LoadVolumeAdjuster();
  if (m_audio_volume_adjuster) {
    // The format goes in after the mix values are settled, since Mix2Ch16BPS hands the adjuster
    // whole mix frames without describing them again.
    m_audio_volume_adjuster->set_format(static_cast<int>(m_uMixBits), static_cast<int>(m_uMixChannels),
                                        static_cast<int>(m_uMixRate));
    m_audio_volume_adjuster->set_auto_microphone_volume(m_bAutoVolume.load());
  } else {
    dprintf("[CAudMicMixer] error - m_audio_volume_adjuster is NULL\n");
  }
  return ok;
}

// Leaves m_audio_volume_adjuster null when the library, its create function or the instance is
// missing. That is an allowed outcome: the users of the pointer in this code test it, and
// Mix2Ch16BPS falls back to a plain sum.
void CAudMicMixer::LoadVolumeAdjuster() {
  m_hAurivox = LoadAurivox();
  if (!m_hAurivox) return;
  auto create = reinterpret_cast<GetAurivoxInstanceFunction>(dlsym(m_hAurivox, "fnGetAurivoxInstance"));
  if (!create) {
    dprintf("Error to dlsym fnGetAurivoxInstance in Aurivox.so\n");
    return;
  }
  m_audio_volume_adjuster = create();
  if (!m_audio_volume_adjuster) dprintf("Error to CreateAurivoxInstance\n");
  if (!dlsym(m_hAurivox, "fnDeleteAurivoxInstance")) {
    dprintf("Error to dlsym fnDeleteAurivoxInstance in Aurivox.so\n");
    return;
  }
  if (!m_audio_volume_adjuster) return;
  // The two parameters differ in type: the device name goes over as a wide string, the device ID
  // as UTF-8.
  if (!m_szMicName.empty()) {
    std::wstring name = m_szMicName;
    m_audio_volume_adjuster->set_parameter(AUTO_VOLUME_DEVICE_NAME, &name[0]);
  } else if (!m_szMicID.empty()) {
    std::string id = Utf8FromWide(m_szMicID.c_str());
    m_audio_volume_adjuster->set_parameter(AUTO_VOLUME_CAPTURE_DEVICE_ID, &id[0]);
  }
  float userVolume = 3.0f;
  m_audio_volume_adjuster->set_parameter(AUTO_VOLUME_UI_VOLUME, &userVolume);
}

// The instance goes before the library, because its destroy function and its methods are code
// inside that library. Both pointers are cleared, so a second call does nothing.
void CAudMicMixer::VolumeAdjusterFreeLibrary() {
  if (!m_hAurivox) return;
  auto destroy = reinterpret_cast<DeleteAurivoxInstanceFunction>(dlsym(m_hAurivox, "fnDeleteAurivoxInstance"));
  if (!destroy) {
    // The instance's code lives in the library: it stays loaded.
    dprintf("Error to dlsym fnDeleteAurivoxInstance in Aurivox.so\n");
    return;
  }
  if (m_audio_volume_adjuster) destroy(m_audio_volume_adjuster);
  m_audio_volume_adjuster = nullptr;
  dlclose(m_hAurivox);
  m_hAurivox = nullptr;
}

void CAudMicMixer::mixerFreeLibrary() {
  if (m_hVistaMixer) dlclose(m_hVistaMixer);
  m_hVistaMixer = nullptr;
}

// Both inputs and the output hold m_uMixFrame bytes. The result is a byte count, and CaptureAudio
// sends an empty block when it is zero or negative.
int CAudMicMixer::Mix2Ch16BPS(short* out, short* spk, short* mic) {
  if (m_audio_volume_adjuster)
    return m_audio_volume_adjuster->process_data(reinterpret_cast<uint8_t*>(mic), reinterpret_cast<uint8_t*>(spk),
                                                 reinterpret_cast<uint8_t*>(out), static_cast<int>(m_uMixFrame));
  // No processing library: the saturated sum of the two frames.
  const unsigned samples = m_uMixFrame / 2;
  for (unsigned i = 0; i < samples; ++i) {
    // The sum is formed in int because two shorts can leave the 16-bit range: 30000 + 10000 =
    // 40000 is stored as 32767, where a plain cast would flip it to a negative value.
    const int sum = static_cast<int>(spk[i]) + static_cast<int>(mic[i]);
    out[i] = static_cast<short>(std::min(32767, std::max(-32768, sum)));
  }
  return static_cast<int>(m_uMixFrame);
}

// ---- workers ----

int CAudMicMixer::GCaptureSpk(void* context, CTicket* in, CTicket* out) {
  return static_cast<CAudMicMixer*>(context)->ToCaptureSpk(in, out);
}

int CAudMicMixer::GCaptureMic(void* context, CTicket* in, CTicket* out) {
  return static_cast<CAudMicMixer*>(context)->ToCaptureMic(in, out);
}

// A chunk goes in whole or not at all. When it does not fit it is lost, and the ring itself is
// emptied only if the other ring holds nothing, so a backlog that still has a counterpart to be
// mixed with is kept. The ordinary write takes no m_lock; the reset does.
void CAudMicMixer::StoreChunk(CRingBuf* ring, const unsigned char* chunk, unsigned n, const char* what,
                              uint32_t otherFullness) {
  unsigned char* at = nullptr;
  if (ring->LockWrite(n, &at) == n) {
    ring->StoreData(chunk, n);
    ring->UnlockWrite(n);
    return;
  }
  dprintf("[CAudMicMixer] warning! cannot lock enough buffer for %s writing, ret: %d, %s fullness: %d\n", what,
          static_cast<int>(ring->GetSize() - ring->GetBufferFullness()),
          strcmp(what, "spk") == 0 ? "Mic" : "Spk", static_cast<int>(otherFullness));
  if (otherFullness == 0) {
    // The mixing step reads this ring under the lock.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ring->Reset();
  }
}

// Example with equal frames of 1920 bytes: the other ring holds 19200 and the new chunk has 1920,
// so 17280 bytes of silence go in first, and the caller's StoreChunk brings the ring to 19200 as
// well. Old and new sound then leave the rings at the same moment. It must therefore run before
// the chunk is stored.
void CAudMicMixer::Realign(std::atomic<int>* switchState, const char* caller, const char* otherName,
                           const char* expectedName, CRingBuf* ring, CRingBuf* other, const unsigned* ownFrame,
                           const unsigned* otherFrame, unsigned n, const char* ringName) {
  // CaptureAudio holds the same lock for its whole run, so it sees either the switching state or
  // the topped-up ring, not state 0 with the silence still absent.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (switchState->load() != 2) return;
  *switchState = 0;
  // The backlog is scaled by the ratio of the 10 ms frames, which turns equal time into each
  // side's bytes: 19200 bytes at 1920 per frame become 9600 at 960. The product is formed in 64
  // bits, as a full ring of 1048576 bytes times a frame of 4096 or more no longer fits in 32.
  const uint32_t otherFullness = other->GetBufferFullness();
  uint32_t expected =
      *otherFrame ? static_cast<uint32_t>(static_cast<uint64_t>(otherFullness) * *ownFrame / *otherFrame) : 0;
  // Rounded down to whole sample blocks. With a block of 4, 9602 becomes 9600; the odd bytes would
  // otherwise shift the samples and channels of all that follows.
  expected -= expected % m_uMixBlockAlign;
  const uint32_t makeUp = expected > n ? expected - n : 0;
  dprintf("[CAudMicMixer::%s] %s: %u, %s: %u, uDataSize: %u, need to make up: %u\n", caller, otherName, otherFullness,
          expectedName, expected, n, makeUp);
  if (makeUp == 0) {
    dprintf("[CAudMicMixer::%s] no need to fill silence\n", caller);
    return;
  }
  unsigned char* at = nullptr;
  // Without room the two sources stay apart by the shortage. The switch state is already 0, so
  // this is not tried again for the next chunk.
  if (ring->LockWrite(makeUp, &at) != makeUp) {
    dprintf("[CAudMicMixer::%s] Warning! no enough space in %s, give up on making up the shortage\n", caller,
            ringName);
    return;
  }
  std::vector<unsigned char> silence(makeUp, 0);
  ring->StoreData(silence.data(), makeUp);
  ring->UnlockWrite(makeUp);
}

// Shared gate of both workers. Only switch state 1 holds a worker back; in state 2 it has to
// capture, since its next chunk is what triggers Realign. A pause is 1 while the mixer runs, so a
// finished switch is noticed soon, and 10 otherwise.
int CAudMicMixer::WorkerPause(CTicket* in, CTicket* out, int switchState) {
  // Cleared up front, so that the size a worker reads after its capture call does not come from an
  // earlier use of the ticket.
  if (out) out->SetDataSize(0);
  const int state = m_nState.load();
  const bool running = state == 2 || state == 3;
  if (running && switchState != 1 && out) return -1;
  if (in) in->Free();
  if (out) out->Free();
  return running ? 1 : 10;
}

// Order matters: Realign measures the ring before this chunk is in it, the player gets the sound
// before muting wipes it, and the ring gets what is left.
int CAudMicMixer::ToCaptureSpk(CTicket* in, CTicket* out) {
  const int pause = WorkerPause(in, out, m_nSpkSwitch.load());
  if (pause >= 0) return pause;
  IAudioCapturer* cap = m_pLoopCap.load();
  const int result = cap->CaptureAudio(in, out);
  const unsigned n = out->GetDataSize();
  if (n > 0) {
    Realign(&m_nSpkSwitch, "ToCaptureSpk", "uMicBuf", "uExpectedSpkBuf", m_pSpkBuf.get(), m_pMicBuf.get(),
            &m_uSpkFrame, &m_uMicFrame, n, "m_pSpkBuf");
    // The presenter hears the system sound even while it is muted for the
    // stream.
    if (m_bYornEnabled.load()) FeedAudPlayer(out->GetBuffer(), n);
    // Muted sound is stored as zeros rather than skipped. The ring keeps filling at its normal
    // pace, so the mixing step does not take the loopback for starved.
    if (m_bSpkMute.load()) memset(out->GetBuffer(), 0, n);
    // While the microphone is being switched its ring counts as empty, as it does in CaptureAudio.
    // A full loopback ring may then be reset instead of waiting for a partner.
    const uint32_t micFullness = m_nMicSwitch.load() != 0 ? 0 : m_pMicBuf->GetBufferFullness();
    StoreChunk(m_pSpkBuf.get(), out->GetBuffer(), n, "spk", micFullness);
  }
  out->Free();
  return result;
}

// Same path as the loopback worker, without the player and the muting. It also brackets its work
// with m_bMicCapBusy, which SwitchMic waits on before it touches the capturer or the ring, so each
// way out has to clear the flag.
int CAudMicMixer::ToCaptureMic(CTicket* in, CTicket* out) {
  // Set before the switch state is read: SwitchMic sets that state before
  // it reads this flag, so one of the two always sees the other.
  m_bMicCapBusy = true;
  const int pause = WorkerPause(in, out, m_nMicSwitch.load());
  if (pause >= 0) {
    m_bMicCapBusy = false;
    return pause;
  }
  IAudioCapturer* cap = m_pMicCap.load();
  const int result = cap ? cap->CaptureAudio(in, out) : 10;
  // The capturer is handed this ticket along with the call; it is freed here just for the case
  // that there was no call.
  if (!cap && in) in->Free();
  const unsigned n = out->GetDataSize();
  if (n > 0) {
    Realign(&m_nMicSwitch, "ToCaptureMic", "SpkBuf", "uExpectedMicBuf", m_pMicBuf.get(), m_pSpkBuf.get(),
            &m_uMicFrame, &m_uSpkFrame, n, "m_pMicBuf");
    StoreChunk(m_pMicBuf.get(), out->GetBuffer(), n, "mic", m_pSpkBuf->GetBufferFullness());
  }
  // Cleared after the chunk is stored, not right after the capture call: SwitchMic resets the ring
  // and may replace this thread once it sees false.
  m_bMicCapBusy = false;
  out->Free();
  return result;
}

// ---- the mixing step ----

int CAudMicMixer::CaptureAudio(CTicket* in, CTicket* out) {
  // Makes at most one block per call. With F = 1920 bytes, both rings at F or more are mixed
  // normally. If one is short, the call yields an empty block until the other has 7 * 1920 = 13440
  // bytes, 70 ms, and then silence stands in for the short one. During a microphone switch the
  // loopback is mixed with silence at once, without that wait.
  if (in) in->Free();
  if (!out) return 10;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const uint32_t F = m_uMixFrame;
  // F is 0 until the setup has succeeded, so this also turns away calls on a mixer whose setup
  // failed.
  if (F == 0 || out->GetMaxBufferSize() < F) {
    out->SetDataSize(0);
    return 10;
  }
  const bool micSwitching = m_nMicSwitch.load() != 0;
  const uint32_t S = m_pSpkBuf->GetBufferFullness();
  // Counting the microphone as empty keeps its ring untouched here while SwitchMic resets it.
  const uint32_t M = micSwitching ? 0 : m_pMicBuf->GetBufferFullness();
  // Runs once in the object's life, on the first call while capturing: the clock's milliseconds
  // times 10000 become 100 ns units. Calls made during a preview do not use it up.
  if (m_bFirstBlock && m_nState.load() == 2) {
    m_llOutPTS = static_cast<int64_t>(MonotonicMs()) * 10000;
    m_bFirstBlock = false;
  }
  short* spk = reinterpret_cast<short*>(m_pSpkSrcBuf.data());
  short* mic = reinterpret_cast<short*>(m_pMicSrcBuf.data());
  bool take = true;
  if (S >= F && M >= F) {
    m_pSpkBuf->ReadOut(m_pSpkSrcBuf.data(), F);
    m_pSpkBuf->UnlockRead(F);
    m_pMicBuf->ReadOut(m_pMicSrcBuf.data(), F);
    m_pMicBuf->UnlockRead(F);
  } else if (S < F && M >= kStarvedFrames * F) {
    dprintf("[CAudMicMixer] Warning - Mic/Spk unsync, Spk low! %d vs %d\n", static_cast<int>(S), static_cast<int>(M));
    // The incomplete rest goes too, since a full frame of silence takes its place. With S = 960
    // and M = 13440, the 960 bytes are dropped and the microphone is left with 11520, below the
    // threshold, so the next call waits again unless more data has come in.
    Drop(m_pSpkBuf.get(), S);
    memset(spk, 0, F);
    m_pMicBuf->ReadOut(m_pMicSrcBuf.data(), F);
    m_pMicBuf->UnlockRead(F);
  } else if ((!micSwitching && M < F && S >= kStarvedFrames * F) || (micSwitching && S >= F)) {
    if (!micSwitching) {
      dprintf("[CAudMicMixer] Warning - Mic/Spk unsync, Mic low! %d vs %d\n", static_cast<int>(S),
              static_cast<int>(M));
      Drop(m_pMicBuf.get(), M);
    }
    // The buffer still holds the microphone frame of an earlier call, which would be heard again
    // if it were not cleared.
    memset(mic, 0, F);
    m_pSpkBuf->ReadOut(m_pSpkSrcBuf.data(), F);
    m_pSpkBuf->UnlockRead(F);
  } else {
    take = false;
  }
  const int size = take ? Mix2Ch16BPS(reinterpret_cast<short*>(out->GetBuffer()), spk, mic) : 0;
  if (size > 0) {
    out->SetDataSize(std::min(static_cast<unsigned>(size), out->GetMaxBufferSize()));
    // The block carries the time of its first sample; the clock moves on afterwards. 1920 bytes
    // are 480 samples, and 480 * 208.33 advances it by about 100000 units, or 10 ms. Empty blocks
    // do not move it.
    out->m_llTimeStamp = m_llOutPTS;
    m_llOutPTS += static_cast<int64_t>(static_cast<float>(size / static_cast<int>(m_uMixBlockAlign)) * m_fTimePerSample);
  } else {
    out->SetDataSize(0);
  }
  // The limit is 104857 bytes in a meeting and 524288 otherwise, about 0.55 s and 2.7 s at 192000
  // bytes per second. One ring above it is enough to start the flush below.
  const uint32_t limit = m_bMeetingMode.load() ? kRingBytes / 10 : kRingBytes / 2;
  if (S <= limit && M <= limit) return 1;
  // Read again, because the mix above may have taken a frame from each ring since S and M were
  // measured.
  const uint32_t s = m_pSpkBuf->GetBufferFullness();
  const uint32_t m = micSwitching ? 0 : m_pMicBuf->GetBufferFullness();
  const unsigned spkFrameBytes = m_uSpkChannels * m_uSpkBits / 8, micFrameBytes = m_uMicChannels * m_uMicBits / 8;
  // Backlogs are compared as time, since the two formats may differ, and both rings lose the
  // shorter one. With 600000 and 480000 bytes of 48000 Hz 16-bit stereo, that is 3.125 s and 2.5
  // s: each drops 2.5 s, the microphone ring ends empty and the loopback keeps 120000 bytes.
  const int64_t spkUnits = static_cast<int64_t>(s / spkFrameBytes) * kUnitsPerSecond / m_uSpkRate;
  const int64_t micUnits = static_cast<int64_t>(m / micFrameBytes) * kUnitsPerSecond / m_uMicRate;
  // While the microphone is switched its ring is not read: the loopback's
  // backlog alone decides.
  const int64_t units = micSwitching ? spkUnits : std::min(spkUnits, micUnits);
  // Converted to whole sample frames before the multiplication by their size, so a drop cannot end
  // in the middle of a sample.
  const uint32_t spkDrop = static_cast<uint32_t>(units * m_uSpkRate / kUnitsPerSecond) * spkFrameBytes;
  const uint32_t micDrop =
      micSwitching ? 0 : static_cast<uint32_t>(units * m_uMicRate / kUnitsPerSecond) * micFrameBytes;
  Drop(m_pSpkBuf.get(), spkDrop);
  Drop(m_pMicBuf.get(), micDrop);
  // The discarded time is added to the clock, so the next block keeps its true place and the gap
  // shows as a jump in the timestamps.
  m_llOutPTS += units;
  dprintf("[CAudMicMixer] I am overloaded. %d %d, flush %d %d, pts jump: %dms\n", static_cast<int>(s),
          static_cast<int>(m), static_cast<int>(spkDrop), static_cast<int>(micDrop), static_cast<int>(units / 10000));
  return 0;
}

// ---- control ----

bool CAudMicMixer::StartAudioCapture(bool meeting) {
  // From state 1 the rings and clock are reset and both capturers started. From a preview, state
  // 3, the capturers already run, so only the state and the clock change. In state 2 nothing
  // restarts, but the meeting flag and the preset are still applied, as they are set before the
  // state is looked at.
  m_bMeetingMode = meeting;
  dprintf("[CAudMicMixer] StartAudioCapture in (with state %d)\n", m_nState.load());
  if (m_audio_volume_adjuster) {
    // A meeting switches automatic volume on; a start without one leaves the setting as it was.
    if (meeting) EnableAutoVolume(true);
    int preset = meeting ? 1 : 0;
    m_audio_volume_adjuster->set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
  }
  switch (m_nState.load()) {
    case 1: {
      {
        // The inner block ends before the capturers are started, which keeps m_lock from being
        // held over a capturer call.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_pSpkBuf->Reset();
        m_pMicBuf->Reset();
        m_llOutPTS = kStartPTS;
      }
      if (IAudioCapturer* loop = m_pLoopCap.load()) loop->StartAudioCapture(meeting);
      if (IAudioCapturer* mic = m_pMicCap.load()) mic->StartAudioCapture(false);
      // Set last, so the workers begin to pull only after both capturers have been told to start.
      m_nState = 2;
      dprintf("[CAudMicMixer] StartAudioCapture out\n");
      return true;
    }
    case 2:
      return true;
    case 3: {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_nState = 2;
      m_llOutPTS = kStartPTS;
      return true;
    }
    default:
      return false;
  }
}

bool CAudMicMixer::StartAudioPreview() {
  dprintf("[CAudMicMixer] StartAudioPreview in (with state %d)\n", m_nState.load());
  switch (m_nState.load()) {
    // A running capture already delivers what a preview needs, so the call succeeds and state 2 is
    // kept.
    case 2:
    case 3:
      return true;
    case 1: {
      {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_pSpkBuf->Reset();
        m_pMicBuf->Reset();
        m_llOutPTS = kStartPTS;
      }
      m_nState = 3;
      if (IAudioCapturer* loop = m_pLoopCap.load()) loop->StartAudioCapture(false);
      if (IAudioCapturer* mic = m_pMicCap.load()) mic->StartAudioCapture(false);
      dprintf("[CAudMicMixer] StartAudioPreview out\n");
      return true;
    }
    default:
      return false;
  }
}

bool CAudMicMixer::StopAudioCapture() {
  dprintf("[CAudMicMixer] StopAudioCapture in\n");
  if (m_nState.load() == 0) {
    dprintf("[CAudMicMixer] StopAudioCapture out(#2)\n");
    return false;
  }
  // State 1 comes first: the workers pause at their next step instead of calling capturers that
  // are being stopped. Data left in the rings is cleared by the next start from state 1.
  m_nState = 1;
  if (IAudioCapturer* loop = m_pLoopCap.load()) loop->StopAudioCapture();
  if (IAudioCapturer* mic = m_pMicCap.load()) mic->StopAudioCapture();
  dprintf("[CAudMicMixer] StopAudioCapture out\n");
  return true;
}

bool CAudMicMixer::StopAudioPreview() {
  const int state = m_nState.load();
  dprintf("[CAudMicMixer] StopAudioPreview in with state %d\n", state);
  if (state == 0) {
    dprintf("[CAudMicMixer] StopAudioPreview out(#2)\n");
    return false;
  }
  // The end of a preview must not end a real capture, so in state 2 this reports success and stops
  // nothing.
  if (state == 2) return true;
  m_nState = 1;
  if (IAudioCapturer* loop = m_pLoopCap.load()) loop->StopAudioCapture();
  if (IAudioCapturer* mic = m_pMicCap.load()) mic->StopAudioCapture();
  dprintf("[CAudMicMixer] StopAudioPreview out\n");
  return true;
}

// The loopback is muted twice over, in its capturer and by the flag that makes its worker write
// zeros. The microphone relies on its capturer, and the current automatic volume setting is sent
// to the adjuster again first.
bool CAudMicMixer::MuteAudio(EAudSource source, bool mute) {
  if (source == EAudSource_Loopback) {
    m_bSpkMute = mute;
    if (IAudioCapturer* loop = m_pLoopCap.load()) loop->MuteAudio(EAudSource_Loopback, mute);
    return true;
  }
  if (source == EAudSource_Microphone) {
    dprintf("[CAudMicMixer] MuteAudio Microphone to %d\n", mute ? 1 : 0);
    EnableAutoVolume(m_bAutoVolume.load());
    if (IAudioCapturer* mic = m_pMicCap.load()) mic->MuteAudio(EAudSource_Microphone, mute);
    return true;
  }
  return false;
}

// -2 means not running; 0 can also mean that there is no adjuster to measure the level.
float CAudMicMixer::GetVolumeLevel(int channel) {
  const int state = m_nState.load();
  if (state != 2 && state != 3) return -2.0f;
  return m_audio_volume_adjuster ? m_audio_volume_adjuster->get_volume_level(channel) : 0.0f;
}

// Reports the mixed format, not that of either source, and skips null pointers. Until the setup
// has settled it, these are the defaults of the fields.
bool CAudMicMixer::GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) {
  if (channels) *channels = m_uMixChannels;
  if (rate) *rate = m_uMixRate;
  if (bits) *bits = m_uMixBits;
  return true;
}

// The flag is kept even without an adjuster; MuteAudio reads it back to send the setting again.
bool CAudMicMixer::EnableAutoVolume(bool enable) {
  m_bAutoVolume = enable;
  if (m_audio_volume_adjuster) m_audio_volume_adjuster->set_auto_microphone_volume(enable);
  return true;
}

bool CAudMicMixer::EnableAutoLoopbackVolumeDecrease(bool enable) {
  if (!m_audio_volume_adjuster) {
    dprintf("[CAudMicMixer] Error - m_audio_volume_adjuster not exist\n");
    return false;
  }
  // The parameter is passed by address, so the value needs a variable of its own.
  bool value = enable;
  m_audio_volume_adjuster->set_parameter(AUTO_VOLUME_DECREASE_LOOPBACK_VOLUME, &value);
  return true;
}

bool CAudMicMixer::EnablePanelistAudioSetting(bool on) {
  dprintf("[CAudMicMixer::EnablePanelistAudioSetting] %d\n", on ? 1 : 0);
  if (on == m_bPanelist)
    dprintf("[CAudMicMixer::EnablePanelistAudioSetting] already set AudioDeviceID\n");
  else
    dprintf(m_bPanelist ? "[CAudMicMixer::EnablePanelistAudioSetting] on -> off\n"
                        : "[CAudMicMixer::EnablePanelistAudioSetting] off->on\n");
  // The device call follows even when the setting has not changed; the comparison above affects
  // the log alone.
  m_bPanelist = on;
  EnableYornAudioDevice(on);
  return true;
}

// Takes the lock that AudMicMixerCallback holds during the call. Once this returns, the previous
// callback is no longer running and its context may go. For the same reason a callback must not
// call SetCallback: the mutex is not recursive and would deadlock.
void CAudMicMixer::SetCallback(AudioCaptureCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(m_callbackLock);
  m_callback = callback;
  m_callbackContext = context;
}

void CAudMicMixer::AudMicMixerCallback(int event, EAudSource source) {
  std::lock_guard<std::mutex> lock(m_callbackLock);
  if (m_callback) m_callback(m_callbackContext, event, source);
}

// The source reported by the capturer is ignored and replaced by the microphone, so the owner sees
// the role in this mixer.
void CAudMicMixer::GAudMicMixerCallbackFromMic(void* context, int event, EAudSource) {
  static_cast<CAudMicMixer*>(context)->AudMicMixerCallback(event, EAudSource_Microphone);
}

void CAudMicMixer::GAudMicMixerCallbackFromSpk(void* context, int event, EAudSource) {
  static_cast<CAudMicMixer*>(context)->AudMicMixerCallback(event, EAudSource_Loopback);
}

// Echo cancellation is the one part that can be reset here; other values are ignored.
void CAudMicMixer::ResetAudioDsp(EAudioDsp dsp) {
  if (dsp == EAudioDsp_EchoCancellation && m_audio_volume_adjuster)
    m_audio_volume_adjuster->set_parameter(AUTO_VOLUME_RESET_ECHO_CANCEL, nullptr);
}

// Replaces the microphone while the mixer runs: hold the worker back, wait out its current call,
// close the old capturer, open the new one, adapt buffers and worker, then hand over to Realign. A
// return of false after the switch has begun leaves state 1, in which the microphone worker pauses
// and the mix continues with the loopback alone.
bool CAudMicMixer::SwitchMic(wchar_t* name, wchar_t* uniqueId) {
  if (!name && !uniqueId) {
    dprintf("[CAudMicMixer::SwitchMic] Error! null input args\n");
    return false;
  }
  dprintf(L"[CAudMicMixer::SwitchMic] pDeviceName:%ls, pDeviceID:%ls\n", name ? name : L"*",
          uniqueId ? uniqueId : L"*");
  // Either match is enough; a null argument is left out of the comparison.
  if (name && m_szMicName == Bounded(name)) {
    dprintf("[CAudMicMixer::SwitchMic] Switch to same mic (name)\n");
    return true;
  }
  if (uniqueId && m_szMicID == Bounded(uniqueId)) {
    dprintf("[CAudMicMixer::SwitchMic] Switch to same mic (id)\n");
    return true;
  }
  {
    // Taking the lock waits for a mixing step in progress. Steps after it see the switch and leave
    // the microphone ring alone.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_nMicSwitch = 1;
  }
  const uint64_t start = MonotonicMs();
  uint64_t lastLine = start;
  // The worker may be inside the old capturer or writing to the ring. The wait ends after 2000 ms
  // with the old capturer still in its slot, because closing it under a running call would pull it
  // away from the worker.
  while (m_bMicCapBusy.load()) {
    const uint64_t now = MonotonicMs();
    if (now - start >= kMicBusyWaitMs) {
      dprintf("[CAudMicMixer::SwitchMic] Error! mic capture still busy after %lu ms\n",
              static_cast<unsigned long>(now - start));
      return false;
    }
    if (now - lastLine > 100) {
      dprintf("[CAudMicMixer::SwitchMic] Warning! wait for mic cap done, elapsed %lu ms\n",
              static_cast<unsigned long>(now - start));
      lastLine = now;
    }
    SleepEX(1);
  }
  if (IAudioCapturer* old = m_pMicCap.exchange(nullptr)) {
    old->StopAudioCapture();
    // The callback is taken off before Close, so that late events of the old device do not reach
    // the mixer.
    old->SetCallback(nullptr, nullptr);
    old->Close();
  }
  if (!m_pMicBuf) m_pMicBuf.reset(new CRingBuf(kRingBytes));
  m_pMicBuf->Reset();
  // Stored before the creation because CreateMicCapturer reads these fields. A null argument
  // empties its field, so a switch by ID alone does not pick up the old name.
  m_szMicName = Bounded(name);
  m_szMicID = Bounded(uniqueId);
  IAudioCapturer* cap = CreateMicCapturer();
  if (!cap) {
    dprintf("[CAudMicMixer] Error! Cannot create microphone audio capture device\n");
    return false;
  }
  cap->SetCallback(&GAudMicMixerCallbackFromMic, this);
  unsigned channels = 0, rate = 0, bits = 0;
  if (!cap->GetAudioParam(&channels, &rate, &bits) || FrameBytes(channels, rate, bits) == 0) {
    dprintf("[CAudMicMixer::SwitchMic] Error! GetAudioParam failed\n");
    cap->SetCallback(nullptr, nullptr);
    cap->Close();
    return false;
  }
  const unsigned frame = FrameBytes(channels, rate, bits);
  const bool resized = frame != m_uMicFrame;
  // The worker's tickets are sized by the frame: a new one. It is stopped
  // outside the lock, which its re-alignment takes.
  if (resized) m_pMicThread.reset();
  {
    // CaptureAudio and Realign read the format, and the mixing step uses the source buffer, under
    // this lock; they must not meet a half-changed set.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_uMicChannels = channels;
    m_uMicRate = rate;
    m_uMicBits = bits;
    if (resized) {
      m_uMicFrame = frame;
      // The larger of the two sizes, since the mixing step reads a full mix frame into it even if
      // the microphone's own frame is smaller.
      m_pMicSrcBuf.assign(std::max(m_uMicFrame, m_uMixFrame), 0);
    }
  }
  if (resized) {
    StartWorker(&m_pMicThread, "CaptureMicrophone", &GCaptureMic, m_uMicFrame);
    dprintf("[CAudMicMixer::SwitchMic] re-created MicCap thread\n");
    dprintf("[CAudMicMixer::SwitchMic] m_pMicSrcBuf ready, estimated mix buffer size: %d, mic buffer size: %d\n",
            m_uMixFrame, m_uMicFrame);
  }
  // Published while the switch state is still 1, so the worker does not use the capturer before it
  // has been started.
  m_pMicCap = cap;
  if (!cap->StartAudioCapture(false)) {
    dprintf("[CAudMicMixer::SwitchMic] Error! starting MicCap failed\n");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The last step: state 2 releases the worker, whose first chunk makes Realign fill the gap and
  // set 0. Until then CaptureAudio goes on without the microphone.
  m_nMicSwitch = 2;
  return true;
}

// Takes no m_lock, so the caller must have ended its CaptureAudio calls first: the rings and the
// adjuster that call uses are released here.
void CAudMicMixer::Close() {
  dprintf("[CAudMicMixer] ~CAudMicMixer in\n");
  mixerFreeLibrary();
  if (m_bYornEnabled.load()) RestoreOnClose();
  ReleaseAudPlayer();
  m_DefaultAudioDeviceUID.clear();
  m_DefaultSysAudDeviceUID.clear();
  // From here on the workers pause. They are stopped and destroyed before the capturers and rings,
  // because their steps use both.
  m_nState = 0;
  if (m_pSpkThread) m_pSpkThread->StopThread();
  if (m_pMicThread) m_pMicThread->StopThread();
  m_pSpkThread.reset();
  m_pMicThread.reset();
  for (std::atomic<IAudioCapturer*>* slot : {&m_pLoopCap, &m_pMicCap}) {
    if (IAudioCapturer* cap = slot->exchange(nullptr)) {
      cap->StopAudioCapture();
      cap->SetCallback(nullptr, nullptr);
      cap->Close();
    }
  }
  m_pSpkBuf.reset();
  m_pMicBuf.reset();
  VolumeAdjusterFreeLibrary();
  dprintf("[CAudMicMixer] ~CAudMicMixer out\n");
  // The pointer is dead after this, for the caller too, and no member may be touched below it.
  delete this;
}

}  // namespace zorvik
