// The mixer's bypass: the virtual device as the default output while it is
// enabled, and the captured system sound played on the saved real output.
#include <utility>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"
#include "zorvik/capture/aud_mic_mixer.h"
#include "zorvik/capture/audio_devices.h"
#include "zorvik/capture/yorn_audio_device.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {

#define ENABLE_LINE "[CAudMicMixer::EnableYornAudioDevice] "

bool CAudMicMixer::CreateAudPlayer() {
  SAudioDescriptor descriptor = kDefaultAudioDescriptor;
  IWiShow* player = CreateWiShow(nullptr, 0, 0, &descriptor, nullptr, nullptr, nullptr, nullptr, false, false);
  if (!player) {
    dprintf("[CAudMicMixer] CreateAudPlayer CreateWiShow fail\n");
    return false;
  }
  dprintf("[CAudMicMixer] CreateAudPlayer Succeed\n");
  std::lock_guard<std::mutex> lock(m_playerLock);
  m_pAudPlayer = player;
  m_bPlayerHasOutput = false;
  return true;
}

void CAudMicMixer::ReleaseAudPlayer() {
  IWiShow* player = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_playerLock);
    std::swap(player, m_pAudPlayer);
    m_bPlayerHasOutput = false;
  }
  // Closed outside the lock: the loopback worker never waits for it.
  if (player) player->CloseWiShow();
}

bool CAudMicMixer::PointAudPlayer(const char* caller) {
  std::lock_guard<std::mutex> lock(m_playerLock);
  if (!m_pAudPlayer || m_DefaultAudioDeviceUID.empty()) return false;
  const char* device = m_DefaultAudioDeviceUID.c_str();
  const bool ok = m_pAudPlayer->SetWiShowOption(kWiShowOptionOutputDevice, &device);
  if (!ok) dprintf("[%s] Error! Set WiShow Option fail\n", caller);
  m_bPlayerHasOutput = m_bPlayerHasOutput || ok;
  return ok;
}

void CAudMicMixer::FeedAudPlayer(unsigned char* data, unsigned size) {
  std::lock_guard<std::mutex> lock(m_playerLock);
  // A player without an output would refuse (and log) every chunk.
  if (m_pAudPlayer && m_bPlayerHasOutput) m_pAudPlayer->FeedAudioData(0, data, size, 0);
}

void CAudMicMixer::DisableYornAudioDevice() {
  dprintf(ENABLE_LINE "(on->off)\n");
  dprintf(SetYornAudioDeviceExpose(m_uYornDeviceID, false) ? ENABLE_LINE "ok - SetYornAudioDeviceExpose off - success\n"
                                                           : ENABLE_LINE "Warning! SetYornAudioDeviceExpose off - fail\n");
  int mode = 0;
  const bool used = IsYornAudioDeviceUsingWrap(&mode) && mode > 0;
  if (!used) {
    dprintf(ChangeAudioOutput(&m_DefaultAudioDeviceID) ? ENABLE_LINE "Warning - default audio output is reverted\n"
                                                       : ENABLE_LINE "Warning - ! ChangeAudioOutput() fail\n");
    dprintf(ChangeDefaultSysAudOutput(&m_DefaultSysAudDeviceID)
                ? ENABLE_LINE "Warning - default system audio output is reverted\n"
                : ENABLE_LINE "Warning - ! ChangeDefaultSysAudOutput() fail\n");
  } else {
    dprintf(ENABLE_LINE "Warning - YornAudioDevice is used by VXAPP (on->off)\n");
  }
  ReleaseAudPlayer();
  m_bAudioDeviceIDSet = false;
}

