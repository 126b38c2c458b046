// The kernel's decoder and renderer. One object plays AAC (ADTS) on the
// default sink, or 16-bit PCM on a chosen sink, decodes H.264 and hands the
// pictures on paced against the audio clock (audio is the master), or in
// decoder mode decodes H.264 only and hands every picture on at once.
// Pictures leave through the frame callback and, for a renderer, through
// the IVideoSource face.
#ifndef ZORVIK_PLAYBACK_AVF_PLAYER_H_
#define ZORVIK_PLAYBACK_AVF_PLAYER_H_

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/win32_shims.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/playback/audio_output_queue.h"
#include "zorvik/playback/avc_format.h"
#include "zorvik/playback/platform/h264_decoder.h"
#include "zorvik/playback/video_source.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {

class AVFPlayer : public IWiShow, public IVideoSource {
 public:
  // Longest packet either feed takes.
  static constexpr unsigned kMaxPacket = 65536;
  // Packets kept while no output queue can be opened.
  static constexpr size_t kMaxPacketsWithoutOutput = 24;

  // Null when a thread cannot be started. audio and descriptor are not
  // used: the format comes from the ADTS headers or option 8.
  static AVFPlayer* Create(unsigned audio, unsigned videoFormat, const SAudioDescriptor* descriptor,
                           WiShowFrameCallback callback, void* context, bool hardwareDecoding,
                           bool raisedAudioPriority);

  // Audio packets waiting for an output buffer.
  size_t QueuedAudioPackets();

  // IWiShow
  bool StartStreaming() override;
  int FlushData(long long unused) override;
  void Run() override;
  void Pause() override;
  bool StopStreaming() override;
  void CloseWiShow() override;
  long long GetDemuxPosition() override;
  long long GetPlayingPosition() override;
  bool FeedVideoData(unsigned char* data, unsigned int size, long long pts) override;
  bool FeedVideoDataEx(unsigned char*, int, int, unsigned int, long long) override;
  bool FeedAudioData(unsigned char* data, unsigned int size, long long pts) override;
  bool FeedAudioData(unsigned int stream, unsigned char* data, unsigned int size, long long pts) override;
  long AddAudioStream(unsigned int) override;
  bool GetDShowEvent(long*) override;
  void UpdateDisplayRectangle() override;
  bool SeekToPosition(long long position) override;
  long Snapshot(wchar_t* path) override;
  void Mute() override;
  void Unmute() override;
  bool IsMute() override;
  void RepaintVideo() override;
  long ResetVideoRenderer(void*, void*, void*) override;
  bool SetWiShowOption(WiShowOptions option, void* value) override;

  ~AVFPlayer() override;
  virtual IVideoSource* getVideoSource();

  // The pacing clock: the monotonic host time in 100 ns units.
  static int64_t HostTime();

  // IVideoSource
  int retain() override;
  int release() override;
  bool setDelegate(IVideoSourceDelegate* delegate) override;
  bool getMediaType(_VIDEO_MEDIATYPE* type) override;
  bool hasNewSample(double t) override;
  bool getSample(_VIDEO_FRAME* frame) override;
  bool delSample(_VIDEO_FRAME* frame) override;
  double getTime() override;

 private:
  struct AudioPacket {
    int64_t pts = 0;
    // When it was fed, on the pacing clock.
    int64_t arrived = 0;
    std::vector<uint8_t> data;
  };
  typedef std::pair<int64_t, vxrtc::PlatformPixelBuffer*> Picture;
  // BasicLockable face of the recursive section, for the wake-up condition.
  struct SectionLock {
    KCritSec& section;
    void lock() { section.Lock(); }
    void unlock() { section.Unlock(); }
  };

  typedef std::unique_lock<SectionLock> Guard;

