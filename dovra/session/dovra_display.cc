// Display modes and the engine's device set: the mode change and the M
// server's answer to it, the desktop encode table, the broadcasts of the
// shared desktop's shape, the translation of capture and quality reports and
// the diagnostics object's messages.
#include <algorithm>
#include <cstring>
#include <string>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

// The two panelist modes put these fixed names in place of the chosen devices. Only local copies
// change, so the stored names survive the mode.
constexpr char kWebinarWebcam[] = "webinar_webcam_source";
constexpr char kWebinarPresentation[] = "webinar_presentation_source";
constexpr size_t kDesktopTableRows = 6;
constexpr int kFallbackDesktopIndex = 5;
constexpr int kChangeDisplayModeAck3 = 248;

// Engine capture notify → (kind, code) reported upward; true when the webcam
// name is lost with it.
struct CaptureRow {
  int kind;
  int code;
  bool clears_webcam;
};
// The position in the table is the notify value, so rows must not be moved or removed. Notify 1
// gives kind 1, code 0 and clears the webcam name, and notify 4 gives kind 2, code 2 and leaves it
// alone.
const CaptureRow kCaptureRows[] = {
    {2, 0, false}, {1, 0, true},  {2, 1, false}, {1, 1, false}, {2, 2, false}, {1, 2, true},  {1, 3, true},
    {2, 3, false}, {2, 4, false}, {2, 5, false}, {2, 6, false}, {2, 7, false}, {2, 8, false}, {2, 9, false},
};

// Shifts the levels up by one so that 0 is left for a level outside 0 to 2.
uint8_t WireLevel(int level) {
  switch (level) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}

// A higher average gives a higher level: 109 gives 1, 110 and 219 give 2, 220 gives 3.
unsigned char JitterLevel(int average) { return average < 110 ? 1 : average < 220 ? 2 : 3; }
// Runs the other way, with 1 for the highest speeds: 2000 gives 1, 1999 and 1200 give 2, 1199
// gives 3.
unsigned char SpeedLevel(int average) { return average > 1999 ? 1 : average >= 1200 ? 2 : 3; }

}  // namespace

bool DovraNetwork::_defineRTCdevices(Dovra_Event_Type, Dovra_Mode_type mode, bool force) {
  bool webcam_on, desktop_on;
  char webcam[sizeof(m_szWebcamName)], desktop[sizeof(m_szDesktopName)], microphone[sizeof(m_szMicName)];
  {
    // The lock covers only the copying of the names. The engine is called after its release,
    // because _TranslateVideoCaptureMsg takes the same mutex and a capture report arriving during
    // the call would have to wait.
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    std::memcpy(webcam, m_szWebcamName, sizeof(webcam));
    std::memcpy(desktop, m_szDesktopName, sizeof(desktop));
    std::memcpy(microphone, m_szMicName, sizeof(microphone));
  }
  if (mode == Dovra_Panelist_Discuss) {
    m_bDesktopSharing = false;
    // Restores the webcam choice from the saved flag, while Dovra_Panelist_Present passes the
    // webcam as off without touching either flag.
    m_bWebcamEnabled = m_bWebcamEnabledSaved.load();
    webcam_on = m_bWebcamEnabled;
    std::strcpy(webcam, kWebinarWebcam);
    desktop_on = false;
  } else if (mode == Dovra_Panelist_Present) {
    m_bDesktopSharing = true;
    webcam_on = false;
    desktop_on = true;
    std::strcpy(desktop, kWebinarPresentation);
  } else {
    // Outside the panelist modes the flags decide, so callers must update m_bDesktopSharing before
    // calling this method.
    webcam_on = m_bWebcamEnabled;
    desktop_on = m_bDesktopSharing;
  }
  return m_pRTCHandler->ChangeDeviceState(webcam_on, webcam, desktop_on, desktop, m_hAppSharingWindow, m_bMicEnabled,
                                          microphone, force);
}

// Turns webcam and desktop off in the engine but leaves their flags alone, so a later
// _defineRTCdevices can bring them back. The microphone keeps following its own flag.
bool DovraNetwork::WaitingDeviceSet() {
  char none[] = "";
  char microphone[sizeof(m_szMicName)];
  {
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    std::memcpy(microphone, m_szMicName, sizeof(microphone));
  }
  return m_pRTCHandler->ChangeDeviceState(false, none, false, none, nullptr, m_bMicEnabled, microphone, false);
}

// Sends the mode currently stored, so m_Dovramode has to be set before this is called.
void DovraNetwork::AnnounceDisplayMode() {
  bool reading = m_bDTShareReadingOn;
  m_pWSHandler->SendDisplaymode3(m_Dovramode, reading, _CheckDesktopHWCaps(), m_hAppSharingWindow != nullptr);
}