bool CAudMicMixer::EnableYornAudioDeviceOn() {
  dprintf(ENABLE_LINE "(off->on)\n");
  int mode = 0;
  const bool used = IsYornAudioDeviceUsingWrap(&mode) && mode > 0;
  dprintf(used ? ENABLE_LINE "Warning - YornAudioDevice is used by VXAPP (off->on)\n"
               : ENABLE_LINE "ok - YornAudioDevice is not used by VXAPP (off->on)\n");
  const bool moved = FixWrongAudioSetting(&m_DefaultAudioDeviceUID, &m_DefaultAudioDeviceID, &m_DefaultSysAudDeviceUID,
                                          &m_DefaultSysAudDeviceID);
  if (m_audio_volume_adjuster) m_audio_volume_adjuster->update_audio_output_volume(20);
  bool hadPlayer = false;
  {
    std::lock_guard<std::mutex> lock(m_playerLock);
    hadPlayer = m_pAudPlayer != nullptr;
  }
  if (hadPlayer) {
    dprintf(ENABLE_LINE "Release AudPlayer before create\n");
    ReleaseAudPlayer();
  }
  // Only a player failure fails the switch.
  if (!CreateAudPlayer()) {
    dprintf(ENABLE_LINE "error -  CreateAudPlayer fail\n");
    return false;
  }
  if (m_bAudioDeviceIDSet.load()) {
    dprintf(ENABLE_LINE "Warning! already set AudioDeviceID\n");
    return true;
  }
  if (!moved) {
    if (m_DefaultAudioDeviceID == 0 || m_DefaultAudioDeviceUID.empty())
      GetDefaultAudioOutput(&m_DefaultAudioDeviceID, &m_DefaultAudioDeviceUID);
    if (m_DefaultSysAudDeviceID == 0 || m_DefaultSysAudDeviceUID.empty())
      GetDefaultSystemAudioOutput(&m_DefaultSysAudDeviceID, &m_DefaultSysAudDeviceUID);
  }
  const bool muted = GetAudioDeviceMute(m_DefaultAudioDeviceID);
  m_uYornDeviceID = 0;
  if (!GetAudioDeviceID(kYornAudioDevice, &m_uYornDeviceID)) {
    dprintf(ENABLE_LINE "error - Can't find YornAudioDevice\n");
    return true;
  }
  dprintf(SetYornAudioDeviceExpose(m_uYornDeviceID, true) ? ENABLE_LINE "ok - SetYornAudioDeviceExpose on - success\n"
                                                          : ENABLE_LINE "Warning! SetYornAudioDeviceExpose on - fail\n");
  dprintf(ENABLE_LINE "Set AudioQueue to DefaultAudioDevice\n");
  PointAudPlayer("CAudMicMixer::EnableYornAudioDevice");
  bool ok = true;
  if (!used) {
    if (!ChangeAudioOutput(&m_uYornDeviceID)) {
      dprintf(ENABLE_LINE "Warning! ChangeAudioOutput YornAudioDevice fail\n");
      return true;
    }
    if (!SetYornAudioDeviceVolume(m_uYornDeviceID, 100.0f, muted)) {
      dprintf(ENABLE_LINE "Warning! SetYornAudioDeviceVolume fail\n");
      ok = false;
    }
  } else {
    dprintf(ENABLE_LINE "Warning - YornAudioDevice is used by VXAPP already, doen't default audio output\n");
  }
  if (ok && muted) {
    ok = SetAudioDeviceMute(m_DefaultAudioDeviceID, false);
    dprintf(ok ? ENABLE_LINE "ok - Unmute DefaultAudioDevice success\n"
               : ENABLE_LINE "Error! Unmute DefaultAudioDevice fail\n");
  }
  if (ok && !used) {
    ok = ChangeDefaultSysAudOutput(&m_uYornDeviceID);
    dprintf(ok ? ENABLE_LINE "ok - ChangeDefaultSysAudOutput to YornAudioDevice success\n"
               : ENABLE_LINE "Error! ChangeDefaultSysAudOutput YornAudioDevice fail\n");
  }
  // The server moves the player along with the default: back to the real
  // output, or the device would play into itself.
  if (!used) PointAudPlayer("CAudMicMixer::EnableYornAudioDevice");
  if (ok) m_bAudioDeviceIDSet = true;
  return true;
}

bool CAudMicMixer::EnableYornAudioDevice(bool enable) {
  dprintf(ENABLE_LINE "(bEnable:%d)\n", enable ? 1 : 0);
  if (enable == m_bYornEnabled.load()) {
    dprintf(ENABLE_LINE "already set AudioDeviceID\n");
    return true;
  }
  if (!enable) {
    DisableYornAudioDevice();
  } else {
    if (!EnableYornAudioDeviceOn()) return false;
  }
  m_bYornEnabled = enable;
  return true;
}

bool CAudMicMixer::SwitchSpk(wchar_t*, wchar_t* uniqueId) {
  if (!uniqueId) {
    dprintf("[CAudMicMixer::SwitchSpk] Error! pDeviceID is NULL\n");
    return false;
  }
  dprintf(L"[CAudMicMixer::SwitchSpk] pDeviceID:%ls\n", uniqueId);
  const std::string uid = Utf8FromWide(uniqueId);
  if (!m_bAudioDeviceIDSet.load()) {
    dprintf(L"[CAudMicMixer::SwitchSpk] warning - not yet enable YornAudioDevice, keep setting is enough\n");
    m_DefaultAudioDeviceUID = uid;
    m_DefaultSysAudDeviceUID = uid;
    if (!GetAudioDeviceIDWithUID(uid, &m_DefaultAudioDeviceID))
      dprintf("[CAudMicMixer::SwitchSpk] (#1) error -GetAudioDeviceIDWithUID fail (for m_DefaultAudioDeviceID)\n");
    const bool result = GetAudioDeviceIDWithUID(uid, &m_DefaultSysAudDeviceID);
    if (!result)
      dprintf("[CAudMicMixer::SwitchSpk] (#2) error -GetAudioDeviceIDWithUID fail (for m_DefaultSysAudDeviceID)\n");
    dprintf(L"[CAudMicMixer::SwitchSpk] << not yet enable YornAudioDevice, keep setting is enough\n");
    return result;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_nSpkSwitch = 1;
  }
  ReleaseAudPlayer();
  bool result = CreateAudPlayer();
  if (!result) {
    dprintf("[CAudMicMixer::SwitchSpk] Error! CreateAudPlayer fail\n");
  } else {
    m_DefaultAudioDeviceUID = uid;
    if (!GetAudioDeviceIDWithUID(uid, &m_DefaultAudioDeviceID))
      dprintf("[CAudMicMixer::SwitchSpk] Error! GetAudioDeviceIDWithUID fail\n");
    result = PointAudPlayer("CAudMicMixer::SwitchSpk");
    if (result) dprintf("[CAudMicMixer::SwitchSpk] Change Device for AudioQueue Succeed\n");
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_nSpkSwitch = 2;
  return result;
}

void CAudMicMixer::RestoreOnClose() {
  const bool muted = m_uYornDeviceID ? GetAudioDeviceMute(m_uYornDeviceID) : false;
  if (m_DefaultAudioDeviceID) ChangeAudioOutput(&m_DefaultAudioDeviceID);
  if (m_DefaultSysAudDeviceID) ChangeDefaultSysAudOutput(&m_DefaultSysAudDeviceID);
  if (muted && m_DefaultAudioDeviceID) SetAudioDeviceMute(m_DefaultAudioDeviceID, true);
  if (m_uYornDeviceID) SetYornAudioDeviceExpose(m_uYornDeviceID, false);
  ReleaseAudPlayer();
}

#undef ENABLE_LINE

}  // namespace zorvik
