// Microphone preview through the live-stream kernel's encoding hub: only its
// audio capture is used, in preview mode, for the level.
#include "modules/VXMShell/recording/transcode_manager.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/module_dir.h"
#include "zorvik/capture/aven.h"

namespace {

typedef zorvik::IAven* (*CreateAvenFn)(unsigned width, unsigned height, unsigned kbps);

constexpr unsigned kAvenWidth = 1280;
constexpr unsigned kAvenHeight = 720;
constexpr unsigned kAvenKbps = 1500;

void Here() {}

}  // namespace

bool VXMShell::InitAven() {
  PyAutoUnlock unlock;
  // Opened once: a second open would only add a reference no release drops.
  if (!m_hZorvik.IsOpen()) {
    std::string error;
    if (!m_hZorvik.Open(ModuleDirectoryOf(reinterpret_cast<const void*>(&Here)) + ZORVIK_PATH, &error)) return false;
  }
  if (m_pAven) return true;
  std::string error;
  auto create = reinterpret_cast<CreateAvenFn>(m_hZorvik.Find("CreateAven", &error));
  if (!create) return false;
  m_pAven = create(kAvenWidth, kAvenHeight, kAvenKbps);
  if (m_pAven) m_pAven->MuteAudio(zorvik::EAvenAudioSource_None);
  return true;
}

bool VXMShell::ReleaseAven() {
  PyAutoUnlock unlock;
  ReleaseAvenHub();
  return true;
}

void VXMShell::ReleaseAvenHub() {
  if (m_pAven) {
    m_pAven->StopAven();
    m_pAven->ReleaseAven();
    m_pAven = nullptr;
  }
  std::string error;
  m_hZorvik.Close(&error);
}

bool VXMShell::SetAvenMicrophone(const wchar_t* name) {
  PyAutoUnlock unlock;
  return m_pAven && m_pAven->SetMicrophone(const_cast<wchar_t*>(name));
}

bool VXMShell::EnableMicPreview() {
  PyAutoUnlock unlock;
  return m_pAven && m_pAven->StartAudioPreview();
}

bool VXMShell::DisableMicPreview() {
  PyAutoUnlock unlock;
  return m_pAven && m_pAven->StopAudioPreview();
}

double VXMShell::GetMicPreviewVolume(int index) {
  PyAutoUnlock unlock;
  return m_pAven ? m_pAven->GetVolumeLevel(index) : 0.0;
}

bool VXMShell::EnableAvenPanelistAudioSetting(bool enable) {
  return m_pAven && m_pAven->EnablePanelistAudioSetting(enable);
}
