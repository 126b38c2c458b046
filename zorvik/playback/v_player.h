// CvPlayer: the recording-set player. Plays a list of recording sets
// (base + ".264", ".aac", ".idx") one after the other as one time line. Its
// split thread walks the current set's index, reads each unit and feeds the
// decoder (IWiShow); with a publisher (ITarnRtmp) attached, every played
// unit is queued and, once the local playing position has reached it, read
// again from its file and sent, so a recording goes out live at its pace.
// Seeks always land on an IDR picture.
#ifndef ZORVIK_PLAYBACK_V_PLAYER_H_
#define ZORVIK_PLAYBACK_V_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zorvik/capture/wnd_msg.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/playback/frame_info_manager.h"
#include "zorvik/playback/player_notify.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {

class ITarnRtmp;

// One entry of the playlist.
struct vPlayerIndexFileInfo {
  std::wstring pIndexFileName;
  long long llDuration = 0;
  // Sum of the durations of this set and every set before it.
  long long llAccDuration = 0;
  uint32_t uCount = 0;
};

enum vPlayerThreadCmd : uint32_t {
  kSplitIdle = 0,
  kSplitStart = 1,
  kSplitPlaying = 2,
  kSplitStop = 3,
  kSplitPause = 4,
  kSplitPaused = 5,
};

constexpr unsigned kVideoItemPool = 60;
constexpr unsigned kAudioItemPool = 94;
// Audio units are fed 10 ms after their video line.
constexpr long long kAudioFeedDelay = 100000;
// A unit claiming more than this is taken for a damaged index.
constexpr uint32_t kMaxUnitBytes = 32u << 20;

class CvPlayer final : public IvPlayer, public IWndMsg {
 public:
  // Makes the player's decoder from (event callback, context).
  using DecoderFactory = std::function<IWiShow*(PlayerEventCallback, void*)>;

  // A null factory builds a player without a decoder (it cannot start).
  CvPlayer(bool* ok, const DecoderFactory& factory);

  // IvPlayer
  void SetCallback(PlayerCallback callback, void* context) override;
  void SetTarnRtmp(void* publisher) override;
  void* GetVideoWindow() override { return nullptr; }
  long long GetDuration() override;
  long long GetPosition() override;
  bool SeekToTime(long long time) override;
  long SeekToIndex(int index) override;
  void FeedNStream(unsigned char*, unsigned int) override {}
  bool EnableNStream(bool, EvPlayer_FileType) override { return false; }
  bool PlayVideo(wchar_t* list, EvPlayer_FileType kind, wchar_t* second, unsigned int startIndex) override;
  bool SetQuality(EvPlayerQuality) override { return false; }
  void SetMienly(IMienly* p, unsigned int a, unsigned int b) override;
  bool Snapshot(wchar_t* path) override;
  bool SetProxy(char*, unsigned int, char*, char*) override { return false; }
  void Pause() override;
  void Resume() override;
  void Stop() override;
  void ReleaseVPlayer() override { delete this; }
  void SetQualityMonitor(IQuality* quality) override { m_pQuality = quality; }
  void Mute() override;
  void Unmute() override;
  bool IsMute() override;

  // IWndMsg: the player makes no window, so nothing delivers these.
  void OnWmClose(NSWindow*) override { m_bWindowClosed = true; }
  void OnWmSize(unsigned int, int, int) override;
  void OnWmPaint() override;
  void OnWmMouseWheel(unsigned int value) override;
  void OnWmKeyDown(unsigned int key, long) override;
  void OnWmLButtonDown(NSWindow*, int, int) override;
  void OnWmGraphNotify(unsigned int message, long) override;

  // Queues one publisher sample (kind 0 or 1) as a played unit would be.
  bool QueueTarnRTMPSample(int kind, long long offset, unsigned int size, long long time);

  // Read-only views for tests.
  uint32_t threadCmd() const { return m_uThreadCmd; }
  int currentIndex() const { return m_nCurrentPlayedIndex; }
  long long startTime() const { return m_llStartTime; }
  long long baseDuration() const { return m_llBaseDuration; }
  long long totalDuration() const { return m_llTotalDuration; }

  bool SearchFirstAV();
  void MoveFilePointer();
  int SearchIDRIndex(int start, long long* time, bool forward, int* framesToIDR);

 private:
  // The fuzzer's way in to the set reader (fuzz/v_player_probe.h).
  friend struct CvPlayerProbe;

  ~CvPlayer();

  static unsigned long GSplitThread(void* self);
  void TheSplitThread();
  static void OnDecoderEvent(void* context, EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);
  void Notify(EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);
  // Requests `cmd` and polls every `pollMs` until the state is one of `until`.
  uint32_t RequestAndWait(uint32_t cmd, unsigned pollMs);
  void ResyncPublisher(const char* by, const char* resynced);