  AVFPlayer(unsigned videoFormat, WiShowFrameCallback callback, void* context, bool hardwareDecoding);
  bool StartThreads(unsigned videoFormat, bool raisedAudioPriority);
  void StopThreads();
  static void* GAudioThread(void* self);
  static unsigned long GVideoThread(void* self);
  // Both return false when the object went away during a callback.
  bool AudioThread();
  bool VideoThread();
  Guard Lock() { return Guard(m_section); }
  // Waits on the wake-up condition for at most ms; the guard holds the
  // section once.
  void WaitLocked(Guard& guard, unsigned ms);
  void Wake();
  // Adds a reference unless the object is already going.
  bool TryRetain();
  // A callback into the creator's context runs with a reference of its own,
  // on the video or the audio thread; none begins once the creator has
  // closed the object. EndCallback gives that reference back and is false
  // when it was the last, which ended the object.
  enum CallbackThread { kVideoCallback = 0, kAudioCallback = 1 };
  bool BeginCallback(CallbackThread thread);
  bool EndCallback(CallbackThread thread);
  // Drops a reference unless it is the last one.
  bool DropUnlessLast();

  bool InitVideoToolbox();
  // flush: in decoder mode hand every decoded picture on first.
  void ReleaseVideoToolbox(bool flush = true);
  void DecodeSample(const std::vector<uint8_t>& sample, int64_t pts);
  void ReceivePixelbuffer(int status, vxrtc::PlatformPixelBuffer* picture, int64_t pts);
  void FlushDecoder(bool waitForDelivery);
  // Waits at most ms for the video thread to hand on every decoded picture;
  // false when some are still queued.
  bool WaitForPictures(unsigned ms);

  void InitAudioQueue();
  void ReleaseAudioQueue();
  // False when nothing was played (no packet, or waiting for a key frame).
  bool FillAudioBuffer(const std::shared_ptr<AudioOutputQueue>& queue, AudioOutputBuffer* buffer);
  // A live source: what waits beyond the output keeps the delay short.
  void DropStaleLiveAudio();
  // Under the lock: logs what a live source dropped.
  void NoteLiveDrops(size_t dropped);
  // Under the lock, after each fill of the output's buffers: what a live
  // stream keeps waiting beyond what its arrival jitter needs is played
  // out faster, or dropped at the start and where it is more than that can
  // catch up.
  void TrimLiveStream();
  void ResetLiveWindow();
  // Under the lock: the jitter history restarts at |packets| for every
  // window (0: a new stream, with the start-up allowance).
  void ResetLiveJitter(size_t packets);
  size_t LivePackets(int ms) const;
  size_t StarveDip(unsigned dryMs) const;
  // Under the lock: how late a live packet came after its time on the
  // stream's live edge (the earliest any packet came lately).
  int64_t LiveLateness(const AudioPacket& packet) const;
  void NoteLiveEdge(const AudioPacket& packet);
  void ReturnBuffers(const std::vector<AudioOutputBuffer*>& buffers);
  std::shared_ptr<AudioOutputQueue> CurrentQueue();
  void ClearQueues();
  // Calls the event callback on an own thread; false when the object
  // went away meanwhile.
  bool SendEndEvent();
  void NotifyDelegate(_PLAYBACK_STATE state);


