// CnPlayer: the network stream player. Plays an RTMP URL, a live FLV
// stream over HTTP (720p, or 720p with a 480p companion), or an on-demand
// list of TS segments, feeding the kernel's decoder (IWiShow). Downloads run
// on the socket library's connection threads into one ring per stream
// record; one download thread of the player reads the rings and feeds.
#ifndef ZORVIK_PLAYBACK_N_PLAYER_H_
#define ZORVIK_PLAYBACK_N_PLAYER_H_

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/foundation/ring_buf.h"
#include "zorvik/net/base_net.h"
#include "zorvik/playback/flv_tags.h"
#include "zorvik/playback/m4gen.h"
#include "zorvik/playback/n_player_qos.h"
#include "zorvik/playback/n_player_url_info.h"
#include "zorvik/playback/player_notify.h"
#include "zorvik/playback/remux_time_line.h"
#include "zorvik/playback/ts_demux.h"
#include "zorvik/playback/vod_remux.h"
#include "zorvik/playback/wfopen.h"
#include "zorvik/playback/wishow.h"

struct RTMP;

namespace zorvik {

struct CnPlayerProbe;

constexpr unsigned kPlayerBufferSize = 3145728;
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

enum PlayerThreadCmd : uint32_t {
  kCmdIdle = 0,
  kCmdLoad = 1,
  kCmdPlaying = 2,
  kCmdStopRequested = 3,
  kCmdPauseRequested = 4,
  kCmdPaused = 5,
  kCmdRemuxing = 6,
};

// Remux results of one step: 0 a file done, 1 all done, 2 a file could not
// be loaded, 3 a read or generator error, 4 disk full.
enum RemuxResult : int {
  kRemuxFileDone = 0,
  kRemuxAllDone = 1,
  kRemuxLoadFailed = 2,
  kRemuxReadFailed = 3,
  kRemuxDiskFull = 4,
  // Every file read, but some units did not reach the MP4 file.
  kRemuxUnitsDropped = 5,
};

// A segment above this is refused rather than read whole into memory.
constexpr uint64_t kMaxRemuxFileSize = 512ull * 1024 * 1024;

class CnPlayer final : public IvPlayer,
                       public net::ISocketDumpoConnectionCallback,
                       public IVODRemux,
                       private IQosActions {
 public:
  // Makes the player's decoder: (frame callback, event callback, context).
  using DecoderFactory = std::function<IWiShow*(WiShowFrameCallback, PlayerEventCallback, void*)>;

  // The decoder comes from `factory`; a null factory builds a player
  // without one. The quality switching reads `qosClock` when given (the
  // kernel's clock otherwise).
  CnPlayer(bool* ok, const DecoderFactory& factory, IPacingClock* qosClock = nullptr);

  // IvPlayer
  void SetCallback(PlayerCallback callback, void* context) override;
  void SetTarnRtmp(void*) override {}
  void* GetVideoWindow() override { return nullptr; }
  long long GetDuration() override { return m_llTotalDuration; }
  long long GetPosition() override;
  bool SeekToTime(long long time) override;
  long SeekToIndex(int) override { return 0; }
  void FeedNStream(unsigned char* data, unsigned int size) override;
  bool EnableNStream(bool enable, EvPlayer_FileType kind) override;
  bool PlayVideo(wchar_t* list, EvPlayer_FileType kind, wchar_t* second, unsigned int startIndex) override;
  bool SetQuality(EvPlayerQuality quality) override;
  void SetMienly(IMienly*, unsigned int, unsigned int) override {}
  bool Snapshot(wchar_t* path) override;
  bool SetProxy(char* host, unsigned int port, char* user, char* password) override;
  void Pause() override;
  void Resume() override;
  void Stop() override;
  void ReleaseVPlayer() override;
  void SetQualityMonitor(IQuality*) override {}
  void Mute() override;
  void Unmute() override;
  bool IsMute() override;

  // Socket library callbacks, on connection threads.
  void OnServerConnected(bool connected, void** ppTracker, net::INetSend* link) override;
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, net::INetSend* link) override;
  void OnNetClosed(void* tracker) override;

