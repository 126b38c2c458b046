#ifndef VXRTC_CLIENT_AUDIO_AUDIO_PROCESSING_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_PROCESSING_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"
#include "aurivox/api/IEchoListener.h"
#include "modules/gfxsupport/kcritsec.h"
#include "vx_utility/pcm_splice_queue.h"
#include "vx_utility/standing_backlog.h"
#include "vxrtc_client/audio/audio_interfaces.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/base/serial_queue.h"

namespace vxrtc_client {

class AVFoundationAudioLoopBackCapturer;
class EchoDump;
class PulseAudioDevices;

// A sound device's id on the server: its index + 1, 0 for none or default.
using AudioDeviceID = uint32_t;

// Sets the default capture device's volume (0 to 1); false when the sound
// server or the device is missing. Nothing in the layer calls it.
bool SetCaptureVolume(float volume);

// Waits the given time with select on no descriptors.
void SelectSleep(uint64_t microseconds);
// The render thread's entry: runs the hub's loop.
void* ProcessARBThread(void* hub);

// The render thread's pacing account: microseconds of audio produced ahead
// of real time and the number of late cycles.
struct BufferFullness {
  uint16_t fullness = 0;
  uint16_t slow = 0;
};

// The device layer's audio hub: runs the processing instances over each
// microphone frame, mixes the remote speakers on its render thread, feeds
// the renderer, the recorder and the loopback mixing, and keeps the
// instances told of the system's volumes.
class AudioProcessing : public IEchoListener {
 public:
  // Queued frames beyond which the oldest goes.
  static constexpr size_t kMaxQueuedFrames = 10;
  // Frames the render queue builds up before it feeds the playout directly.
  static constexpr size_t kPlayoutStartFrames = 8;
  // Frames the render and playout queues keep beyond the least depth of a
  // window of takes; what stood beyond them is dropped, one line a second.
  // The least depth already covers the window's jitter: one frame more is
  // the margin against a later take that comes a little earlier still.
  static constexpr size_t kTargetQueuedFrames = 1;
  static constexpr uint32_t kBacklogWindowTakes = 50;
  static constexpr uint64_t kBacklogLogTakes = 100;
  // Frames the render and playout queues carry the sound on by themselves
  // when they run dry; then silence.
  static constexpr size_t kConcealFrames = 3;
  // How much later the processing instance's output is than its input
  // when it is given a reference, as the hub always gives one: 670 samples
  // (334 without one, where its echo canceller's path is not taken).
  static constexpr int64_t kProcessingDelayUs = 13958;

  explicit AudioProcessing(EchoDump* recorder);
  ~AudioProcessing() override;
  AudioProcessing(const AudioProcessing&) = delete;
  AudioProcessing& operator=(const AudioProcessing&) = delete;

  void EchoDetected() override {}
  void AecEnabled(bool) override {}
  void DelayChanged(int delay) override;

  bool processCaptureFrame(uint8_t* pcm, size_t size, int unused);
  // The same for a frame whose first sample the microphone took at
  // `capturedUs` (monotonic µs; -1: now).
  bool processCaptureFrame(uint8_t* pcm, size_t size, int unused, int64_t capturedUs);
  // While a frame is handed to the recorder: when the first sample of its
  // processed sound was taken, and when the sound of its reference arrived
  // (-1: no remote sound in it), both in monotonic µs.
  int64_t CaptureTimeUs() const { return m_captureUs; }
  int64_t ReferenceArrivalUs() const { return m_referenceArrivalUs; }
  bool getProcessedCapturedFrame(uint8_t* dst, size_t size);
  bool getProcessedRenderFrame(uint8_t* dst, size_t& size);
  bool getRenderFrame(uint8_t* dst, size_t& size);

  void AddRequest(IAudioSpeakerRequest* request);
  void RemoveRequest(IAudioSpeakerRequest* request);
  void AddEncodeRequest(IAudioEncodeRequest* request);
  void RemoveEncodeRequest(IAudioEncodeRequest* request);
  void EnableAudioEncode(bool on);

  void setAudioCapturerSink(vxrtc::AudioCapturerSink* sink);
  void setAudioInputDevice(char* uniqueName);

  void RequestVoiceDump();
  void* EncodeVoiceDump(int& size);

  void EnableLoopbackMixing(bool on);
  bool IsEnableLoopBack();

  void playDuetto();
  void detectDuetto();
  void EnableDeclick(bool on);

  void addMicListener(AudioDeviceID id);
  void removeMicListener();
  void addSpeakerListener(AudioDeviceID id);
  void removeSpeakerListener();

  float getInputVolume();
  float getOutputVolume(bool& isMute);
  bool setInputVolume(float volume);
  void UpdateAudioInputVolume();
  void UpdateAudioOutputVolume();

  bool CreateRenderThread(bool realtime);
  bool StopRenderThread();

