// The generator behind both interfaces: file mode (m4gen_file.cc) and live
// mode (m4gen_live.cc).
#ifndef ZORVIK_PLAYBACK_M4GEN_IMP_H_
#define ZORVIK_PLAYBACK_M4GEN_IMP_H_

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/foundation/index_file.h"
#include "zorvik/playback/m4_mgr.h"
#include "zorvik/playback/m4gen.h"
#include "zorvik/rtmp/frame_buf.h"

namespace zorvik {

class CM4Gen final : public IM4Gen, public IM4GenLive {
 public:
  enum EState : uint32_t { kStopped = 0, kRunning = 1, kCancelRequested = 2, kStopRequested = 3 };

  CM4Gen();
  // Writer and read buffer; false when either cannot be made.
  bool Construct();
  bool ConstructLive(uint32_t width, uint32_t height, uint32_t fps, uint32_t videoKbps, uint32_t sampleRate,
                     uint32_t channels, uint32_t bitsPerSample, uint32_t audioKbps, const wchar_t* path);

  // IM4Gen
  bool SetInputFilenames(char* list) override;
  bool SetInputFilenames(wchar_t* list) override;
  bool SetOutputFilename(wchar_t* path) override;
  bool SetMetaData(wchar_t* path) override;
  void SetCallbackFunc(void* context, M4GenCallback callback) override;
  bool StartMuxing() override;
  void CancelMuxing() override;
  unsigned GetProgress() override;
  void ReleaseM4Gen() override;

  // IM4GenLive
  bool SetMetaDataLive(wchar_t* path) override;
  void SetMuxingMode(EMUXING_MODE mode) override;
  bool FeedVideo(uint8_t* data, uint32_t size, int64_t pts) override;
  bool FeedAudio(uint8_t* data, uint32_t size, int64_t pts) override;
  int64_t MuxPendingData() override;
  void ReleaseM4GenLive() override;
  bool FeedVideoWithDts(uint8_t* data, uint32_t size, int64_t dts, int64_t pts) override;
  void SetAudioLeadLimit(bool limited) override;

 private:
  struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
  };
  using File = std::unique_ptr<FILE, FileCloser>;

  // One live frame buffer with what enlarging it needs.
  struct LiveQueue {
    LiveQueue(const char* name, int track) : pName(name), nTrack(track) {}
    const char* pName;  // "FeedVideo" or "FeedAudio", for the log lines
    int nTrack;
    uint32_t uFps = 0;
    uint32_t uKbps = 0;
    uint32_t uSeconds = 0;
    // Replaced by the feeder when it grows; held while a pass drains it.
    std::mutex lock;
    std::unique_ptr<CFrameBuf> pBuf;
    // Each queued frame's presentation time minus its queued (decode) time.
    std::deque<int64_t> offsets;
  };

  ~CM4Gen();
  bool StartThread(unsigned long (*entry)(void*));
  void JoinThread();
  void SendEvent(EM4GenEvent event, uint32_t value);
  // Hands a metadata path to the writer in the wanted state only.
  bool PassMetaData(wchar_t* path, uint32_t wanted, const char* wrongState, const char* accepted);

  // File mode.
  static unsigned long MuxingThread(void* self);
  void DoMuxing();
  // False when the run was cancelled.
  bool MuxSet(size_t number, bool* skipped);
  // One track's units of a set; false when the run was cancelled.
  bool MuxPass(int track, const SIndexEntry* entries, unsigned count, FILE* file, bool* readFailed);
  void UpdateProgress();

  // Live mode.
  static unsigned long LiveThread(void* self);
  void DoFrameMuxing();
  // Closes the live file: a failed close of a finished file is reported, a
  // file that got no sample (no index, unreadable) is removed.
  void CloseLiveFile(bool finished, bool empty);
  void DrainQueue(LiveQueue& queue);
  bool HandleWriteFileError();
  // Asks for a segment pass that starts after this call and waits for it,
  // or until the muxing thread has ended.
  void RequestPassAndWait();
  // Wakes whichever side waits on the pass counters, the state or the
  // thread's end (each is changed before this is called).
  void WakePassWaiters();
  // Waits, up to one poll interval, for `done` to hold.
  template <typename Done>
  void WaitPass(Done done);
  bool Feed(LiveQueue& queue, const uint8_t* data, uint32_t size, int64_t time, int64_t offset);

  std::unique_ptr<CM4Mgr> m_pM4Mgr;
  // Guards the writer between the muxing thread and feeders that touch it.
  std::mutex m_writerLock;
  std::vector<std::wstring> m_inputs;
  std::atomic<uint32_t> m_uState{kStopped};
  std::atomic<uint32_t> m_uLastWriteError{0};
  std::vector<uint8_t> m_readBuffer;
  std::mutex m_callbackLock;
  M4GenCallback m_pCallback = nullptr;
  void* m_pContext = nullptr;
  uint32_t m_uInputCount = 0;
  std::atomic<uint32_t> m_uProgress{0};
  uint32_t m_uProcessed = 0;
  uint32_t m_uTotal = 0;
  uint32_t m_uLowCount = 0;
  uint32_t m_uVideoCount = 0;
  uint32_t m_uAudioCount = 0;
  bool m_bHasVideo = false;
  bool m_bKeyFrameSeen = false;  // the video feeder's own
  LiveQueue m_video{"FeedVideo", kM4TrackVideo};
  LiveQueue m_audio{"FeedAudio", kM4TrackAudio};
  File m_pLiveFile;
  std::string m_liveName;  // the live file, removed when it cannot be finished
  std::atomic<uint64_t> m_ullPassRequested{0};
  std::atomic<uint64_t> m_ullPassCompleted{0};
  // A pass handed over between a feeder and the muxing thread costs a
  // wake-up, not a poll interval: a remux of thousands of segments waits
  // on one per segment.
  std::mutex m_passLock;
  std::condition_variable m_passChanged;
  std::atomic<int64_t> m_llLastFlush{0};
  std::wstring m_output;
  bool m_bHasOutput = false;
  std::atomic<int> m_nMode{EMUXING_MODE_KEEP};
  std::atomic<bool> m_bAudioLeadLimit{true};
  void* m_hThread = nullptr;
  std::atomic<bool> m_bThreadRunning{false};
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_M4GEN_IMP_H_
