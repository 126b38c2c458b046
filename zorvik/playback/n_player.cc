/*
 * Plays network streams on one download thread that is steered through m_uThreadCmd: public calls
 * store a request there, and WaitForCmd polls until the thread has answered. PlayVideo fills the
 * record list or the RTMP URL and sets kCmdLoad; the thread then runs InitNStream and repeats
 * ReadNStream, which picks a reader by m_eFileType. The Get and Read indices select records in
 * m_PlayerURLInfoList and may differ while one stream replaces another. SeekToTime, Stop and the
 * destructor bring the thread out of playing before they release records. Events and pictures
 * leave through Notify.
 */
#include "zorvik/playback/n_player.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik {

namespace {

constexpr size_t kMaxPathChars = 1023;
constexpr size_t kMaxDurationChars = 1022;

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

size_t WideLength(const wchar_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// "S.fff" seconds as 100 ns; whole seconds without "."; false for text that
// is no number.
bool ParseDuration(const wchar_t* text, long long* out) {
  long long seconds = 0;
  long long millis = 0;
  size_t i = 0;
  int digits = 0;
  for (; text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Nine digits at most, so the seconds times 10000000 stay near 10^16 and fit in 64 bits.
    if (++digits > 9) return false;
    seconds = seconds * 10 + (text[i] - L'0');
  }
  // A digit is required before the point, so ".5" and empty text are refused.
  if (digits == 0) return false;
  if (text[i] == L'.') {
    ++i;
    int fraction = 0;
    for (; text[i] >= L'0' && text[i] <= L'9'; ++i) {
      // Digits past the third are read but dropped: "12.3456" becomes 12 s and 345 ms, which is
      // 123450000.
      if (fraction < 3) millis = millis * 10 + (text[i] - L'0');
      ++fraction;
    }
    // Short fractions are filled up to milliseconds, so "1.5" counts 500 ms and gives 15000000.
    for (; fraction < 3; ++fraction) millis *= 10;
  }
  if (text[i] != 0) return false;
  *out = seconds * 10000000LL + millis * 10000LL;
  return true;
}

}  // namespace

CnPlayer::CnPlayer(bool* ok, const DecoderFactory& factory, IPacingClock* qosClock)
    : m_Qos(MakeQosView(), this, qosClock ? qosClock : KernelClock()) {
  bool result = true;
  m_pReadBuf.reset(new (std::nothrow) unsigned char[kPlayerBufferSize]);
  m_pVideoBuf.reset(new (std::nothrow) unsigned char[kPlayerBufferSize]);
  m_pAudioBuf.reset(new (std::nothrow) unsigned char[kPlayerBufferSize]);
  if (!m_pReadBuf || !m_pVideoBuf || !m_pAudioBuf) {
    dprintf("Create nPlayer failed\n");
    result = false;
  }
  // An empty factory is accepted and the player then runs without a decoder, which is why
  // m_pIWiShow is tested before each use.
  if (result && factory) {
    m_pIWiShow = factory(&CnPlayer::OnDecoderFrame, &CnPlayer::OnDecoderEvent, this);
    if (!m_pIWiShow) {
      dprintf("[CnPlayer] Error! Cannot create WiShow\n");
      result = false;
    }
  }
  if (result) {
    // Started only once the buffers and the decoder are in place, since the thread works with
    // them. The constructor then waits until the thread reports itself running.
    m_Thread = std::thread([this] { DownloadThread(); });
    while (!m_bThreadRunning) SleepMs(1);
  }
  dprintf("Create nPlayer bRes:%d\n", result);
  *ok = result;
}

CnPlayer::~CnPlayer() {
  dprintf("[CnPlayer] ~CnPlayer in\n");
  // m_bExit ends the loop between two commands; m_bStopNet also keeps a failing stream from being
  // connected again meanwhile.
  m_bExit = true;
  m_bStopNet = true;
  // Not joinable when construction failed before the thread was started. After the join nothing on
  // that thread can touch the session or the records released below.
  if (m_Thread.joinable()) m_Thread.join();
  CloseRtmpSession();
  // A remux left running still gets a complete file.
  if (m_pM4Gen) {
    m_pM4Gen->ReleaseM4GenLive();
    m_pM4Gen = nullptr;
  }
  CleanNStream();
  if (m_pIWiShow) {
    m_pIWiShow->StopStreaming();
    m_pIWiShow->CloseWiShow();
    m_pIWiShow = nullptr;
  }
  dprintf("[CnPlayer] ~CnPlayer done\n");
}

// The object deletes itself, so it must have been created with new and must not be used
// afterwards.
void CnPlayer::ReleaseVPlayer() { delete this; }

QosPlayerView CnPlayer::MakeQosView() {
  // Hands out addresses, not values: the QoS part sees and changes the player's live state. Taking
  // addresses is also possible this early, while the constructor is still initialising members.
  // The order must match the fields of QosPlayerView.
  return QosPlayerView{&m_eFileType,      &m_uReadURLIndex,      &m_uGetURLIndex,      &m_uFLVURLIndex_H,
                       &m_uFLVURLIndex_L, &m_bDroptoNextI,       &m_bLayoutChanged,    &m_bUpdateDelayOffset,
                       &m_eRequestedQuality, &m_uPrevFeedVPts, &m_uGlobalStart};
}

void CnPlayer::QosFlush() {
  if (m_pIWiShow) m_pIWiShow->FlushData(0);
}

void CnPlayer::SetCallback(PlayerCallback callback, void* context) {
  // The context is stored first because Notify tests the callback and then passes the context with
  // it.
  m_pContext = context;
  m_pCallback = callback;
}

void CnPlayer::Notify(EvPlayer_Notify_ID id, unsigned a, unsigned b, void* p) {
  // Copied once, so the pointer tested is the pointer called even if SetCallback replaces it in
  // between.
  PlayerCallback callback = m_pCallback;
  if (callback) callback(m_pContext, id, a, b, p);
}

void CnPlayer::OnDecoderFrame(void* context, unsigned int a, void* pointer, unsigned int b, unsigned char* picture,
                              long long time) {
  CnPlayer* self = static_cast<CnPlayer*>(context);
  if (!self->m_pCallback) return;
  // The frame lives on this stack, so the receiver must take what it needs before the callback
  // returns.
  SvPlayerFrame frame{a, reinterpret_cast<unsigned long long>(pointer), b,
                      reinterpret_cast<unsigned long long>(picture), time};
  self->Notify(vPlayer_Notify_VideoFrame, a, sizeof(frame), &frame);
}

void CnPlayer::OnDecoderEvent(void* context, EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p) {
  static_cast<CnPlayer*>(context)->Notify(id, a, b, p);
}

nPlayerURLInfo* CnPlayer::Record(uint32_t index) const {
  return index < m_PlayerURLInfoList.size() ? m_PlayerURLInfoList[index].get() : nullptr;
}

void CnPlayer::FeedNStream(unsigned char* data, unsigned int size) {
  dprintf("(FeedNStream) warning - can't feed data, pData:%p, nSize:%d, pURLInfo:%p, index:%d, "
          "pURLInfo_RscState:%d\n",
          data, size, nullptr, -1, -1);
}

bool CnPlayer::EnableNStream(bool enable, EvPlayer_FileType kind) {
  dprintf("(EnableNStream) Warning - bEnable:%d, FileType:%d\n", enable, kind);
  if (enable) {
    dprintf("(EnableNStream) Warning - doesn't support enable\n");
    return false;
  }
  // Only switching off the low FLV stream is supported: the kind becomes vPlayer_Type_FLV_H, and
  // m_bLayoutChanged passes the change on to the QoS part.
  if (kind != vPlayer_Type_FLV_L) return false;
  m_eFileType = vPlayer_Type_FLV_H;
  m_bLayoutChanged = true;
  dprintf("(EnableNStream) Warning - set m_eFileType to vPlayer_Type_FLV_H:%d\n", vPlayer_Type_FLV_H);
  return true;
}

bool CnPlayer::SetQuality(EvPlayerQuality quality) {
  dprintf("[CnPlayer] SetQuality, eQuality:%d\n", quality);
  // Only this kind has both a 480p and a 720p record to choose between. The request is just
  // stored; the QoS part sees it through its view.
  if (m_eFileType != vPlayer_Type_FLV_HL) {
    dprintf("[CnPlayer] Error - cannot set quality\n");
    return false;
  }
  m_eRequestedQuality = quality;
  return true;
}

bool CnPlayer::Snapshot(wchar_t* path) { return m_pIWiShow && m_pIWiShow->Snapshot(path); }
void CnPlayer::Mute() {
  if (m_pIWiShow) m_pIWiShow->Mute();
}
void CnPlayer::Unmute() {
  if (m_pIWiShow) m_pIWiShow->Unmute();
}
bool CnPlayer::IsMute() { return m_pIWiShow && m_pIWiShow->IsMute(); }

bool CnPlayer::SetProxy(char* host, unsigned int port, char* user, char* password) {
  std::lock_guard<std::mutex> lock(m_ProxyMutex);
  if (!host) {
    m_ProxyHost.clear();
    m_ProxyCredentials.clear();
    // The cache is zeroed at each proxy change, so bytes kept under the former setting are not
    // carried over.
    if (m_pProxyCache) memset(m_pProxyCache.get(), 0, 100);
    return true;
  }
  if (!m_pProxyCache) m_pProxyCache.reset(new (std::nothrow) unsigned char[100]);
  if (m_pProxyCache) memset(m_pProxyCache.get(), 0, 100);
  m_ProxyHost = host;
  m_uProxyPort = port;
  m_ProxyCredentials.clear();
  // Stored as two zero-terminated strings in a row, and only when both are given: user "ab" with
  // password "c" takes five bytes.
  if (user && password) {
    m_ProxyCredentials.assign(user, user + strlen(user));
    m_ProxyCredentials.push_back(0);
    m_ProxyCredentials.insert(m_ProxyCredentials.end(), password, password + strlen(password));
    m_ProxyCredentials.push_back(0);
  }
  return true;
}

bool CnPlayer::PlayVideo(wchar_t* list, EvPlayer_FileType kind, wchar_t* second, unsigned int) {
  dprintf("[CnPlayer] PlayVideo() >> FileType:%d\n", kind);
  // A range check on the enumerators, so it relies on RTMP being the first supported kind and
  // FLV_L the last.
  if (kind < vPlayer_Type_RTMP || kind > vPlayer_Type_FLV_L) {
    dprintf("[CnPlayer] Warning! PlayVideo is called with unknow type:%d\n", kind);
    return false;
  }
  if (!list || !second) return false;
  // Only in idle does the download thread leave the record list alone, which lets UpdateURLlist
  // replace it without a lock.
  if (m_uThreadCmd != kCmdIdle) {
    dprintf("[CnPlayer] Warning! PlayVideo is called in non-idle state(%d)\n", m_uThreadCmd.load());
    return false;
  }
  if (kind == vPlayer_Type_RTMP) {
    // Passed on as UTF-8: every character of the URL is kept.
    m_RtmpUrl = WideToUtf8(list);
    if (m_RtmpUrl.empty()) {
      dprintf("[CnPlayer] Error - PlayVideo refused, the RTMP URL is empty or no text\n");
      return false;
    }
  } else if (!UpdateURLlist(list, kind, second)) {
    return false;
  }
  // Set before the command, because the thread may enter InitNStream as soon as it sees kCmdLoad,
  // and that reads the kind.
  m_eFileType = kind;
  m_uThreadCmd = kCmdLoad;
  return true;
}

bool CnPlayer::UpdateURLlist(const wchar_t* list, EvPlayer_FileType kind, const wchar_t* second) {
  if (kind < vPlayer_Type_FLV_H || kind > vPlayer_Type_FLV_L) {
    dprintf("(UpdateURLlist) warning - stream type is not supported:%d\n", kind);
    return false;
  }
  // Entries and durations are checked before the current records go.
  struct Entry {
    std::wstring address, host, path;
    long long duration;
  };
  std::vector<Entry> entries;
  const wchar_t* at = list;
  const wchar_t* durations = second;
  // The list is a run of zero-terminated strings, three to an entry (address, host, path), and an
  // empty address ends it. For segment lists the durations run alongside, one string to an entry.
  while (*at) {
    Entry entry;
    entry.address = at;
    at += entry.address.size() + 1;
    entry.host = at;
    at += entry.host.size() + 1;
    entry.path = at;
    at += entry.path.size() + 1;
    entry.duration = 0;
    if (kind == vPlayer_Type_TS) {
      // Reading on past the empty string that ends the durations would leave the caller's buffer,
      // so a short duration list refuses the call.
      if (!*durations) {
        dprintf("[CnPlayer] (UpdateURLlist) warning - fewer durations than entries (%u)\n",
                static_cast<unsigned>(entries.size()) + 1);
        return false;
      }
      size_t length = WideLength(durations);
      if (length > kMaxDurationChars) {
        std::string head = WideToUtf8(std::wstring(durations, 64).c_str());
        dprintf("[CnPlayer] (UpdateURLlist) warning - invalid duration info (\"%s...\", len = %d)\n", head.c_str(),
                static_cast<int>(length));
      } else if (!ParseDuration(durations, &entry.duration)) {
        dprintf("[CnPlayer] (UpdateURLlist) warning - invalid duration info (\"%s\", len = %d)\n",
                WideToUtf8(durations).c_str(), static_cast<int>(length));
        return false;
      }
      durations += length + 1;
    }
    if ((kind == vPlayer_Type_FLV_HL || kind == vPlayer_Type_FLV_L) && entry.path.size() >= kMaxPathChars) {
      dprintf("[CnPlayer] (UpdateURLlist) warning - path of %u characters is too long for the 480p stream\n",
              static_cast<unsigned>(entry.path.size()));
      return false;
    }
    entries.push_back(std::move(entry));
  }

  // The old list is given up only now that the new one has passed its checks. m_eFileType still
  // holds the old kind here, and ReleaseRecord picks the way of release by it.
  for (auto& record : m_PlayerURLInfoList) ReleaseRecord(record.get());
  m_PlayerURLInfoList.clear();
  m_uFLVURLIndex_H = kNoIndex;
  m_uFLVURLIndex_L = kNoIndex;
  m_llTotalDuration = 0;
  uint32_t index = 0;
  for (const Entry& entry : entries) {
    uint32_t port = 443;
    size_t colon = entry.address.rfind(L':');
    if (colon != std::wstring::npos) {
      port = 0;
      // "host:8080" gives 8080, and an address without a colon keeps 443. The loop ends at the
      // first non-digit, and also once the value reaches 65536, so the number cannot overflow.
      for (size_t i = colon + 1; i < entry.address.size() && port < 65536; ++i) {
        if (entry.address[i] < L'0' || entry.address[i] > L'9') break;
        port = port * 10 + (entry.address[i] - L'0');
      }
    }
    if (kind == vPlayer_Type_FLV_HL || kind == vPlayer_Type_FLV_L) {
      std::wstring path;
      // The low stream's path is derived from the high one and cut after the extension:
      // "/live/a.flv?x=1" becomes "/live/a-480p.flv".
      size_t flv = entry.path.find(L".flv");
      if (flv != std::wstring::npos) path = entry.path.substr(0, flv) + L"-480p.flv";
      std::unique_ptr<nPlayerURLInfo> low(new (std::nothrow)
                                              nPlayerURLInfo(entry.address, entry.host, path, port, kStreamType480p, 480));
      if (!low) {
        dprintf("[CnPlayer] (UpdateURLlist) warning - Create 480p stream is failed\n");
      } else {
        // The index advances only when a record is stored, so it equals the record's position in
        // the list. For vPlayer_Type_FLV_HL one entry gives 0 for 480p and 1 for 720p.
        low->m_Index = index;
        m_uFLVURLIndex_L = index++;
        dprintf("[CnPlayer] UpdateURLlist got download path for 480p: pNPlayerURLInfo_Low->m_GetPath:%s, stream "
                "type:%d\n",
                PathForLog(WideToUtf8(path.c_str())).c_str(), kStreamType480p);
        m_PlayerURLInfoList.push_back(std::move(low));
      }
    }
    if (kind != vPlayer_Type_FLV_L) {
      uint32_t type = kind == vPlayer_Type_TS ? kStreamTypeTs : kStreamType720p;
      std::unique_ptr<nPlayerURLInfo> high(
          new (std::nothrow) nPlayerURLInfo(entry.address, entry.host, entry.path, port, type, 720));
      if (!high) {
        dprintf("[CnPlayer] (UpdateURLlist) warning - Create 720p stream is failed\n");
        continue;
      }
      if (kind == vPlayer_Type_TS) {
        high->m_llClipDuration = entry.duration;
        // A running total: clips of 10, 8 and 12 s get sums of 10, 18 and 30. SeekToTime finds a
        // clip by these, and the last sum is the whole duration.
        high->m_llSumDuration = entry.duration + (m_PlayerURLInfoList.empty() ? 0 : m_PlayerURLInfoList.back()->m_llSumDuration);
        dprintf("Clip duration:%.3f, Sum duration:%.3f\n", high->m_llClipDuration / 1e7, high->m_llSumDuration / 1e7);
      }
      high->m_Index = index;
      m_uFLVURLIndex_H = index++;
      dprintf("[CnPlayer] (UpdateURLlist) got download path for 720p: pNPlayerURLInfo->m_GetPath:%s, stream type:%d\n",
              PathForLog(WideToUtf8(entry.path.c_str())).c_str(), type);
      m_PlayerURLInfoList.push_back(std::move(high));
    }
  }
  if (kind == vPlayer_Type_TS) {
    m_uGetURLIndex = 0;
    m_uReadURLIndex = 0;
    if (!m_PlayerURLInfoList.empty()) m_llTotalDuration = m_PlayerURLInfoList.back()->m_llSumDuration;
  } else {
    // Playback starts on the 720p record when there is one and falls back to 480p otherwise.
    uint32_t start = m_uFLVURLIndex_H != kNoIndex ? m_uFLVURLIndex_H.load() : m_uFLVURLIndex_L.load();
    if (start == kNoIndex) {
      dprintf("[CnPlayer] (UpdateURLlist) warning - can't set start index for FLV case\n");
      start = 0;
    }
    m_uGetURLIndex = start;
    m_uReadURLIndex = start;
    dprintf("[CnPlayer] (UpdateURLlist) set (Get index:%d, Read index:%d) (FLV index_H:%d, FLV Index_L:%d, "
            "m_uReadURLIndex:%d\n",
            start, start, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load(), start);
  }
  return true;
}

void CnPlayer::ReleaseRecord(nPlayerURLInfo* record) {
  if (!record) {
    dprintf("[StopDownloadNStream] Error - pNPlayerInfo is NULL\n");
    return;
  }
  EvPlayer_FileType kind = m_eFileType;
  if (kind == vPlayer_Type_FLV_H || kind == vPlayer_Type_FLV_HL || kind == vPlayer_Type_FLV_L) {
    dprintf("[CnPlayer] going to SafeReleaseResource with m_eFileType:%d\n", kind);
    record->SafeReleaseResource();
  } else {
    // Every other kind (a list made before any kind was set included)
    // releases outright: a record is never left holding its connection.
    record->ReleaseResource();
  }
}

// Unlike CleanNStream this keeps the records themselves, so SeekToTime can download from the same
// list again.
void CnPlayer::ReleaseNetResource() {
  for (auto& record : m_PlayerURLInfoList) ReleaseRecord(record.get());
  m_uGetURLIndex = 0;
  m_uReadURLIndex = 0;
  m_llVPts = -1;
  m_llAPts = -1;
  m_uVSize = 0;
  m_uASize = 0;
}

void CnPlayer::CloseRtmpSession() {
  if (!m_pRtmp) return;
  // Closing also frees what parsing the URL allocated, connected or not.
  RTMP_Close(m_pRtmp);
  RTMP_Free(m_pRtmp);
  m_pRtmp = nullptr;
}

void CnPlayer::CleanNStream() {
  dprintf("(CnPlayer::CleanNStream) >>\n");
  if (m_eFileType == vPlayer_Type_RTMP) CloseRtmpSession();
  for (auto& record : m_PlayerURLInfoList) ReleaseRecord(record.get());
  m_PlayerURLInfoList.clear();
  m_uGetURLIndex = 0;
  m_uReadURLIndex = 0;
  m_nWaitConnectingURLIndex = kNoIndex;
  dprintf("(CnPlayer::CleanNStream) <<\n");
}

// Polls with no time limit until the command is one of the given states. It must not run on the
// download thread, which is the one that answers the requests and would then wait for itself. Each
// pass reads the command once, so all comparisons see one value.
void CnPlayer::WaitForCmd(uint32_t sleepMs, std::initializer_list<uint32_t> states) {
  for (;;) {
    uint32_t cmd = m_uThreadCmd;
    for (uint32_t s : states) {
      if (cmd == s) return;
    }
    SleepMs(sleepMs);
  }
}

void CnPlayer::DownloadThread() {
  m_bThreadRunning = true;
  while (!m_bExit) {
    // Taken once per pass; a request stored while a step runs is seen when that step returns.
    uint32_t cmd = m_uThreadCmd;
    switch (cmd) {
      case kCmdIdle:
      case kCmdPaused:
        SleepMs(5);
        break;
      case kCmdLoad:
        // On success InitNStream has already moved the command to kCmdPlaying. On failure it
        // leaves a stop request, which is replaced by idle here.
        if (InitNStream()) {
          Notify(vPlayer_Notify_Start, 0, 0, nullptr);
        } else {
          m_uThreadCmd = kCmdIdle;
          printf("[CnPlayer] Error - load return fail");
          fflush(stdout);
          Notify(vPlayer_Notify_NotLoaded, 0, 0, nullptr);
          SleepMs(5);
        }
        break;
      case kCmdPlaying:
        // A failed read ends playback only if the command is still kCmdPlaying; a pause or stop
        // asked for during the read is left to its own case. The stop request set here turns into
        // idle on the next pass.
        if (!ReadNStream() && m_uThreadCmd == kCmdPlaying) {
          dprintf("[CnPlayer] Error - Playing return fail\n");
          m_uThreadCmd = kCmdStopRequested;
          Notify(vPlayer_Notify_End, 0, 0, nullptr);
          m_bStreaming = false;
        }
        // Sent only when buffering was announced and data has been fed since. Clearing both flags
        // makes it one notice per buffering period.
        if (m_bBufferingNotified && m_bDataFed) {
          Notify(vPlayer_Notify_Buffering, 0, 0, nullptr);
          dprintf("[CnPlayer] callback, notify UI for stop buffering\n");
          m_bBufferingNotified = false;
          m_bDataFed = false;
        }
        break;
      case kCmdStopRequested:
        // This is the answer Stop waits for: once idle, the thread no longer reads from the
        // records.
        m_uThreadCmd = kCmdIdle;
        break;
      case kCmdPauseRequested: {
        // A Stop may have turned the request into its own meanwhile.
        uint32_t requested = kCmdPauseRequested;
        m_uThreadCmd.compare_exchange_strong(requested, kCmdPaused);
        break;
      }
      case kCmdRemuxing:
        RemuxStep();
        break;
      default:
        dprintf("[CnPlayer] warning - unexpected thread command %d\n", cmd);
        m_uThreadCmd = kCmdIdle;
        SleepMs(5);
        break;
    }
  }
  m_bThreadRunning = false;
}

bool CnPlayer::InitNStream() {
  dprintf("[CnPlayer] InitNStream>> m_uReadURLIndex:%d\n", m_uReadURLIndex.load());
  EvPlayer_FileType kind = m_eFileType;
  ResetReadingState();
  m_bEndOfList = false;
  if (kind == vPlayer_Type_RTMP) {
    if (!InitRTMP()) {
      m_uThreadCmd = kCmdStopRequested;
      return false;
    }
  } else if (kind < vPlayer_Type_FLV_H || kind > vPlayer_Type_FLV_L) {
    m_uThreadCmd = kCmdStopRequested;
    return false;
  }
  if (m_pIWiShow) {
    // Every kind but the segment list is live: the decoder plays it at its
    // live edge, not from what it was fed during the start-up wait.
    bool live = kind != vPlayer_Type_TS;
    m_pIWiShow->SetWiShowOption(kWiShowOptionLiveStream, &live);
    // The decoder is set up but held; StartWiShowStream starts it later.
    m_pIWiShow->Pause();
  }
  m_uThreadCmd = kCmdPlaying;
  if (!m_PlayerURLInfoList.empty()) {
    uint32_t index = m_uGetURLIndex;
    // A failed start is logged but does not fail the load, as the command is already kCmdPlaying
    // and later reads deal with the stream. RTMP brings no records of its own and connected in
    // InitRTMP.
    if (StartDownloadNStream(Record(index))) {
      dprintf("[CnPlayer] info - (InitNStream()) Start download NStream ok m_uGetURLIndex:%d\n", index);
    } else {
      dprintf("[CnPlayer] Error - (InitNStream()) Start download NStream failed m_uGetURLIndex:%d\n", index);
    }
  }
  return true;
}

// True means carry on with the next pass, even if nothing was read. False makes DownloadThread end
// playback and send vPlayer_Notify_End.
bool CnPlayer::ReadNStream() {
  switch (m_eFileType) {
    case vPlayer_Type_RTMP:
      return ReadRTMP();
    case vPlayer_Type_TS: {
      if (!ReadTS()) {
        // Having read the whole list is no error: the thread keeps passing here so that a seek
        // back remains possible.
        if (m_bEndOfList) return true;
        // An unreadable segment is passed over while later ones remain; on the last one, or once
        // the network is being stopped, the failure counts.
        if (m_uGetURLIndex >= LastIndex() || m_bStopNet) {
          dprintf("ReadNStream() warning - found error during reads VOD TS\n");
          return false;
        }
        if (LogDue(&m_uLastSkipLog)) {
          dprintf("ReadNStream() warning - found error during reads VOD TS and skip it (m_uGetURLIndex:%d, "
                  "m_uReadURLIndex:%d) url list size:%d)\n",
                  m_uGetURLIndex.load(), m_uReadURLIndex.load(), static_cast<int>(m_PlayerURLInfoList.size()));
        }
        // Nothing to read yet: the next pass waits a little rather than spin.
        SleepMs(1);
      }
      nPlayerURLInfo* last = Record(m_uGetURLIndex);
      // With the last segment closed, no further data will arrive to set off streaming, so a short
      // list is started here once its video time has reached 1000.
      if (!m_bStreaming && m_llVPts >= 1000 && m_uGetURLIndex == LastIndex() && last &&
          last->m_nState == kStreamClosed) {
        dprintf("(ReadNStream) StartStreaming, socket is closed, start stream from split thread\n");
        StartWiShowStream();
      }
      return true;
    }
    default:
      if (ReadFLV()) {
        m_Qos.QoSManager();
        return true;
      }
      return ReadFlvNStreamFailed();
  }
}

// Decides whether a failed FLV read is fatal. The harmless causes are tested first (a layout
// change, a connection being made, a switch in progress), and a reconnect is tried only when none
// of them applies. The result has the same meaning as that of ReadNStream.
bool CnPlayer::ReadFlvNStreamFailed() {
  if (m_bNeedReconnect) {
    dprintf("[CnPlayer] Error! ReadFLV() failed and need reconnect, return ReadNStream() false!\n");
    m_bNeedReconnect = false;
    return false;
  }
  // The read failed because the stream layout is changing, so the QoS part acts on it and playback
  // goes on.
  if (m_bLayoutChanged) {
    m_Qos.QoSManager();
    m_bLayoutChanged = false;
    return true;
  }
  uint32_t get = m_uGetURLIndex;
  uint32_t read = m_uReadURLIndex;
  nPlayerURLInfo* record = Record(get);
  uint32_t now = NowMs32();
  if (record && record->m_bUnderConnecting) {
    // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms. This limits the line to one every 500 ms.
    if (now - m_uLastConnectingLog >= 500) {
      m_uLastConnectingLog = now;
      dprintf("ReadNStream() info - (still during connecting) index (Read:%d, Get:%d) (H:%d, L:%d), set to "
              "bRet=true\n",
              read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load());
    }
    // An empty ring fails every read at once: the wait is not spun.
    SleepMs(1);
    return true;
  }
  if (record && record->m_bSwitching) {
    int32_t state = record->m_nState;
    // A record that awaits its header or is receiving is still on its way, so an empty read is
    // expected. Any other state means the switch has failed.
    if (state == kStreamHeaderAwaited || state == kStreamReceiving) {
      if (now - m_uLastSwitchingLog >= 500) {
        m_uLastSwitchingLog = now;
        dprintf("ReadNStream() info - (still under switching) index (Read:%d, Get:%d) (H:%d, L:%d), set to "
                "bRet=true\n",
                read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load());
      }
      m_Qos.QoSManager();
      SleepMs(1);
      return true;
    }
    dprintf("ReadNStream() Error - (stream is broken under switching) index (Read:%d, Get:%d) (H:%d, L:%d), force "
            "back to 480p\n",
            read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load());
    if (get != read) {
      dprintf(get == m_uFLVURLIndex_L ? "ReadNStream() Error - (stream is broken under switching) for 720p to 480p case\n"
                                      : "ReadNStream() Error - (stream is broken under switching) for 480p to 720p case\n");
      m_uGetURLIndex = m_uFLVURLIndex_L.load();
    }
    if (m_bLayoutChanged) {
      m_Qos.QoSManager();
      return true;
    }
  }
  dprintf("ReadNStream() Error - ReadFLV() get false, check if need to retry connection\n");
  // Both are the values taken at the top. A reconnect makes sense only if the record being
  // downloaded is also the one being read.
  if (get != read) {
    dprintf("ReadNStream() Error - can't retry connection, read and get index are not the same (Read:%d, Get:%d) "
            "(H:%d, L:%d), (m_nWaitConnectingURLIndex:%d)\n",
            read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load(), m_nWaitConnectingURLIndex.load());
    return false;
  }
  // Only a stream that was open and then closed is tried again: a refusal by the server would just
  // repeat, and during a stop no new connection may be opened.
  if (!record || record->m_nState != kStreamClosed || record->m_bHttpRefused || m_bStopNet) {
    dprintf("ReadNStream() Error - can't retry connection, state is wrong or already under retrying (Read:%d, "
            "Get:%d) (H:%d, L:%d), (m_nWaitConnectingURLIndex:%d) (m_nState:%d)\n",
            read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load(), m_nWaitConnectingURLIndex.load(),
            record ? record->m_nState.load() : -2);
    return false;
  }
  // One connection attempt at a time; another record is already being waited for.
  if (m_nWaitConnectingURLIndex != kNoIndex) {
    dprintf("ReadNStream() Error - can't retry connection, antother stream is already trying (Read:%d, Get:%d) "
            "(H:%d, L:%d), (m_nWaitConnectingURLIndex:%d)\n",
            read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load(), m_nWaitConnectingURLIndex.load());
    return false;
  }
  dprintf("ReadNStream() Error - stream is closed unexpected during streaming, retry connection (Read:%d, Get:%d) "
          "(H:%d, L:%d), (m_nWaitConnectingURLIndex:%d)\n",
          read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load(), m_nWaitConnectingURLIndex.load());
  uint32_t retries = record->m_uRetryCount;
  // Counts 0 to 5 still reconnect; at 6 the record is released and playback ends.
  if (retries > 5) {
    dprintf("ReadNStream() Error - retry 5 times but still fail to do reconnection, stop trying (Read:%d, Get:%d) "
            "(H:%d, L:%d), (m_nWaitConnectingURLIndex:%d)\n",
            read, get, m_uFLVURLIndex_H.load(), m_uFLVURLIndex_L.load(), m_nWaitConnectingURLIndex.load());
    ReleaseRecord(record);
    return false;
  }
  ReleaseRecord(record);
  // Releasing clears the count; the attempts of this stream go on counting.
  record->m_uRetryCount = retries + 1;
  m_bDroptoNextI = true;
  record->ResetQuality();
  record->m_bPairCheck = false;
  // Marks the reconnect as a switch, so reads that fail while the new connection comes up take the
  // waiting branch above and do not begin another attempt.
  record->m_bSwitching = true;
  bool started = StartDownloadNStream(record);
  if (!started) dprintf("[CnPlayer::ReadNStream] Error - retry connection, StartDownloadNStream failed\n");
  if (m_pIWiShow) m_pIWiShow->FlushData(0);
  return started;
}

void CnPlayer::StartWiShowStream() {
  if (!m_pIWiShow) {
    dprintf("[CnPlayer::StartWiShowStream] Error! m_pIWiShow not exists\n");
    return;
  }
  if (!m_pIWiShow->StartStreaming()) {
    dprintf("[CnPlayer::StartWiShowStream] Error! StartStreaming failed\n");
    return;
  }
  // Set only after the decoder really started, since GetPosition asks the decoder for its position
  // while this is true.
  m_bStreaming = true;
  // The exchange lets this second start notice, with 1 as its last number, go out once; Stop arms
  // it again.
  if (m_bStartPending.exchange(false)) Notify(vPlayer_Notify_Start, 0, 1, nullptr);
}

bool CnPlayer::SeekToTime(long long time) {
  dprintf("(SeekToTime) %3.2fsec\n", time / 1e7);
  uint32_t cmd = m_uThreadCmd;
  // Once the list has been read to its end, a paused player may also seek. A pause in mid-list is
  // refused.
  bool atEnd = (cmd == kCmdPaused || cmd == kCmdPauseRequested) && m_bEndOfList;
  if (cmd != kCmdPlaying && !atEnd) {
    dprintf("[CnPlayer] Warning. SeekToTime in non-playing state\n");
    return false;
  }
  if (time < 0) {
    dprintf("[CnPlayer] Warning - SeekToTime %lld (invalid)\n", time);
    return false;
  }
  if (time > m_llTotalDuration) {
    dprintf("[CnPlayer] Warning - SeekToTime %lld, duration: %lld (invalid)\n", time, m_llTotalDuration);
    return false;
  }
  dprintf("[CnPlayer] SeekToTime %3.2f sec, duration: %3.2f sec\n", time / 1e7, m_llTotalDuration / 1e7);
  // Raised before the pause request, so that a failing read ends instead of moving on to further
  // segments while this thread waits.
  m_bStopNet = true;
  uint32_t expected = kCmdPlaying;
  // Swaps only a playing state. An existing pause stays, and a stop request made meanwhile is not
  // overwritten.
  m_uThreadCmd.compare_exchange_strong(expected, kCmdPauseRequested);
  // The links are closed and the records reset only after the thread has left the playing state,
  // as it uses them without a lock.
  WaitForCmd(10, {kCmdIdle, kCmdStopRequested, kCmdPaused});
  for (auto& record : m_PlayerURLInfoList) record->CloseNetLink();
  dprintf("[CnPlayer] enter pause \n");
  // A stop that came in during the wait wins: the network flag is lowered again and the seek is
  // given up.
  if (m_uThreadCmd == kCmdIdle || m_uThreadCmd == kCmdStopRequested) {
    dprintf("[CnPlayer] stopped during seeking.\n");
    m_bStopNet = false;
    return false;
  }
  m_bNotifyAfterSeek = true;
  m_bEndOfList = false;
  ReleaseNetResource();
  m_nWaitConnectingURLIndex = kNoIndex;
  dprintf("[CnPlayer] SwitchPlayIndex >> llCurrentTime:%lld\n", time);
  uint32_t found = kNoIndex;
  for (uint32_t i = 0; i < m_PlayerURLInfoList.size(); ++i) {
    nPlayerURLInfo* r = m_PlayerURLInfoList[i].get();
    // Each clip covers its start but not its end. With clips of 10, 8 and 12 s, a seek to 18 s
    // skips the second, whose sum is 18, and takes the third, which runs from 18 to 30.
    if (r->m_llSumDuration > time && r->m_llSumDuration - r->m_llClipDuration <= time) {
      found = i;
      break;
    }
  }
  if (found == kNoIndex) dprintf("[CnPlayer] Error - can't find related url\n");
  uint32_t index = found == kNoIndex ? 0 : found;
  m_uReadURLIndex = index;
  m_uGetURLIndex = index;
  dprintf("[CnPlayer] (SwitchPlayIndex) << m_uReadURLIndex:%d, m_uGetURLIndex:%d\n", index, index);
  m_llSeekTarget = time;
  if (m_pIWiShow) {
    m_pIWiShow->FlushData(0);
    m_pIWiShow->SeekToPosition(time);
    m_pIWiShow->FlushData(0);
  }
  m_llExtraPTSOffset = 0;
  m_llVPts = -1;
  m_llAPts = -1;
  m_llLastFedVPts = -1;
  m_llLastFedAPts = -1;
  m_uVSize = 0;
  m_uASize = 0;
  if (found == kNoIndex) {
    dprintf("[CnPlayer] error - SeekDShow failed\n");
    if (m_pIWiShow) {
      m_pIWiShow->FeedVideoData(nullptr, 99, 0);
      m_pIWiShow->FeedAudioData(nullptr, 99, 0);
    }
    return false;
  }
  // Lowered before the download starts, or the new connection would meet the flag that stopped the
  // old one.
  m_bStopNet = false;
  m_bDroptoNextI = true;
  nPlayerURLInfo* record = Record(index);
  if (!record) {
    dprintf("[CnPlayer] info - (SeekToTime) Error - pNPlayerInfo is NULL\n");
  } else if (StartDownloadNStream(record)) {
    dprintf("[CnPlayer] info - (SeekToTime) Start download NStream ok m_uGetURLIndex:%d\n", index);
  } else {
    dprintf("[CnPlayer] info - (SeekToTime) Start download NStream failed m_uGetURLIndex:%d\n", index);
  }
  // Comes last: the thread resumes reading at once, so the indices, times and connection must
  // already be those of the new position. A failed start is only logged, and the seek still
  // returns true.
  m_uThreadCmd = kCmdPlaying;
  return true;
}

long long CnPlayer::GetPosition() {
  if (!m_pIWiShow) return 0;
  long long position;
  // While the decoder is not streaming, the last reported position is repeated, so a caller sees
  // no jump.
  if (m_bStreaming) {
    position = m_pIWiShow->GetPlayingPosition() + m_llExtraPTSOffset;
  } else {
    position = m_llLastPosition;
  }
  uint32_t now = NowMs32();
  // One timer serves both messages and is set only at the end, so an error line and the position
  // line come out together, at most every 10 seconds.
  bool log = now - m_uLastPositionLog >= 10000;
  if (position > m_llTotalDuration) {
    if (log) {
      dprintf("[CnPlayer] GetPosition Error - time(%.3f) > m_llTotalDuration(%.3f)\n", position / 1e7,
              m_llTotalDuration / 1e7);
    }
    // The clamped value is also the one remembered, so the position reported later without
    // streaming stays within the duration.
    position = m_llTotalDuration;
  }
  m_llLastPosition = position;
  if (log) {
    m_uLastPositionLog = now;
    dprintf("[CnPlayer] GetPosition return %.3f seconds\n", position / 1e7);
  }
  return position;
}

void CnPlayer::Pause() {
  dprintf("[CnPlayer::Pause] >> (state:%d)\n", m_uThreadCmd.load());
  uint32_t expected = kCmdPlaying;
  // Only a playing state can be paused; in any other the call changes nothing. The decoder is
  // paused after the thread has left kCmdPlaying, so no more data is fed to it from there.
  if (m_uThreadCmd.compare_exchange_strong(expected, kCmdPauseRequested)) {
    WaitForCmd(10, {kCmdIdle, kCmdStopRequested, kCmdPaused});
    if (m_pIWiShow) m_pIWiShow->Pause();
  }
  dprintf("[CnPlayer::Pause] << (state:%d)\n", m_uThreadCmd.load());
}

void CnPlayer::Resume() {
  dprintf("[CnPlayer::Resume] >> (state:%d)\n", m_uThreadCmd.load());
  uint32_t expected = kCmdPaused;
  // The decoder runs again only if this call really ended a pause. A pause still being requested
  // does not match, and the call then has no effect.
  if (m_uThreadCmd.compare_exchange_strong(expected, kCmdPlaying) && m_pIWiShow) {
    dprintf("[CnPlayer::Resume] m_pIWiShow->Run() >>\n");
    m_pIWiShow->Run();
    dprintf("[CnPlayer::Resume] m_pIWiShow->Run() <<\n");
  }
  dprintf("[CnPlayer::Resume] << (state:%d)\n", m_uThreadCmd.load());
}

void CnPlayer::Stop() {
  dprintf("[CnPlayer::Stop] >> (state:%d)\n", m_uThreadCmd.load());
  if (m_pIWiShow) m_pIWiShow->FlushData(0);
  // Raised before waiting, so that reads and reconnects on the download thread give up early. It
  // stays up until the records are gone.
  m_bStopNet = true;
  // A load in progress is waited out, so the records are never released
  // under the download thread.
  WaitForCmd(1, {kCmdIdle, kCmdPlaying, kCmdPaused, kCmdPauseRequested, kCmdStopRequested});
  uint32_t cmd = m_uThreadCmd;
  if (cmd == kCmdPlaying || cmd == kCmdPaused || cmd == kCmdPauseRequested) {
    m_uThreadCmd = kCmdStopRequested;
  }
  // Idle is the only state accepted here: from then on the thread leaves the records alone, and
  // they can be closed and cleared from this one.
  WaitForCmd(1, {kCmdIdle});
  if (m_pIWiShow) m_pIWiShow->StopStreaming();
  m_bStreaming = false;
  for (auto& record : m_PlayerURLInfoList) record->CloseNetLink();
  CleanNStream();
  m_uThreadCmd = kCmdIdle;
  // From here on the state is put back for the next PlayVideo. Left raised, this flag would keep
  // its streams from being retried.
  m_bStopNet = false;
  // Arms the notice that StartWiShowStream sends once the decoder has started.
  m_bStartPending = true;
  m_bBufferingNotified = false;
  m_bDataFed = false;
  m_bNeedReconnect = false;
  m_bDroptoNextI = true;
  m_bEndOfList = false;
  dprintf("[CnPlayer::Stop] << (state:%d)\n", m_uThreadCmd.load());
}

}  // namespace zorvik