  // IVODRemux
  void SetRemuxCallback(VODRemuxCallback callback, void* context) override;
  bool SetMetaData(wchar_t* path) override;
  bool StartRemux(wchar_t* sourceFolder, wchar_t* destinationFile) override;
  bool StopRemux() override;
  void ReleaseRemuxer() override;

  // Read-only views for tests and log lines.
  EvPlayer_FileType fileType() const { return m_eFileType; }
  uint32_t threadCmd() const { return m_uThreadCmd; }
  size_t recordCount() const { return m_PlayerURLInfoList.size(); }
  const nPlayerURLInfo* record(size_t i) const { return i < m_PlayerURLInfoList.size() ? m_PlayerURLInfoList[i].get() : nullptr; }
  uint32_t readIndex() const { return m_uReadURLIndex; }
  uint32_t getIndex() const { return m_uGetURLIndex; }
  uint32_t indexH() const { return m_uFLVURLIndex_H; }
  uint32_t indexL() const { return m_uFLVURLIndex_L; }
  EvPlayerQuality requestedQuality() const { return m_eRequestedQuality; }
  uint32_t remuxState() const { return m_uRemuxState; }
  const std::string& rtmpUrl() const { return m_RtmpUrl; }

 private:
  // The reader's steps on given bytes, for the fuzzers and tests only.
  friend struct CnPlayerProbe;
  ~CnPlayer();

  static void OnDecoderFrame(void* context, unsigned int a, void* pointer, unsigned int b, unsigned char* picture,
                             long long time);
  static void OnDecoderEvent(void* context, EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);
  void Notify(EvPlayer_Notify_ID id, unsigned a, unsigned b, void* p);

  // n_player.cc: lifecycle and the download thread.
  void DownloadThread();
  bool InitNStream();
  bool ReadNStream();
  bool ReadFlvNStreamFailed();
  void StartWiShowStream();
  void CleanNStream();
  void CloseRtmpSession();
  bool UpdateURLlist(const wchar_t* list, EvPlayer_FileType kind, const wchar_t* second);
  void ReleaseRecord(nPlayerURLInfo* record);
  void ReleaseNetResource();
  void WaitForCmd(uint32_t sleepMs, std::initializer_list<uint32_t> states);
  nPlayerURLInfo* Record(uint32_t index) const;
  uint32_t LastIndex() const { return static_cast<uint32_t>(m_PlayerURLInfoList.size()) - 1; }

  // n_player_net.cc: downloads and the reader's side of the rings.
  bool StartDownloadNStream(nPlayerURLInfo* record);
  bool StartConnectNStream(nPlayerURLInfo* record);
  void StoreNStream(unsigned char* data, unsigned size, nPlayerURLInfo* record);
  void StartNextSegment(const char* via);
  bool WaitUntilBufEnough(uint32_t need);
  bool ReadOut(unsigned char* buffer, uint32_t size);
  void UnlockRead(uint32_t size);
  bool TakeUnit(unsigned char* buffer, uint32_t size);
  bool Downloading() const;

  // n_player_remux.cc: the remux steps.
  static bool OnM4GenEvent(void* context, EM4GenEvent event, uint32_t value);
  void RemuxStep();
  int Remux();
  bool LoadRemuxFile(uint32_t index);
  // The file ring made ready for `size` bytes and locked for them; null
  // (with a log line naming `name`) when it cannot be.
  unsigned char* LockRemuxRing(uint32_t size, const char* name);
  // The bytes written at `at` become the record's to read.
  void CommitRemuxRing(nPlayerURLInfo* record, const unsigned char* at, uint32_t size);
  // Reads the loaded file at the read index into the generator.
  int RemuxLoadedFile(uint32_t count);
  // kRemuxFileDone, or the failure the generator has reported.
  int GeneratorFailure() const;
  // A PES time in remux mode, on the remux's time line.
  long long RemuxTime(long long clock) { return m_RemuxTimeLine.Time(clock); }
  bool PrepareFileBuf(uint64_t size);
  // A TS audio PES may hold several ADTS frames: each goes to the generator
  // as one sample with its own time.
  bool FeedRemuxAudio(uint32_t size, long long pts);

