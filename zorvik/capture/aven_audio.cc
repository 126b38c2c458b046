// The hub's audio side: the microphone source, preview, mute and the two
// audio workers.
#include "zorvik/capture/aven_hub.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

constexpr unsigned kCaptureTickets = 200;
constexpr size_t kMaxNameChars = 1024;

std::wstring Bounded(const wchar_t* text) {
  if (!text) return std::wstring();
  std::wstring value(text);
  if (value.size() > kMaxNameChars) value.resize(kMaxNameChars);
  return value;
}

}  // namespace

void CAven::CreateCaptureWorker() {
  const unsigned bytes = 8 * (m_uBits.load() / 8 * m_uSampleRate.load() * m_uChannels.load() / 100);
  dprintf("[CAven] estimated raw wave buffer size: %d\n", static_cast<int>(bytes));
  m_pCaptureWorker.store(new CThreader("CaptureRawAudio", CaptureRawAudioStep, this, false, kCaptureTickets, bytes));
}

int CAven::CaptureRawAudioStep(void* context, CTicket*, CTicket* out) {
  auto* self = static_cast<CAven*>(context);
  const bool active = self->m_nAvenState.load() == kAvenWorking || self->m_bAudioInPreviewMode.load();
  std::lock_guard<std::recursive_mutex> lock(self->m_capturerLock);
  IAudioCapturer* capturer = self->m_pIAudioCapturer.load();
  if (!active || !capturer || !out) {
    if (out) out->Free();
    return active ? 33 : 15;
  }
  out->SetDataSize(0);
  const int wait = capturer->CaptureAudio(nullptr, out);
  CThreader* encode = self->m_pEncodeAACWorker.load();
  if (out->GetDataSize() == 0 || !encode) {
    out->Free();
    return wait;
  }
  if (ITivo* tivo = self->m_pTivo.load()) {
    tivo->PushAudio(7, out->GetBuffer(), out->GetDataSize(), self->m_uChannels.load(), self->m_uBits.load(),
                    self->m_uSampleRate.load());
  }
  encode->ProcessTicket(out);
  return wait;
}

int CAven::EncodeAACStep(void* context, CTicket* in, CTicket* out) {
  auto* self = static_cast<CAven*>(context);
  IAEnc* encoder = self->m_pAEnc.load();
  if (self->m_nAvenState.load() == kAvenWorking && encoder) {
    encoder->EncodeOneFrame(in, out);
  } else if (out) {
    out->Free();
  }
  return -1;
}

void CAven::ReplaceCapturer(IAudioCapturer* capturer) {
  std::lock_guard<std::recursive_mutex> lock(m_capturerLock);
  IAudioCapturer* old = m_pIAudioCapturer.exchange(capturer);
  if (old) old->Close();
}

void CAven::CaptureCallback(void* context, int event, EAudSource source) {
  if (source == EAudSource_Microphone) {
    static_cast<CAven*>(context)->Notify(EAven_Notify_Microphone, static_cast<unsigned>(event));
  }
}