  // For tests and benchmarks: what the queues hold, and the parts the hub
  // owns.
  size_t render_queue_frames();
  size_t playout_queue_frames();
  // Frames dropped as standing backlog from each queue so far.
  uint64_t render_backlog_dropped();
  uint64_t playout_backlog_dropped();
  size_t capture_queue_bytes();
  uint64_t mixed_frames() const { return m_mixedFrames.load(std::memory_order_relaxed); }
  uint64_t render_cycles() const { return m_cycles.load(std::memory_order_relaxed); }
  bool has_instance() const { return m_pMainInstance != nullptr; }
  IAudioAutoVolumeAdjuster* loopback_instance();
  AVFoundationAudioLoopBackCapturer* loopback_capturer();
  size_t speaker_count();
  bool render_thread_realtime() const { return m_realtime.load(); }

  // One pull-and-mix cycle of the render thread over the given speakers:
  // true when a frame is to be queued.
  // `arrivedUs`, when given, becomes when the newest sound mixed arrived.
  static bool MixSpeakers(const std::list<IAudioSpeakerRequest*>& requests, uint8_t* mix,
                          int64_t* arrivedUs = nullptr);
  // Appends one mixed frame to the processed render queue as the render
  // thread does, trimming it back to kMaxQueuedFrames. `arrivedUs`: when
  // its sound arrived (-1: not known).
  void appendProcessedRenderFrame(std::vector<uint8_t> frame, int64_t arrivedUs = -1);

  // Guards the live hub that device notifications reach.
  static KCritSec m_csListener;

 private:
  friend void* ProcessARBThread(void* hub);

  IAudioAutoVolumeAdjuster* CreateInstance();
  void ConfigureLoopbackInstance();
  void StartRenderThreadOnce();
  void ProcessingAudioRenderBuf();
  // The next processed render frame; `arrivedUs` becomes when its sound
  // arrived, where known.
  bool TakeRenderFrame(uint8_t* dst, size_t& size, int64_t* arrivedUs);
  bool TakeReference(uint8_t* dst, size_t& size);
  PulseAudioDevices* Devices();
  void OnDeviceEvent(bool output, AudioDeviceID id);

  KCritSec m_csRequest;
  KCritSec m_csCapture;
  KCritSec m_csPlayout;
  KCritSec m_csRender;
  KCritSec m_csEncode;

  void* m_hLibrary = nullptr;
  GetAurivoxInstanceFunction m_fnGetAurivoxInstance = nullptr;
  DeleteAurivoxInstanceFunction m_fnDeleteAurivoxInstance = nullptr;
  IAudioAutoVolumeAdjuster* m_pMainInstance = nullptr;
  IAudioAutoVolumeAdjuster* m_pLoopbackInstance = nullptr;

  std::list<IAudioSpeakerRequest*> m_requests;
  IAudioEncodeRequest* m_pEncodeRequest = nullptr;
  std::deque<uint8_t> m_captureQueue;
  // 10 ms frames, joined where they are dropped or ran dry (a late render
  // thread or renderer): for kConcealFrames the sound carries on.
  vx_utility::PcmSpliceQueue m_renderQueue{kFrameSamples, 2, kConcealFrames};
  vx_utility::PcmSpliceQueue m_playoutQueue{kFrameSamples, 2, kConcealFrames};
  // Under the render lock: when the sound of the frame last appended arrived.
  int64_t m_renderArrivalUs = -1;
  // Capture thread only, for the frame being processed.
  int64_t m_captureUs = -1;
  int64_t m_referenceArrivalUs = -1;
  // Under the render and the playout lock.
  vx_utility::StandingBacklog m_renderBacklog{kTargetQueuedFrames, kBacklogWindowTakes, kBacklogLogTakes};
  vx_utility::StandingBacklog m_playoutBacklog{kTargetQueuedFrames, kBacklogWindowTakes, kBacklogLogTakes};
  EchoDump* m_pEchoDump;
  std::atomic<vxrtc::AudioCapturerSink*> m_pCapturerSink{nullptr};
  AudioDeviceID m_speakerDeviceId = 0;
  AudioDeviceID m_micDeviceId = 0;

  KCritSec m_csLoopback;
  bool m_bLoopbackMixing = false;
  std::unique_ptr<AVFoundationAudioLoopBackCapturer> m_pLoopbackCapturer;

  bool m_bEncode = false;

  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_realtime{false};
  pthread_t m_thread{};
  bool m_bThreadCreated = false;
  KCritSec m_csThreadStart;
  bool m_bThreadStarted = false;
  // Render thread only.
  BufferFullness m_fullness;
  uint32_t m_lastCycleUs = 0;
  std::atomic<uint64_t> m_mixedFrames{0};
  std::atomic<uint64_t> m_cycles{0};

  // The sound server, for volumes and change events; its events reach the
  // listener queue before any query.
  KCritSec m_csDevices;
  std::unique_ptr<PulseAudioDevices> m_pDevices;
  std::unique_ptr<SerialQueue> m_listenerQueue;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_PROCESSING_H_