void DovraNetwork::_ChangeDisplayMode(Dovra_Mode_type mode, bool remember) {
  // Must come before m_Dovramode is overwritten. The gallery and speaker branch below reads the
  // value to find out whether a panelist mode was left.
  if (remember) m_nPrevDisplayMode = m_Dovramode.load();
  printlogger("newMode = %d, m_Dovramode = %d, m_get_abnormal_stop_desktop = %d.\n", static_cast<int>(mode),
              static_cast<int>(m_Dovramode.load()), m_get_abnormal_stop_desktop.load());
  // After an abnormal stop this call only cleans up: the requested mode is dropped, the devices
  // are set again for the mode still stored, and the stop is reported. Since the flag is cleared,
  // the next call changes the mode as usual.
  if (m_get_abnormal_stop_desktop) {
    printlogger("Seems previous desktop sharing don't stop normally.\n");
    m_bDesktopSharing = false;
    _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, false);
    m_get_abnormal_stop_desktop = false;
    _toCallBack(nullptr, Dovra_DesktopCaptureStopped, Dovra_ErrNone, 0, 0, nullptr);
    return;
  }
  m_Dovramode = mode;
  printlogger("Dovra_DisplayMode = %d, res = %d,%d.\n", static_cast<int>(mode), m_nDesktopWidth.load(),
              m_nDesktopHeight.load());
  // In prejoin or in the lobby the mode may change, but the device set is left as it is.
  const bool waiting = m_bPrejoin || m_bInLobby;
  switch (mode) {
    case Dovra_Gallery:
    case Dovra_Speaker: {
      const int most = m_nMaxDownloadCount;
      // Speaker asks for one stream at most: a maximum of 0 gives 0, and 1 or 5 gives 1. Gallery
      // asks for the full maximum.
      const int count = mode == Dovra_Speaker ? (most < 2 ? most : 1) : most;
      const Dovra_Mode_type previous = m_nPrevDisplayMode;
      // A remembered panelist mode wins over the request. With Dovra_Panelist_Discuss remembered,
      // Gallery requested and a maximum of 4, the mode goes back to Dovra_Panelist_Discuss and
      // only the download count 4 is sent, with no announcement.
      if (previous == Dovra_Panelist_Present || previous == Dovra_Panelist_Discuss) {
        m_Dovramode = previous;
        m_pWSHandler->SendNewDownloadCount(count);
        return;
      }
      if (m_bDesktopSharing && !waiting) {
        // Cleared first because _defineRTCdevices reads this flag for these modes. In the other
        // order the desktop would stay on.
        m_bDesktopSharing = false;
        _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), mode, false);
      }
      if (m_bInMeeting) m_pWSHandler->SendNewDownloadCount(count);
      AnnounceDisplayMode();
      return;
    }
    case Dovra_Desktop:
      // The device joins only when the server accepts.
      AnnounceDisplayMode();
      return;
    case Dovra_Panelist_Present:
      // As with Dovra_Desktop, no device is touched here: _HandleChangeDisplaymodeAck does that
      // once the answer is 1.
      if (m_bInMeeting) AnnounceDisplayMode();
      return;
    case Dovra_Panelist_Discuss:
      if (m_bInMeeting) {
        AnnounceDisplayMode();
        m_pWSHandler->SendNewDownloadCount(m_nMaxDownloadCount);
      }
      // This mode does not wait for the server's answer. The devices are set at once, provided the
      // peer is initialised and the user is not waiting.
      if (m_peerInitialized && !waiting) {
        _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, false);
      }
      return;
    default:
      printlogger("Dovra_DisplayMode : unexpected mode.\n");
      return;
  }
}

// Accepts a table of exactly six rows. A null table counts as zero rows, and any other size makes
// the engine use its fallback with null arrays and index 5, ignoring the index given.
void DovraNetwork::ApplyDesktopEncodeTable(const std::vector<DesktopEncodeTable>* table, int index) {
  const size_t rows = table ? table->size() : 0;
  if (rows != kDesktopTableRows) {
    printlogger("Desktop qos table size not eqauls to 6(%d), use original qos table and index 5.\n",
                static_cast<int>(rows));
    m_pRTCHandler->SetDesktopEncodeParameters(0, nullptr, nullptr, nullptr, nullptr, nullptr, kFallbackDesktopIndex);
    return;
  }
  int widths[kDesktopTableRows], heights[kDesktopTableRows], frame_rates[kDesktopTableRows];
  int bitrates[kDesktopTableRows], intervals[kDesktopTableRows];
  // Turns the rows into one array per column, which is the form the engine call takes.
  for (size_t j = 0; j < kDesktopTableRows; ++j) {
    const int32_t* values = (*table)[j].values;
    widths[j] = values[0];
    heights[j] = values[1];
    frame_rates[j] = values[2];
    bitrates[j] = values[3];
    intervals[j] = values[4];
  }
  // Bitrates come before frame rates in this call, although the rows hold them the other way
  // round. All five are int arrays, so the compiler would not notice a swap.
  m_pRTCHandler->SetDesktopEncodeParameters(static_cast<int>(kDesktopTableRows), widths, heights, bitrates,
                                            frame_rates, intervals, index);
}