  std::atomic<int64_t> m_nRefCount{1};
  WiShowFrameCallback m_frameCallback;
  std::atomic<PlayerEventCallback> m_eventCallback{nullptr};
  void* m_context;
  const bool m_bHardwareDecoding;
  bool m_bDecoderMode = false;
  // A live source (the loopback pump, whose player runs at raised
  // priority): audio arrives as fast as it plays, so nothing queued beyond
  // the output's buffers ever drains by itself.
  bool m_bLiveAudio = false;
  // A live network stream (option 9): AAC beyond what the tags' arrival
  // jitter needs is dropped, so the start-up wait, a held output clock or a
  // burst after a stall does not stay in the delay. The jitter is how far
  // the audio not yet heard (queued and in the output) fell below its
  // level within each half second; the largest fall of the last ten
  // seconds, and a small reserve, is what stays. A starve counts as a fall
  // of all the re-buffering gathered, and each one keeps a little more in
  // reserve.
  std::atomic<bool> m_bLiveStream{false};
  // Under the lock, in packets: the level seen so far in this window, the
  // largest fall below it, the most waiting, and the window's start; the
  // falls of the last windows, oldest overwritten first; what seeds them
  // (0: the start-up allowance), the largest of them and the starves.
  size_t m_uLivePeak = 0;
  size_t m_uLiveDip = 0;
  size_t m_uLiveMost = 0;
  int64_t m_llLiveWindowStart = 0;
  std::vector<size_t> m_liveDips;
  size_t m_uLiveDipNext = 0;
  size_t m_uLiveSeed = 0;
  size_t m_uLiveJitter = 0;
  size_t m_uLiveStarves = 0;
  unsigned m_uLiveDropped = 0;
  // Under the lock: whether this live stream's start-up backlog may still
  // come; the frames its surplus still asks to catch up, those the joins
  // took out in this window, and the packets since the last one shortened
  // for it.
  bool m_bLiveStarting = true;
  size_t m_uLiveCatchUpFrames = 0;
  size_t m_uLiveJoinedFrames = 0;
  unsigned m_uLivePacketsSinceJoin = 0;
  int64_t m_llLiveDropLogged = 0;
  // Under the lock: the least of arrival less time in this window of the
  // live edge and in the one before, and this window's start.
  int64_t m_llLiveEdge = INT64_MAX;
  int64_t m_llLiveEdgeBefore = INT64_MAX;
  int64_t m_llLiveEdgeWindowStart = 0;
  uint32_t m_uOutputLayout = kVideoLayoutYV12;
  std::atomic<IVideoSourceDelegate*> m_delegate{nullptr};

  // Threads: running is set by the thread when it starts and cleared when
  // it ends; stop asks it to end.
  pthread_t m_audioThread{};
  bool m_bAudioThreadStarted = false;
  std::atomic<bool> m_bAudioRunning{false};
  std::atomic<bool> m_bAudioStop{false};
  vesk::HANDLE m_videoThread = nullptr;
  std::atomic<bool> m_bVideoRunning{false};
  std::atomic<bool> m_bVideoStop{false};
  std::atomic<pthread_t> m_videoThreadId{};

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;
  int64_t m_nId = 0;

  KCritSec m_cs;
  SectionLock m_section{m_cs};
  std::condition_variable_any m_wake;
  std::deque<AudioPacket> m_audioPackets;
  std::deque<AudioOutputBuffer*> m_freeBuffers;
  std::vector<std::unique_ptr<AudioOutputBuffer>> m_buffers;
  std::deque<Picture> m_pictures;
  // A picture taken by the video thread and not yet handed on.
  bool m_bPictureInFlight = false;
  // Set by CloseWiShow; then no callback reaches the creator any more.
  bool m_bClosed = false;
  // A callback running on each of the two threads.
  bool m_bInCallback[2] = {false, false};

  // Feeding side (the owner's thread); the session also by destruction.
  std::unique_ptr<AvcFormat> m_format;
  std::unique_ptr<H264Decoder> m_session;
  bool m_bIdrSeen = false;

  AudioStreamBasicDescription m_audioFormat;
  std::shared_ptr<AudioOutputQueue> mAudioQueue;
  bool m_bAudioQueueFailing = false;
  std::atomic<bool> m_bIsMute{false};

  _VIDEO_MEDIATYPE m_mediaType{0, 0, 30.0f, kVideoLayoutYV12};
  std::atomic<int64_t> m_llCurrentVideoTime{0};
  std::atomic<int64_t> m_llDeliveredCount{0};
  std::atomic<int64_t> m_llConsumedCount{0};
  int64_t m_llClockBase = 0;
  std::atomic<int64_t> m_llSeekBase{0};
  std::atomic<int64_t> m_llAudioTimeAtSeek{0};
  std::atomic<int64_t> m_llHighestFedTime{0};
  std::atomic<bool> m_bWaitKeyFrame{false};
  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bAudioEos{false};
  std::atomic<bool> m_bAudioStarved{false};
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_AVF_PLAYER_H_