bool CAven::SetMicrophone(wchar_t* name) {
  dprintf("\n");
  if (name) {
    dprintf("[CAven::SetMicrophone] >> (m_bAudioInPreviewMode:%d, m_pIAudioCapturer = 0x%p, m_nAvenState = %d) "
            "(pMicName = \"%ls\")\n",
            m_bAudioInPreviewMode.load() ? 1 : 0, static_cast<void*>(m_pIAudioCapturer.load()), m_nAvenState.load(),
            name);
  } else {
    dprintf("[CAven::SetMicrophone] >> (m_pIAudioCapturer = 0x%p, m_nAvenState = %d) (pMicName is NULL)\n",
            static_cast<void*>(m_pIAudioCapturer.load()), m_nAvenState.load());
  }
  if (m_nAvenState.load() == kAvenWorking) {
    dprintf("[CAven::SetMicrophone] << (return false) (Warning! In running state. Microphone is not switched.)\n");
    return false;
  }
  if (m_bAudioInPreviewMode.load()) {
    dprintf("[CAven::SetMicrophone] << (return false) (Warning! In preview mode. Microphone is not switched.)\n");
    return false;
  }
  m_wMicName = Bounded(name);
  ReplaceCapturer(nullptr);
  EAudSource source;
  std::wstring device = m_wMicName;
  if (!m_wMicName.empty() && m_bPanelistAudioSetting.load()) {
    source = EAudSource_Mixed;
    dprintf("[CAven] Create audio mixer capture source\n");
  } else if (!m_wMicName.empty() && IsYornAudioDeviceReady() && m_bUsedByWebinarHost.load()) {
    source = EAudSource_Mixed;
    dprintf("[CAven] Create audio mix capture source for single presenter case (has YornAudioDevice)\n");
  } else if (!m_wMicName.empty()) {
    source = EAudSource_Microphone;
    dprintf("[CAven] Create audio microphone only\n");
  } else {
    source = EAudSource_Loopback;
    device = L"*";
    dprintf("[CAven] Designated audio loopback only\n");
  }
  IAudioCapturer* capturer = CreateAudioCap(source, &device[0]);
  if (capturer) capturer->SetCallback(CaptureCallback, this);
  ReplaceCapturer(capturer);
  const bool ok = capturer != nullptr;
  dprintf("[CAven::SetMicrophone] << bResult:%d, (m_pIAudioCapturer = 0x%p, m_nAvenState = %d) "
          "(m_bAudioInPreviewMode:%d)\n",
          ok ? 1 : 0, static_cast<void*>(capturer), m_nAvenState.load(), m_bAudioInPreviewMode.load() ? 1 : 0);
  dprintf("\n");
  return ok;
}

bool CAven::SetMicrophoneWithID(wchar_t* id) {
  dprintf("\n");
  dprintf("[CAven::SetMicrophoneWithID] >> (m_pIAudioCapturer = 0x%p, m_nAvenState = %d)\n",
          static_cast<void*>(m_pIAudioCapturer.load()), m_nAvenState.load());
  if (m_nAvenState.load() == kAvenWorking) {
    dprintf("[CAven::SetMicrophoneWithID] << (return false) (Warning! In running state. Microphone is not switched.)\n");
    dprintf("\n");
    return false;
  }
  if (m_bAudioInPreviewMode.load()) {
    dprintf("[CAven::SetMicrophoneWithID] << (return false) (Warning! In preview mode. Microphone is not switched.)\n");
    dprintf("\n");
    return false;
  }
  m_wMicId = Bounded(id);
  dprintf(L"[CAven] SetMicrophoneWithID to >%ls<\n", m_wMicId.c_str());
  ReplaceCapturer(nullptr);
  IAudioCapturer* capturer;
  if (!m_wMicId.empty()) {
    dprintf("[CAven] Create audio mix capture source\n");
    capturer = CreateAudioCapWithID(EAudSource_Mixed, &m_wMicId[0]);
  } else {
    dprintf("[CAven] Designated audio loopback only\n");
    wchar_t any[] = L"*";
    capturer = CreateAudioCap(EAudSource_Loopback, any);
  }
  if (capturer) capturer->SetCallback(CaptureCallback, this);
  ReplaceCapturer(capturer);
  dprintf("[CAven::SetMicrophoneWithID] << (m_pIAudioCapturer = 0x%p, m_nAvenState = %d)\n",
          static_cast<void*>(capturer), m_nAvenState.load());
  dprintf("\n");
  return true;
}

bool CAven::IsMicrophoneEffectOn() {
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  return capturer && capturer->IsMicrophoneEffectOn();
}

bool CAven::StartAudioPreview() {
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  if (!capturer) {
    dprintf("[CAven] Warning - StartAudioPreview is called but microphone is not assigned yet\n");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_previewLock);
  dprintf("[CAven] (StartAudioPreview)>>\n");
  if (!m_pCaptureWorker.load()) CreateCaptureWorker();
  capturer->StartAudioPreview();
  m_bAudioInPreviewMode.store(true);
  dprintf("[CAven] (StartAudioPreview) <<\n");
  return true;
}