// Judges the answer by the mode that _ChangeDisplayMode has stored meanwhile. An answer of 1 in a
// mode without desktop is only reported; any other answer counts as a failure.
void DovraNetwork::_HandleChangeDisplaymodeAck(int type, int answer, void* table, int index) {
  Dovra_Error_Code code = Dovra_ErrNone;
  const Dovra_Mode_type mode = m_Dovramode;
  if (answer == 1) {
    if (mode == Dovra_Desktop || mode == Dovra_Panelist_Present) {
      printlogger("M_C_ChangeDisplayModeAck succeeded, mode = %d\n", static_cast<int>(mode));
      // Only this type reads the table pointer, and the cast is unchecked, so the caller must pass
      // a vector of DesktopEncodeTable with it. The table is applied before the desktop joins the
      // device set.
      if (type == kChangeDisplayModeAck3) {
        ApplyDesktopEncodeTable(static_cast<const std::vector<DesktopEncodeTable>*>(table), index);
      }
      m_bDesktopSharing = true;
      if (!m_bPrejoin && !m_bInLobby) _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), mode, false);
    }
  } else {
    printlogger("M_C_ChangeDisplayModeAck failed, mode = %d\n", static_cast<int>(mode));
    m_bDesktopSharing = false;
    // A refused change falls back to a mode that fits the download limit: Speaker for a maximum of
    // 1, otherwise Gallery.
    m_Dovramode = m_nMaxDownloadCount == 1 ? Dovra_Speaker : Dovra_Gallery;
    code = Dovra_DisplayModeChangeFailed;
  }
  _toCallBack(nullptr, Dovra_DisplayModeChangeResult, code, static_cast<unsigned>(answer), 0, nullptr);
}

void DovraNetwork::HandleDisplayModeReset(int value) {
  if (value != 0 || m_Dovramode != Dovra_Desktop) return;
  m_Dovramode = Dovra_Gallery;
  // exchange clears the flag and tells whether sharing was on, so the devices are rebuilt only
  // when there was a desktop to remove. It runs first, so the flag is cleared in prejoin and in
  // the lobby as well.
  if (m_bDesktopSharing.exchange(false) && !m_bPrejoin && !m_bInLobby) {
    _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), Dovra_Gallery, false);
  }
  if (m_bInMeeting) m_pWSHandler->SendNewDownloadCount(m_nMaxDownloadCount);
  AnnounceDisplayMode();
}

int DovraNetwork::_TranslateVideoCaptureMsg(int notify, int& kind) {
  // A value outside the table returns -1 and leaves kind as the caller set it.
  if (notify < 0 || notify >= static_cast<int>(sizeof(kCaptureRows) / sizeof(kCaptureRows[0]))) return -1;
  const CaptureRow& row = kCaptureRows[notify];
  kind = row.kind;
  if (row.clears_webcam) {
    // _defineRTCdevices copies this name under the same lock, so it cannot read it half changed.
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    m_szWebcamName[0] = '\0';
  }
  return row.code;
}

uint16_t DovraNetwork::_TranslateNetworkQualityReverse(int level_one, int level_two) {
  // Level one goes into the low byte and level two into the high byte: levels 0 and 2 become 1 and
  // 3, packed as 0x0301.
  return static_cast<uint16_t>(WireLevel(level_one) | (WireLevel(level_two) << 8));
}

void DovraNetwork::HandleCaptureNotify(const RTCCaptureRecord& record) {
  int kind = 0;
  const int code = _TranslateVideoCaptureMsg(record.notify, kind);
  _toCallBack(nullptr, Dovra_VideoCaptureEvent, Dovra_ErrNone, static_cast<unsigned>(kind),
              static_cast<unsigned>(code), record.data);
}

