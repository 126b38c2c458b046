// Controls of a running chain that leave its shape alone: audio muting and
// device switching, capture rate, streaming statistics, and the
// application's calls that do nothing here. Those that work on the chain
// give up inside a notification once a stop is under way.
#include "modules/TarnShell/shell/tarn_shell.h"
#include "modules/common/debug_print.h"

namespace {
// The shape SetAudioDeviceMute gives the pointer that Entry finds by name. Nothing checks it
// against the library, so the two must change together.
typedef bool (*SetDeviceMuteFn)(wchar_t*, bool);
}  // namespace

// The hub takes muting as a choice of source: true passes EAvenAudioSource_Mic, false
// EAvenAudioSource_None. StartPanelistLive calls this again with m_bMute, so a value set without a
// hub takes effect at the next go-live.
void TarnShell::MuteAudio(bool mute) {
  PyAutoUnlock unlock;
  Log("[%s] >> bMute:%d \n ", "MuteAudio", mute ? 1 : 0);
  // Kept for the next go-live whether or not the chain takes it now.
  m_bMute = mute;
  {
    // Left unlocked here because LockChainForEntry picks the way to take it: a plain wait outside
    // a notification, repeated tries inside one. When it returns false the lock is not held.
    std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
    if (!LockChainForEntry(lock, "MuteAudio")) return;
    LogW(L"[TarnShell::MuteAudio] >> (enter CS)\n");
    if (m_pAven) {
      m_pAven->MuteAudio(mute ? zorvik::EAvenAudioSource_Mic : zorvik::EAvenAudioSource_None);
    } else {
      Log("[%s] m_pAven not existed\n", "MuteAudio");
    }
  }
  LogW(L"[TarnShell::MuteAudio] << (leave CS)\n");
  Log("[%s] << \n", "MuteAudio");
}

// False has three causes that the caller cannot tell apart: the chain is stopping, there is no
// hub, or the hub refused the switch. The choice is not kept for a later go-live.
bool TarnShell::SwitchMicDeviceOnLive(wchar_t* id) {
  PyAutoUnlock unlock;
  Log("[%s]>>\n", "SwitchMicDeviceOnLive");
  bool ok = false;
  {
    std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
    if (!LockChainForEntry(lock, "SwitchMicDeviceOnLive")) return false;
    LogW(L"[TarnShell::SwitchMicDeviceOnLive] >> (enter CS)\n");
    if (m_pAven) {
      ok = m_pAven->SwitchMic(nullptr, id);
      LogW(ok ? L"[TarnShell::SwitchMicDeviceOnLive] switch mic succeed\n"
              : L"[TarnShell::SwitchMicDeviceOnLive] switch mic failed\n");
    } else {
      LogW(L"[TarnShell::SwitchMicDeviceOnLive] Warning - m_pAven is not exist.\n");
    }
  }
  LogW(L"[TarnShell::SwitchMicDeviceOnLive] << (leave CS)\n");
  Log("[%s] << bRet:%d \n ", "SwitchMicDeviceOnLive", ok ? 1 : 0);
  return ok;
}

bool TarnShell::SwitchSpkOnLive(wchar_t* id) {
  PyAutoUnlock unlock;
  // A null id is replaced for the log line only, as %ls must not be given null; the hub still
  // receives the null itself.
  Log("[%s] (%ls)>>\n", "SwitchSpkOnLive", id ? id : L"(null)");
  bool ok = false;
  {
    std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
    if (!LockChainForEntry(lock, "SwitchSpkOnLive")) return false;
    LogW(L"[TarnShell::SwitchSpkOnLive] >> (enter CS)\n");
    if (m_pAven) {
      ok = m_pAven->SwitchSpk(nullptr, id);
    } else {
      Log("[%s] m_pAven not existed\n", "SwitchSpkOnLive");
    }
  }
  LogW(L"[TarnShell::SwitchSpkOnLive] << (leave CS)\n");
  Log("[%s] << bRet:%d \n ", "SwitchSpkOnLive", ok ? 1 : 0);
  return ok;
}