bool CAven::StopAudioPreview() {
  std::lock_guard<std::recursive_mutex> lock(m_previewLock);
  dprintf("[CAven] (StopAudioPreview) >>\n");
  m_bAudioInPreviewMode.store(false);
  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) capturer->StopAudioPreview();
  dprintf("[CAven] (StopAudioPreview) <<\n");
  return true;
}

float CAven::GetVolumeLevel(int channel) {
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  if (!capturer) {
    dprintf("[CAven] Warning - GetVolumeLevel is called but microphone device is not set yet created\n");
    return 0.0f;
  }
  const float level = capturer->GetVolumeLevel(channel);
  if (level == -2.0f) {
    dprintf("[CAven] Warning - GetVolumeLevel is called in non-working state.\n");
    return 0.0f;
  }
  if (level == -1.0f) dprintf("[CAven] Warning - GetVolumeLevel will return -1.0.\n");
  return level;
}

void CAven::MuteAudio(EAvenAudioSource mask) {
  dprintf("CAven::MuteAudio AudioSource: %d\n", static_cast<int>(mask));
  m_nMuteMask.store(mask);
  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) {
    capturer->MuteAudio(EAudSource_Microphone, (mask & EAvenAudioSource_Mic) != 0);
    capturer->MuteAudio(EAudSource_Loopback, (mask & EAvenAudioSource_Loopback) != 0);
  }
}

void CAven::EnableAutoVolume(bool enable) {
  dprintf("CAven::EnableAutoVolume bEnable: %d\n", enable ? 1 : 0);
  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) capturer->EnableAutoVolume(enable);
}

bool CAven::EnableAutoLoopbackVolumeDecrease(bool enable) {
  dprintf("CAven::EnableAutoLoopbackVolumeDecrease bEnable: %d\n", enable ? 1 : 0);
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  if (!capturer) {
    dprintf("[CAven::EnableAutoLoopbackVolumeDecrease] Error - m_pIAudioCapturer not exists\n");
    return false;
  }
  return capturer->EnableAutoLoopbackVolumeDecrease(enable);
}

bool CAven::EnablePanelistAudioSetting(bool on) {
  dprintf("CAven::EnablePanelistAudioSetting %d\n", on ? 1 : 0);
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  if (!capturer || capturer->EnablePanelistAudioSetting(on)) {
    m_bPanelistAudioSetting.store(on);
    return true;
  }
  dprintf("[CAven::EnablePanelistAudioSetting] Error! fail\n");
  return false;
}

bool CAven::GetAudioFormat(unsigned* channels, unsigned* rate, unsigned* bits) {
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  return capturer && capturer->GetAudioParam(channels, rate, bits);
}

void CAven::SetAudioBitrate(int bitrate) {
  if (IAEnc* encoder = m_pAEnc.load()) encoder->SetBitrate(bitrate);
}

void CAven::ResetAudioDsp(EAvenAudioDsp dsp) {
  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) capturer->ResetAudioDsp(static_cast<EAudioDsp>(dsp));
}

bool CAven::SwitchMic(wchar_t* name, wchar_t* id) {
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  if (!capturer) {
    dprintf("[CAven::SwitchMic] Error! audio capturer not exists\n");
    return false;
  }
  return capturer->SwitchMic(name, id);
}

bool CAven::SwitchSpk(wchar_t* id, wchar_t* name) {
  m_wSpeakerName = Bounded(name);
  IAudioCapturer* capturer = m_pIAudioCapturer.load();
  if (!capturer) {
    dprintf("[CAven::SwitchSpk] Error! audio capturer not exists\n");
    return true;
  }
  return capturer->SwitchSpk(id, name);
}

void CAven::EnableQA(bool enable) {
  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) capturer->EnableQA(enable);
}

}  // namespace zorvik