void DovraNetwork::HandleNetworkQualityLevel(const RTCQualityRecord& record) {
  const uint16_t wire = _TranslateNetworkQualityReverse(record.level_one, record.level_two);
  std::string relay;
  {
    // The address is copied under the lock, so the send below runs without holding it.
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    relay = m_strLastSServerIP;
  }
  m_pWSHandler->SendNetworkQuality(relay, 0, 0, 0, static_cast<unsigned char>(wire >> 8),
                                   static_cast<int>(record.value_one), 0, static_cast<unsigned char>(wire & 0xff),
                                   static_cast<int>(record.value_two), 0, false);
  const int first = m_nUpdateConnection[0], second = m_nUpdateConnection[1];
  // Each unit of the second value counts 64, up to 2048: 10 gives 640, and 32 or more gives 2048.
  // The product is taken in 64 bits so a large value cannot overflow. A positive first value gives
  // 2048 regardless.
  const int64_t scaled = std::min<int64_t>(64 * static_cast<int64_t>(second), 2048);
  const unsigned number1 = first > 0 ? 2048u : static_cast<unsigned>(scaled);
  // The combo structure holds pointers, so the values are copied into locals first. They can be
  // read only during the callback.
  int level_one = record.level_one, level_two = record.level_two;
  uint32_t value_one = record.value_one, value_two = record.value_two;
  Dovra_ComboStructure combo{&level_one, &value_one, &level_two, &value_two};
  _toCallBack(nullptr, Dovra_NetWorkQualityNotify, Dovra_ErrNone, number1, record.value_three, &combo);
}

void DovraNetwork::_BroadcastDesktopAspectRatio(const int& width, const int& height) {
  if (!m_bInMeeting) return;
  // Held across all the sends so the participant list cannot change during the loop.
  std::lock_guard<std::mutex> lock(m_mtxParticipants);
  for (const Dovra_ParticipantInfo& record : m_participantInfos) {
    int target = record.id;
    m_pWSHandler->SendP2PMsg(2, target, width, height, std::string());
  }
}

void DovraNetwork::_BroadcastAPPPosition(const Dovra_ComboStructure& value) {
  void* const pointers[4] = {value.p_arg1, value.p_arg2, value.p_arg3, value.p_arg4};
  std::string text;
  // All four pointers must point to ints, as they are read before the meeting check. The values
  // 10, 20, 30 and 40 become "10:20:30:40:", with a colon after the last one too.
  for (void* pointer : pointers) text += std::to_string(*static_cast<const int*>(pointer)) + ":";
  if (!m_bInMeeting) return;
  std::lock_guard<std::mutex> lock(m_mtxParticipants);
  for (const Dovra_ParticipantInfo& record : m_participantInfos) {
    int target = record.id;
    m_pWSHandler->SendP2PMsg(3, target, 0, 0, text);
  }
}

// What the pointers refer to depends on the type, and nothing checks that they match. Unknown
// types are ignored and also return true.
bool DovraNetwork::OnReceiveUtilMessage(UtilityMessageType type, void* a, void* b, void* c, void*) {
  // Reads a missing value as 0, so the progress and result messages may come with null pointers.
  auto value = [](void* pointer) { return pointer ? static_cast<unsigned>(*static_cast<const int32_t*>(pointer)) : 0u; };
  switch (type) {
    case UploadTestProgress:
    case DownloadTestProgress:
      _toCallBack(nullptr, type == UploadTestProgress ? Dovra_UploadTestProgress : Dovra_DownloadTestProgress,
                  Dovra_ErrNone, value(a), value(b), nullptr);
      break;
    case UploadTestResult:
    case DownloadTestResult: {
      int32_t minimum = static_cast<int32_t>(value(c));
      _toCallBack(nullptr, type == UploadTestResult ? Dovra_UploadTestResult : Dovra_DownloadTestResult,
                  Dovra_ErrNone, value(a), value(b), &minimum);
      break;
    }
    case NetWorkQualityReport:
      if (a) {
        const NetWorkQualityInfo& info = *static_cast<const NetWorkQualityInfo*>(a);
        // The averages are sent together with levels made from them: jitter 150, upload 2500 and
        // download 1000 give the levels 2, 1 and 3.
        m_pWSHandler->SendNetworkQuality(info.server, JitterLevel(info.jitter_average), info.jitter_average,
                                         info.jitter_deviation, SpeedLevel(info.upload_average),
                                         info.upload_average, info.upload_deviation,
                                         SpeedLevel(info.download_average), info.download_average,
                                         info.download_deviation, true);
      }
      break;
    case NetWorkQualityReport3:
      if (a) {
        const NetWorkQualityInfo3& info = *static_cast<const NetWorkQualityInfo3*>(a);
        // This report is passed on as it came, without levels. As above, a null pointer means
        // nothing is sent.
        m_pWSHandler->SendSpeedTest3(info.server, info.address, info.status, static_cast<int>(info.parsed_size),
                                     info.payload);
      }
      break;
    default:
      break;
  }
  return true;
}