  // IQosActions, for the switching decisions.
  nPlayerURLInfo* QosRecord(uint32_t index) override { return Record(index); }
  void QosRelease(nPlayerURLInfo* record) override { ReleaseRecord(record); }
  bool QosStart(nPlayerURLInfo* record) override { return StartDownloadNStream(record); }
  void QosFlush() override;
  void QosNotifySwitch(bool started) override { Notify(vPlayer_Notify_Buffering, 2, started ? 1 : 0, nullptr); }
  bool QosDisableLow() override { return EnableNStream(false, vPlayer_Type_FLV_L); }
  QosPlayerView MakeQosView();

  // n_player_read.cc: demultiplexing.
  void ResetReadingState();
  bool ReadFLV();
  bool ReadFlvAudio(const FLVTagInfo& info, nPlayerURLInfo* record);
  bool ReadFlvVideo(const FLVTagInfo& info, nPlayerURLInfo* record);
  bool Exempt(bool video);
  // In remux mode *eof (when given) tells a read that ended with the ring's
  // bytes used up from one that failed.
  bool ReadTS(bool* eof = nullptr);
  bool FeedTsPes(bool video, bool* fed);
  bool InitRTMP();
  bool ReadRTMP();
  // One FLV tag of an RTMP read: readSize bytes from its tag header on.
  void HandleRtmpTag(const uint8_t* data, uint32_t readSize);
  void FeedVideo(uint32_t size, long long pts);
  void FeedAudio(uint32_t size, long long pts);

  std::atomic<uint32_t> m_uThreadCmd{kCmdIdle};
  std::atomic<EvPlayer_FileType> m_eFileType{vPlayer_Type_RTMP};
  std::vector<std::unique_ptr<nPlayerURLInfo>> m_PlayerURLInfoList;
  std::atomic<uint32_t> m_uReadURLIndex{0};
  std::atomic<uint32_t> m_uGetURLIndex{0};
  std::atomic<uint32_t> m_uFLVURLIndex_H{kNoIndex};
  std::atomic<uint32_t> m_uFLVURLIndex_L{kNoIndex};
  std::atomic<uint32_t> m_nWaitConnectingURLIndex{kNoIndex};
  long long m_llTotalDuration = 0;
  std::unique_ptr<unsigned char[]> m_pReadBuf;
  std::unique_ptr<unsigned char[]> m_pVideoBuf;
  std::unique_ptr<unsigned char[]> m_pAudioBuf;
  IWiShow* m_pIWiShow = nullptr;
  std::atomic<PlayerCallback> m_pCallback{nullptr};
  std::atomic<void*> m_pContext{nullptr};
  RTMP* m_pRtmp = nullptr;
  std::string m_RtmpUrl;

  std::atomic<bool> m_bStreaming{false};
  std::atomic<bool> m_bStartPending{true};
  std::atomic<bool> m_bStopNet{false};
  std::atomic<bool> m_bDroptoNextI{true};
  std::atomic<bool> m_bBufferingNotified{false};
  std::atomic<bool> m_bDataFed{false};
  std::atomic<bool> m_bNeedReconnect{false};
  std::atomic<bool> m_bLayoutChanged{false};
  std::atomic<bool> m_bNotifyAfterSeek{false};
  std::atomic<bool> m_bUpdateDelayOffset{false};
  std::atomic<bool> m_bExit{false};
  // Paused because the last segment of the list was read: still seekable.
  std::atomic<bool> m_bEndOfList{false};
  std::atomic<bool> m_bThreadRunning{false};

  std::atomic<long long> m_llVPts{0};
  std::atomic<long long> m_llAPts{0};
  // The decode time of the video PES being gathered (remux mode).
  long long m_llVDts = 0;
  long long m_llLastFedVPts = 0;
  long long m_llLastFedAPts = 0;
  long long m_llTimeStampOffset = -1;
  long long m_llDelayOffset = 0;
  std::atomic<long long> m_llExtraPTSOffset{0};
  long long m_llTimeStampBase = 0;
  long long m_llSeekTarget = 0;
  long long m_llLastPosition = 0;
  std::atomic<uint32_t> m_uGlobalStart{0xFFFFFFFFu};
  std::atomic<EvPlayerQuality> m_eRequestedQuality{vPlayer_Quality_Auto};
  std::atomic<uint64_t> m_llReceivedHTTPData{0};

