// The hub's side of the recording set: choosing, creating, switching and
// closing it.
#include "zorvik/capture/aven_hub.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

unsigned CAven::SilenceRate() { return m_pIAudioCapturer.load() ? m_uSampleRate.load() : 0; }

bool CAven::SetOutputFileName(wchar_t* name) {
  dprintf(L"[CAven::SetOutputFileName] >> (state:%d) (wFilename = %ls)\n", m_nAvenState.load(), name ? name : L"NULL");
  if (!name) {
    bool named;
    {
      KAutoLock lock(m_set.Lock());
      named = !m_set.Name().empty();
    }
    CloseOutputFile(named);
    dprintf(L"[CAven::SetOutputFileName] << (return false) (wFilename is NULL!)\n");
    return false;
  }
  if (!RecordingSetNameFits(name)) {
    dprintf(L"[CAven::SetOutputFileName] << (return false) (name too long)\n");
    return false;
  }
  {
    KAutoLock lock(m_set.Lock());
    if (m_set.Name() == name) {
      dprintf(L"[CAven::SetOutputFileName] << (return true) (same file)\n");
      return true;
    }
  }
  if (m_nAvenState.load() == kAvenWorking) {
    m_nAvenState.store(kAvenSwitching);
    for (auto& slot : m_pVEnc) {
      if (IVEnc* encoder = slot.load()) encoder->RefreshVideo(2);
    }
    if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) capturer->StartAudioCapture(false);
    if (IAEnc* encoder = m_pAEnc.load()) encoder->Flush();
    CloseOutputFile(true);
    CreateOutputFile(name);
    m_nAvenState.store(kAvenWorking);
    dprintf(L"[CAven::SetOutputFileName] << (return true) (1)\n");
    return true;
  }
  {
    KAutoLock lock(m_set.Lock());
    m_set.SetName(name);
  }
  dprintf(L"[CAven::SetOutputFileName] << (return true) (2)\n");
  return true;
}

void CAven::CreateOutputFile(const wchar_t* name) {
  dprintf("[CAven::CreateOutputFile] >> (wOutputFile = \"%ls\")\n", name ? name : L"(NULL)");
  ESetFile missing;
  {
    KAutoLock lock(m_set.Lock());
    missing = m_set.Create(name);
  }
  m_llAudioFedPts.store(-1);
  if (missing == kSetIndex) {
    dprintf("[CAven] Error! Fail to create index file. Disk full/no permission?\n");
  } else if (missing == kSetVideo) {
    dprintf("[CAven] Error! Fail to create video file #0. Disk full/no permission?\n");
  } else if (missing == kSetAudioFile) {
    dprintf("[CAven] Error! Fail to create audio file. Disk full/no permission?\n");
  }
  if (missing != kSetNoFailure) Notify(EAven_Notify_FileFailed, static_cast<unsigned>(missing));
  dprintf("[CAven::CreateOutputFile] <<\n");
}

void CAven::CloseOutputFile(bool resetEncoder) {
  std::wstring name;
  {
    KAutoLock lock(m_set.Lock());
    name = m_set.Name();
  }
  dprintf("[CAven::CloseOutputFile] >> (bResetEncoder:%d) (m_wOutputFilename = \"%ls\")\n", resetEncoder ? 1 : 0,
          name.c_str());
  // The flushed frames take the normal video path before the set closes.
  if (resetEncoder) {
    if (IVEnc* encoder = m_pVEnc[0].load()) encoder->CloseData();
  }
  {
    KAutoLock lock(m_set.Lock());
    m_set.Close(SilenceRate());
  }
  dprintf("[CAven::CloseOutputFile] << (bResetEncoder:%d) (m_wOutputFilename = \"%ls\")\n", resetEncoder ? 1 : 0,
          L"");
}

}  // namespace zorvik