bool TarnShell::SetMicrophoneAndSpeaker(wchar_t* mic, wchar_t* speaker) {
  PyAutoUnlock unlock;
  LogW(L"[TarnShell::SetMicrophoneAndSpeaker] (%S, %S)>>\n", mic ? mic : L"(null)", speaker ? speaker : L"(null)");
  bool ok = false;
  {
    std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
    if (!LockChainForEntry(lock, "SetMicrophoneAndSpeaker")) return false;
    LogW(L"[TarnShell::SetMicrophoneAndSpeaker] >> (enter CS)\n");
    if (m_pAven) {
      // Both devices go to the hub in one call under one hold of m_cs, so no stop can come between
      // the two changes.
      ok = m_pAven->SetMicrophoneAndSpeaker(mic, speaker);
    } else {
      Log("[%s] m_pAven not existed\n", "SetMicrophoneAndSpeaker");
    }
  }
  LogW(L"[TarnShell::SetMicrophoneAndSpeaker] << (leave CS)\n");
  Log("[%s] << bRet:%d\n", "SetMicrophoneAndSpeaker", ok ? 1 : 0);
  return ok;
}

// Works on the library and not on the chain: it takes no m_cs, needs no hub, and loads the library
// when nothing has done so yet.
bool TarnShell::SetAudioDeviceMute(wchar_t* device, bool mute) {
  PyAutoUnlock unlock;
  Log("SetAudioDeviceMute");
  SetDeviceMuteFn set = InitZorvik() ? reinterpret_cast<SetDeviceMuteFn>(Entry("SetDeviceMute")) : nullptr;
  if (!set) {
    Log("SetAudioDeviceMute");
    return false;
  }
  bool ok = set(device, mute);
  Log("[%s] << bRet:%d\n", "SetAudioDeviceMute", ok ? 1 : 0);
  return ok;
}

// Asks the source that the capture mode selects: m_pDeca for a nonzero mode, m_pKPlayer for 0. The
// result is 0 when that source does not exist or the chain is stopping.
float TarnShell::GetCaptureRate() {
  Log("[TarnShell::GetCaptureRate] >>");
  PyAutoUnlock unlock;
  float rate = 0;
  {
    std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
    if (!LockChainForEntry(lock, "GetCaptureRate")) return 0;
    if (m_nCaptureMode != 0) {
      if (m_pDeca) rate = m_pDeca->GetCaptureRate();
    } else if (m_pKPlayer) {
      rate = m_pKPlayer->GetCaptureRate();
    }
  }
  Log("[TarnShell::GetCaptureRate] <<");
  return rate;
}

// Sets both sources, so the rate survives a change of capture mode. True means only that the chain
// was not stopping, even if neither source exists. The next StartPanelistLive puts m_pDeca back to
// 24.
bool TarnShell::SetCaptureRate(unsigned fps) {
  PyAutoUnlock unlock;
  std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
  if (!LockChainForEntry(lock, "SetCaptureRate")) return false;
  if (m_pKPlayer) m_pKPlayer->SetTargetFPS(fps);
  if (m_pDeca) m_pDeca->SetCaptureRate(fps);
  return true;
}

double TarnShell::GetStreamingFPS() {
  Log("[TarnShell::GetStreamingFPS] >>");
  PyAutoUnlock unlock;
  // Under m_cs: a stop on another thread releases the publisher.
  std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
  if (!LockChainForEntry(lock, "GetStreamingFPS")) return 0;
  // Only the main publisher is asked, so the low stream never shows in this figure.
  if (!m_pTarnRtmp) {
    Log("[TarnShell::GetStreamingFPS] << error - no  m_pTarnRtmp");
    return 0;
  }
  double fps = m_pTarnRtmp->GetStreamingFPS();
  Log("[TarnShell::GetStreamingFPS] <<");
  return fps;
}

double TarnShell::GetStreamingBitrate(int) {
  Log("[TarnShell::GetStreamingBitrate] >>");
  Log("[TarnShell::GetStreamingBitrate] <<");
  return 0;
}

// Keeps the interpreter lock, unlike its neighbours, because it builds Python objects.
// PyList_SET_ITEM takes over each new reference, so nothing is released here. If the list cannot
// be made, the loop is skipped and null goes back with Python's error set.
PyObject* TarnShell::GetAbnormalCount(bool) {
  Log("[TarnShell::GetAbnormalCount] >> (not support)");
  PyObject* list = PyList_New(2);
  for (Py_ssize_t i = 0; list && i < 2; ++i) PyList_SET_ITEM(list, i, Py_BuildValue("i", 0));
  Log("[TarnShell::GetAbnormalCount] <<");
  return list;
}

void TarnShell::SetProxyInfo(char*, unsigned, char*, char*) {
  // Publishers and the side channel connect directly; the values (a
  // password among them) are neither kept nor logged.
  Log("[%s] not supported: publishers and side channel connect directly\n", "SetProxyInfo");
}