  // v_player_set.cc: the playlist and the current set.
  bool UpdatePlaylist(const wchar_t* list, EvPlayer_FileType kind, unsigned int startIndex);
  void BuildNames(const std::wstring& base);
  bool ReadIndexFile(bool start);
  void CloseDataFiles();
  void ClosePublisherFiles();
  void CloseIndexFile();
  bool SwitchPlayIndex(long long time);

  // v_player_feed.cc: feeding the decoder and the publisher.
  bool FeedAnEntry();
  bool FeedVideoEntry(const SIndexEntry& entry, long long fedTime, bool* fedToDecoder);
  bool FeedAudioEntry(const SIndexEntry& entry, long long fedTime, bool* fedToDecoder);
  void AdvanceEntry(int kind);
  // Tells the decoder one kind has ended for good.
  void FeedEndOfStream(bool video);
  bool FeedTarnRTMPSample(bool endOfStream);
  bool FeedTarnRTMPSampleHelper(CvPlayerItemInfo* item, int kind);
  void ForgetSentTimes();
  bool GrowReadBuffer(uint32_t size);
  void FreeReadBuffer();

  // v_player_seek.cc: positioning.
  void SeekDShow(long long time);

  std::atomic<uint32_t> m_uThreadCmd{kSplitIdle};
  std::atomic<PlayerCallback> m_pCallback{nullptr};
  std::atomic<void*> m_pContext{nullptr};
  IWiShow* m_pIWiShow = nullptr;
  std::atomic<ITarnRtmp*> m_pTarnRtmp{nullptr};
  std::atomic<IQuality*> m_pQuality{nullptr};
  std::atomic<bool> m_bWindowClosed{false};

  void* m_hSplitThread = nullptr;
  std::atomic<bool> m_bThreadRunning{false};
  std::atomic<bool> m_bExit{false};
  std::atomic<bool> m_bDestroying{false};
  // The last set's end was fed; the decoder's end event is then reported
  // once as the end of playback.
  std::atomic<bool> m_bEndPending{false};
  // The decoder was told each kind's end since the last start or seek.
  bool m_bVideoEosFed = false;
  bool m_bAudioEosFed = false;

  int m_nMode = vPlayer_Type_IndexList;
  std::vector<vPlayerIndexFileInfo> m_Playlist;
  std::atomic<long long> m_llTotalDuration{0};
  uint32_t m_uTotalEntries = 0;
  std::atomic<int32_t> m_nCurrentPlayedIndex{-1};

  std::wstring m_TargetName;
  std::wstring m_pwVideoFilename;
  std::wstring m_pwAudioFilename;
  std::wstring m_pwIndexFilename;

  std::unique_ptr<SIndexEntry[]> m_pClipIndex;
  uint32_t m_uClipIndexCount = 0;
  std::atomic<long long> m_llClipDuration{0};

  FILE* m_fVideo = nullptr;
  FILE* m_fAudio = nullptr;
  uint32_t m_uNextVideo = 0;
  uint32_t m_uNextAudio = 0;
  // One read buffer for every unit, grown to the largest one read.
  std::unique_ptr<unsigned char[]> m_pReadBuf;
  uint32_t m_uReadBufSize = 0;

  std::atomic<long long> m_llBaseDuration{0};
  std::atomic<long long> m_llStartTime{0};
  std::atomic<long long> m_llLastPosition{0};
  bool m_bFirstVideo = true;
  bool m_bFirstAudio = true;
  // A unit the decoder refused once; refused again at the same place, it is
  // passed over rather than seeking back to it for ever.
  int32_t m_nRefusedSet = -1;
  uint32_t m_uRefusedEntry = 0;

  std::atomic<CFrameInfoManager*> m_pFrameInfo{nullptr};
  long long m_llLastQueuedV = -1;
  long long m_llLastQueuedA = -1;
  long long m_llLastSentV = -1;
  long long m_llLastSentA = -1;
  bool m_bNewVideoFile = true;
  bool m_bNewAudioFile = true;
  uint64_t m_ullVideoOffset = 0;
  uint64_t m_ullAudioOffset = 0;
  FILE* m_fVRTMP = nullptr;
  FILE* m_fARTMP = nullptr;
  uint64_t m_ullVRTMPPos = 0;
  uint64_t m_ullARTMPPos = 0;
};

// a + b, held at the int64 limits: index times come from files.
inline long long TimeSum(long long a, long long b) {
  long long sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
// a - b, held likewise.
inline long long TimeDiff(long long a, long long b) {
  long long diff = 0;
  if (!__builtin_sub_overflow(a, b, &diff)) return diff;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

// Moves a file by delta bytes from where it stands, in steps below 1 GiB;
// `leap` is logged at each full step. False when a step fails.
bool SeekInSteps(FILE* file, long long delta, const char* leap);

}  // namespace zorvik

ZORVIK_EXPORT zorvik::IvPlayer* CreateVPlayer();

#endif  // ZORVIK_PLAYBACK_V_PLAYER_H_