  // Proxy, applied to connections opened afterwards.
  std::mutex m_ProxyMutex;
  std::string m_ProxyHost;
  uint32_t m_uProxyPort = 0;
  std::vector<char> m_ProxyCredentials;
  std::unique_ptr<unsigned char[]> m_pProxyCache;

  // FLV and RTMP reading.
  uint32_t m_uAudioSampleRate = 0;
  uint8_t m_uAudioChannels = 2;
  uint32_t m_uExpectedPrevTagSize = 0;
  uint32_t m_uPrevVTime = 0xFFFFFFFFu;
  uint32_t m_uPrevATime = 0xFFFFFFFFu;
  // Written by the reading thread, logged by the connection threads.
  std::atomic<uint32_t> m_uPrevFeedVPts{0};
  std::atomic<uint32_t> m_uLastAudioHandled{0};
  uint32_t m_vkeepdroppingCount = 0;
  uint32_t m_akeepdroppingCount = 0;
  uint32_t m_uLastLateLog = 0;
  SpsChangeDetector m_HeaderCopy;
  // The last sequence header as Annex-B; put before the key frame that ends
  // a drop, which would not decode without it.
  std::vector<uint8_t> m_SeqHeader;

  // TS reading.
  TsProgram m_Program;
  uint32_t m_uVSize = 0;
  uint32_t m_uASize = 0;
  bool m_bVOverflow = false;
  bool m_bAOverflow = false;
  ClockUnwrapper m_VClock;
  ClockUnwrapper m_AClock;

  // Remuxing.
  std::atomic<VODRemuxCallback> m_pRemuxCallback{nullptr};
  std::atomic<void*> m_pRemuxContext{nullptr};
  IM4GenLive* m_pM4Gen = nullptr;
  long long m_llPayloadPTSOffset = 0;
  // The current file's or segment's earliest 90 kHz clock: its times count
  // from there.
  long long m_llSegmentClock = -1;
  RemuxTimeLine m_RemuxTimeLine;
  // Sound is being moved behind the frames before it (logged as it starts).
  bool m_bRemuxAudioMoved = false;
  // A key picture was fed; the pictures before it were left out.
  bool m_bRemuxKeyFed = false;
  uint32_t m_uRemuxPicturesBeforeKey = 0;
  // A unit was left out of the MP4 file (by the reader or the generator).
  std::atomic<bool> m_bRemuxDropped{false};
  std::atomic<int> m_eLastM4Event{0};
  std::atomic<uint32_t> m_uRemuxState{0};
  std::unique_ptr<CRingBuf> m_pFileRing;
  bool m_bHasMetadataPath = false;
  std::wstring m_pwMetadataPath;
  // The segments' paths in UTF-8, by record index.
  std::vector<std::string> m_RemuxPaths;

  // Lines a failing read would repeat on every pass: each at most once a
  // second.
  bool LogDue(uint32_t* last);
  uint32_t m_uLastNoRingLog = 0;
  uint32_t m_uLastShortTsLog = 0;
  uint32_t m_uLastSkipLog = 0;
  // The end of the list, or of what could be downloaded of it: what is
  // gathered goes to the decoder with the end marks, and the reader rests.
  void EndOfTsList(const char* why);
  // A segment answered with a redirect: asked again from its new place,
  // at most a few times; false when it is not followed.
  bool FollowRedirect(nPlayerURLInfo* record);
  // The PES each medium was gathering when its segment was cut short.
  void DropUnfinishedPes();
  // The earliest 90 kHz clock in the next bytes of the record's ring (waiting,
  // bounded, for them to arrive); -1 when they hold none.
  long long PeekEarliestClock(nPlayerURLInfo* record);
  uint32_t m_uLastConnectingLog = 0;
  uint32_t m_uLastSwitchingLog = 0;
  uint32_t m_uLastPositionLog = 0;
  CQualitySwitch m_Qos;
  std::thread m_Thread;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_N_PLAYER_H_
