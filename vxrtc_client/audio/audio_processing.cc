/*
 * Joins the microphone, the remote sound and the recorder around an echo processor loaded at run
 * time. Remote sound enters the render queue; processCaptureFrame takes one frame of it as the
 * reference, processes the microphone frame against it, queues the result for the capturer, and
 * passes the reference on to the playout queue, from which getRenderFrame feeds the output. The
 * recorder gets the same pair. With loopback mixing on, a second processor adds the computer's own
 * sound. The queues, the recorder hand-off, the loopback state and the sound server have separate
 * locks, while a lock shared by all hubs orders device events against teardown.
 */
#include "vxrtc_client/audio/audio_processing.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/duetto.h"
#include "vxrtc_client/audio/echo_dump.h"
#include "vxrtc_client/audio/loopback_capturer.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/base/processor.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"

namespace vxrtc_client {

namespace {

constexpr char kLibraryName[] = "/Aurivox.so";
// Twice a frame, 3840 bytes: the processor reports how many bytes it produced, and that count is
// clamped to this size.
constexpr size_t kOutputBytes = 2 * kFrameBytes;

// These texts are log prefixes and do not always name the function that logs: kProcessedRender
// also marks messages from TakeRenderFrame and appendProcessedRenderFrame.
constexpr char kConstructor[] = "AudioProcessing::AudioProcessing(EchoDump *)";
constexpr char kDestructor[] = "virtual AudioProcessing::~AudioProcessing()";
constexpr char kProcessCapture[] = "bool AudioProcessing::processCaptureFrame(unsigned char *, size_t, int)";
constexpr char kProcessedRender[] = "bool AudioProcessing::getProcessedRenderFrame(unsigned char *, size_t &)";
constexpr char kRender[] = "bool AudioProcessing::getRenderFrame(unsigned char *, size_t &)";
constexpr char kAddRequest[] = "void AudioProcessing::AddRequest(IAudioSpeakerRequest *)";
constexpr char kRemoveRequest[] = "void AudioProcessing::RemoveRequest(IAudioSpeakerRequest *)";
constexpr char kRequestVoiceDump[] = "void AudioProcessing::RequestVoiceDump()";
constexpr char kEncodeVoiceDump[] = "void *AudioProcessing::EncodeVoiceDump(int &)";
constexpr char kEnableLoopback[] = "void AudioProcessing::EnableLoopbackMixing(bool)";
constexpr char kSetInputDevice[] = "void AudioProcessing::setAudioInputDevice(char *)";
constexpr char kAddMic[] = "void AudioProcessing::addMicListener(AudioDeviceID)";
constexpr char kAddSpeaker[] = "void AudioProcessing::addSpeakerListener(AudioDeviceID)";
constexpr char kUpdateInput[] = "void AudioProcessing::UpdateAudioInputVolume()";
constexpr char kUpdateOutput[] = "void AudioProcessing::UpdateAudioOutputVolume()";

// The hub that device notifications reach, under m_csListener.
AudioProcessing* globalContext = nullptr;

// dlerror clears its message when read and may return null, so it is called once and the result
// kept.
const char* LastDlError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

// Moves the oldest frame of a queue into dst (or a stand-in when it ran
// dry); the text names the caller.
bool TakeFrame(vx_utility::PcmSpliceQueue* queue, uint8_t* dst, size_t& size, const char* signature) {
  // 960 values: 480 samples for each of two channels.
  int16_t frame[kFrameBytes / 2];
  // The frame leaves the queue before the size check, so a frame refused for lack of room is not
  // offered again. A null dst skips that check and discards one frame.
  if (queue->Take(frame) == vx_utility::PcmSpliceQueue::Took::kNothing) return false;
  if (dst && kFrameBytes > size) {
    dprintError("%s, a %zu-byte frame does not fit %zu bytes\n", signature, kFrameBytes, size);
    return false;
  }
  size = kFrameBytes;
  if (dst) memcpy(dst, frame, kFrameBytes);
  return true;
}

// After a take from a queue of 10 ms frames: drops what stood in it, joined.
void DropStandingFrames(vx_utility::PcmSpliceQueue* queue, vx_utility::StandingBacklog* backlog,
                        const char* signature) {
  // The backlog is told how many frames are left after the take and answers how many of them to
  // drop.
  const size_t excess = backlog->OnTake(queue->size());
  if (excess == 0) return;
  queue->Drop(excess);
  uint64_t dropped = 0;
  // Drops add up between reports, so the log gets a total now and then; 3 dropped frames read as
  // 30 ms.
  if (backlog->ReportDue(&dropped)) {
    dprintWatch("%s, standing backlog: %d ms dropped, %d frames left\n", signature, static_cast<int>(dropped * 10),
                static_cast<int>(queue->size()));
  }
}

}  // namespace

// Static because it guards globalContext, which outlives a single hub.
KCritSec AudioProcessing::m_csListener;

// Opens a connection for this one call and closes it on return, independent of a hub. It addresses
// source id 0, the id a hub also holds after removeMicListener.
bool SetCaptureVolume(float volume) {
  std::string error;
  std::unique_ptr<PulseAudioDevices> devices = PulseAudioDevices::Connect(&error);
  if (!devices) {
    dprintError("%s, no sound server: %s\n", "OSStatus SetCaptureVolume(float)", error.c_str());
    return false;
  }
  return devices->SetSourceVolume(0, volume);
}

void AVFoundationEncodedAudioFrame::setData(uint32_t sampleRate, uint32_t channels, uint8_t volume,
                                            vxrtc::AudioCodecType codecType, int64_t timestampMs) {
  m_sampleRate = sampleRate;
  m_channels = channels;
  m_volume = volume;
  m_codecType = codecType;
  m_timestampMs = timestampMs;
}

// Appends, so several calls build up one payload; null or empty input changes nothing, and setData
// does not clear what was added.
void AVFoundationEncodedAudioFrame::addBuffer(const uint8_t* data, size_t size) {
  if (data && size) m_payload.insert(m_payload.end(), data, data + size);
}

vxrtc::AudioCodecType AVFoundationEncodedAudioFrame::GetCodecType() {
  dprintf("%s\n", "virtual vxrtc::AudioCodecType AVFoundationEncodedAudioFrame::GetCodecType()");
  return m_codecType;
}

int64_t AVFoundationEncodedAudioFrame::GetTimestampMs() {
  dprintf("%s\n", "virtual int64_t AVFoundationEncodedAudioFrame::GetTimestampMs()");
  return m_timestampMs;
}

// A library or instance that cannot be had is logged and leaves m_pMainInstance null; the hub
// still exists, and the other methods test for that.
AudioProcessing::AudioProcessing(EchoDump* recorder)
    : m_pEchoDump(recorder),
      m_listenerQueue(new SerialQueue("com.velmora.yorn.audioprocessing.ListenerSerialQueue")) {
  dprintInfo("%s\n", kConstructor);
  const std::string path = OwnLibraryDirectory() + kLibraryName;
  // RTLD_LOCAL keeps the library's symbols out of the global scope; both entry points are looked
  // up through this handle.
  m_hLibrary = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!m_hLibrary) {
    dprintError("Error to load Aurivox.so, %s\n", LastDlError());
  } else {
    m_pMainInstance = CreateInstance();
  }
  if (m_pMainInstance) {
    m_pMainInstance->SetLogSink(vx_utility::LogMessage::GetCurrentLogSink());
    m_pMainInstance->set_format(16, 2, 48000);
    // Buffer 0 of the dump belongs to the main instance, buffer 1 to the loopback instance.
    if (m_pEchoDump && m_pEchoDump->buffer_count() > 0) m_pMainInstance->set_echo_dump(m_pEchoDump->buffer(0));
    m_pMainInstance->set_echo_listener(this);
    int preset = VX_DSP_PRESET_MEETINGS;
    m_pMainInstance->set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
    wchar_t name[] = L"Apple Mac";
    m_pMainInstance->set_parameter(AUTO_VOLUME_DEVICE_NAME, name);
    float uiVolume = 3.0f;
    m_pMainInstance->set_parameter(AUTO_VOLUME_UI_VOLUME, &uiVolume);
  }
  // Registered last, so device events are acted on only once the instance is set up. A newer hub
  // replaces an older one here.
  KAutoLock lock(m_csListener);
  globalContext = this;
}

// Serves both the main and the loopback instance; the entry point is looked up once and kept. Null
// means the library, the symbol or the instance was not available.
IAudioAutoVolumeAdjuster* AudioProcessing::CreateInstance() {
  if (!m_hLibrary) return nullptr;
  if (!m_fnGetAurivoxInstance) {
    // Clears an older error, so that the message logged below belongs to this lookup.
    dlerror();
    m_fnGetAurivoxInstance = reinterpret_cast<GetAurivoxInstanceFunction>(dlsym(m_hLibrary, "fnGetAurivoxInstance"));
    if (!m_fnGetAurivoxInstance) {
      dprintError("Error to dlsym m_fnGetAurivoxInstance in Aurivox.so, %s\n", LastDlError());
      return nullptr;
    }
  }
  IAudioAutoVolumeAdjuster* instance = m_fnGetAurivoxInstance();
  if (!instance) dprintError("Error to CreateAurivoxInstance\n");
  return instance;
}

// Teardown follows what depends on what: device events are cut off first, then the render thread
// stops, then the instances go, and only then the library that holds their code.
AudioProcessing::~AudioProcessing() {
  dprintInfo("%s\n", kDestructor);
  {
    KAutoLock lock(m_csListener);
    // A newer hub may have registered itself since; its registration must stay.
    if (globalContext == this) globalContext = nullptr;
    // Both calls take m_csListener again on this thread, so the lock has to be reentrant.
    removeMicListener();
    removeSpeakerListener();
    {
      // No further change events; queued ones find the hub gone.
      KAutoLock devices(m_csDevices);
      m_pDevices.reset();
    }
    StopRenderThread();
    bool deleted = true;
    // Looked up only when there is an instance to delete; without one the library is closed
    // straight away.
    if ((m_pMainInstance || m_pLoopbackInstance) && !m_fnDeleteAurivoxInstance && m_hLibrary) {
      dlerror();
      m_fnDeleteAurivoxInstance =
          reinterpret_cast<DeleteAurivoxInstanceFunction>(dlsym(m_hLibrary, "fnDeleteAurivoxInstance"));
      if (!m_fnDeleteAurivoxInstance) {
        dprintError("Error to dlsym fnDeleteAurivoxInstance in Aurivox.so, %s\n", LastDlError());
        dprintError("%s, processing instances and Aurivox.so are left open\n", kDestructor);
        deleted = false;
      }
    }
    // When the delete function was not found, the instances live on and the library must stay
    // loaded, since their code is in it.
    if (deleted) {
      for (IAudioAutoVolumeAdjuster** instance : {&m_pMainInstance, &m_pLoopbackInstance}) {
        if (!*instance) continue;
        (*instance)->SetLogSink(nullptr);
        m_fnDeleteAurivoxInstance(*instance);
        *instance = nullptr;
      }
      if (m_hLibrary && dlclose(m_hLibrary) != 0) dprintError("[ERROR][%s] dlclose(%s)\n", kDestructor, LastDlError());
      m_hLibrary = nullptr;
    }
    // Moved out under m_csLoopback but stopped after that lock is released, so a thread waiting
    // for it does not also wait for the capture to stop.
    std::unique_ptr<AVFoundationAudioLoopBackCapturer> capturer;
    {
      KAutoLock loopback(m_csLoopback);
      m_bLoopbackMixing = false;
      capturer.swap(m_pLoopbackCapturer);
    }
    if (capturer) capturer->Stop();
  }
  // Outside m_csListener: its jobs take that lock.
  m_listenerQueue.reset();
}

// The sink is loaded once, so the test and the call use the same pointer even if
// setAudioCapturerSink changes it in between.
void AudioProcessing::DelayChanged(int delay) {
  vxrtc::AudioCapturerSink* sink = m_pCapturerSink.load();
  if (sink) sink->OnEvent(vxrtc::AUDIO_CAPTURE_AEC_DELAY_CHANGED, &delay, nullptr);
}

// The -1 stands for an unknown capture time; the current time is then used in its place.
bool AudioProcessing::processCaptureFrame(uint8_t* pcm, size_t size, int unused) {
  return processCaptureFrame(pcm, size, unused, -1);
}

// Called once per microphone frame of 10 ms, and in turn takes one reference frame, which keeps
// the two streams in step. It returns true even without an instance; only an oversized frame is
// refused. The capture time is set before the recorder is called below, because the recorder asks
// the hub for it during that call.
bool AudioProcessing::processCaptureFrame(uint8_t* pcm, size_t size, int, int64_t capturedUs) {
  // What the instance hands back it took that much earlier.
  m_captureUs = (capturedUs >= 0 ? capturedUs : vx_utility::MonotonicTimeInMicroseconds()) -
                (m_pMainInstance ? kProcessingDelayUs : 0);
  // A short frame is logged and still processed; a longer one returns before a queue is touched.
  if (size != kFrameBytes) {
    dprintError("AudioProcessing capture pcm buffer wrong size=%d expected size=%d\n", static_cast<int>(size),
                static_cast<int>(kFrameBytes));
    // The reference and the outputs hold one frame: a longer one would
    // overrun them.
    if (size > kFrameBytes) return false;
  }
  std::vector<uint8_t> reference(kFrameBytes, 0);
  size_t referenceSize = reference.size();
  // Without remote sound the reference is silence, so the processor, the playout queue and the
  // recorder still get a whole frame.
  if (!TakeReference(reference.data(), referenceSize)) std::fill(reference.begin(), reference.end(), 0);

  std::vector<uint8_t> capture(size, 0);
  if (pcm && size) memcpy(capture.data(), pcm, size);
  std::vector<uint8_t> output(kOutputBytes, 0);
  const int length = static_cast<int>(size);
  {
    // Held through the processing, so EnableLoopbackMixing cannot change the instances or remove
    // the capturer in the middle of a frame.
    KAutoLock loopback(m_csLoopback);
    if (!m_bLoopbackMixing) {
      int n = m_pMainInstance ? m_pMainInstance->process_data(capture.data(), reference.data(), output.data(), length)
                              : 0;
      // The result counts output bytes: 1920 queues one frame, while 0 or a negative value queues
      // nothing.
      n = std::min(std::max(n, 0), static_cast<int>(kOutputBytes));
      KAutoLock queue(m_csCapture);
      m_captureQueue.insert(m_captureQueue.end(), output.begin(), output.begin() + n);
    } else {
      // The main instance removes the computer's sound from the microphone, and the second one
      // removes the remote sound from the computer's sound; the two results are then mixed.
      // Without a capturer the loopback frame stays silent.
      std::vector<uint8_t> loop(size, 0);
      if (m_pLoopbackCapturer) m_pLoopbackCapturer->getLoopbackAudioData(loop.data(), size);
      if (m_pMainInstance) m_pMainInstance->process_data(capture.data(), loop.data(), output.data(), length);
      std::vector<uint8_t> second(kOutputBytes, 0);
      if (m_pLoopbackInstance)
        m_pLoopbackInstance->process_data(loop.data(), reference.data(), second.data(), length);
      // Silence maps to about 0.5, where the mix formula returns the other sample to within one
      // step: 1000 stays 1000 and -1000 becomes -999. A missing second instance therefore leaves
      // the microphone practically as it was.
      MixInto(output.data(), second.data(), size);
      KAutoLock queue(m_csCapture);
      // This path queues size bytes whatever the instances returned.
      m_captureQueue.insert(m_captureQueue.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }
  {
    KAutoLock playout(m_csPlayout);
    // Queued for playout only after serving as the reference, so the processor has seen the sound
    // before the output plays it.
    m_playoutQueue.Push(reinterpret_cast<const int16_t*>(reference.data()), kFrameSamples);
    if (m_playoutQueue.size() > kMaxQueuedFrames) {
      dprintError("%s render buffer latency is too long = %d (ms)\n", kProcessCapture,
                  static_cast<int>(10 * m_playoutQueue.size()));
      // One frame came in and one goes out, which holds the queue at its limit.
      m_playoutQueue.Take(nullptr);
    }
  }
  {
    // Held across the callback: RemoveEncodeRequest then waits for a running OnEncodeRequest,
    // which the recorder's destructor relies on before it frees its encoder.
    KAutoLock encode(m_csEncode);
    if (m_bEncode && m_pEncodeRequest) {
      // A copy, because the callback takes the size by reference and could change it.
      size_t encodeSize = size;
      m_pEncodeRequest->OnEncodeRequest(output.data(), reference.data(), encodeSize);
    }
  }
  return true;
}

// All or nothing: with fewer than size bytes queued, nothing is taken. A null dst only asks
// whether enough is there and removes nothing, unlike in the render queues, where it discards a
// frame.
bool AudioProcessing::getProcessedCapturedFrame(uint8_t* dst, size_t size) {
  StartRenderThreadOnce();
  KAutoLock lock(m_csCapture);
  if (m_captureQueue.size() < size) return false;
  if (!dst) return true;
  std::copy(m_captureQueue.begin(), m_captureQueue.begin() + static_cast<std::ptrdiff_t>(size), dst);
  m_captureQueue.erase(m_captureQueue.begin(), m_captureQueue.begin() + static_cast<std::ptrdiff_t>(size));
  return true;
}

bool AudioProcessing::getProcessedRenderFrame(uint8_t* dst, size_t& size) {
  int64_t arrivedUs = -1;
  return TakeRenderFrame(dst, size, &arrivedUs);
}

bool AudioProcessing::TakeReference(uint8_t* dst, size_t& size) {
  // Reset first, so a block with a silent reference does not carry the arrival time of an earlier
  // one; the recorder skips negative times in its delay median.
  m_referenceArrivalUs = -1;
  return TakeRenderFrame(dst, size, &m_referenceArrivalUs);
}

// Example of the arrival time: with 960 samples left after the take, the frame arrived 960 *
// 1000000 / 48000 = 20000 microseconds before the last one appended. On false, or when the arrival
// is unknown, arrivedUs is left alone, so callers set it to -1 beforehand.
bool AudioProcessing::TakeRenderFrame(uint8_t* dst, size_t& size, int64_t* arrivedUs) {
  StartRenderThreadOnce();
  KAutoLock lock(m_csRender);
  if (!TakeFrame(&m_renderQueue, dst, size, kProcessedRender)) return false;
  // The frame taken stood this far ahead of the last one appended; taken
  // before a drop, which moves what follows and not this frame.
  if (m_renderArrivalUs >= 0)
    *arrivedUs = m_renderArrivalUs - static_cast<int64_t>(m_renderQueue.frames()) * 1000000 / 48000;
  DropStandingFrames(&m_renderQueue, &m_renderBacklog, kProcessedRender);
  return true;
}

// Normally plays what processCaptureFrame passed on as reference. When no microphone frames are
// processed, nothing fills the playout queue, and frames are then moved over directly from the
// render queue.
bool AudioProcessing::getRenderFrame(uint8_t* dst, size_t& size) {
  StartRenderThreadOnce();
  KAutoLock playout(m_csPlayout);
  if (m_playoutQueue.empty()) {
    // The render lock is taken inside the playout lock; processCaptureFrame releases the first
    // before it takes the second, so the two cannot block each other. Keep that order.
    KAutoLock render(m_csRender);
    // Short of that, a playout that ran dry carries its sound on a little.
    if (m_renderQueue.size() >= kPlayoutStartFrames) {
      int16_t frame[kFrameBytes / 2];
      m_renderQueue.Take(frame);
      m_playoutQueue.Push(frame, kFrameSamples);
    }
  }
  if (!TakeFrame(&m_playoutQueue, dst, size, kRender)) return false;
  DropStandingFrames(&m_playoutQueue, &m_playoutBacklog, kRender);
  return true;
}

// Accepts any length of at least one sample and ignores a trailing part of one: 1922 bytes give
// 480 samples.
void AudioProcessing::appendProcessedRenderFrame(std::vector<uint8_t> frame, int64_t arrivedUs) {
  KAutoLock lock(m_csRender);
  if (frame.size() < BYTES_PERSAMPLE) {
    dprintWatch("%s, render buffer size error\n", kProcessedRender);
    return;
  }
  // Belongs to the newest sample in the queue, so it changes under the same lock as the push;
  // otherwise the subtraction in TakeRenderFrame would use a time and a queue length that do not
  // match.
  m_renderArrivalUs = arrivedUs;
  m_renderQueue.Push(reinterpret_cast<const int16_t*>(frame.data()), frame.size() / BYTES_PERSAMPLE);
  if (m_renderQueue.size() > kMaxQueuedFrames) {
    dprintError("%s precess render buffer latency is too long = %d (ms)\n",
                "void AudioProcessing::ProcessingAudioRenderBuf()", static_cast<int>(10 * m_renderQueue.size()));
    m_renderQueue.Take(nullptr);
  }
}

size_t AudioProcessing::render_queue_frames() {
  KAutoLock lock(m_csRender);
  return m_renderQueue.size();
}

// Counts what DropStandingFrames removed; frames discarded at the queue limit are not reported to
// the backlog.
uint64_t AudioProcessing::render_backlog_dropped() {
  KAutoLock lock(m_csRender);
  return m_renderBacklog.total_dropped();
}

uint64_t AudioProcessing::playout_backlog_dropped() {
  KAutoLock lock(m_csPlayout);
  return m_playoutBacklog.total_dropped();
}

size_t AudioProcessing::playout_queue_frames() {
  KAutoLock lock(m_csPlayout);
  return m_playoutQueue.size();
}

size_t AudioProcessing::capture_queue_bytes() {
  KAutoLock lock(m_csCapture);
  return m_captureQueue.size();
}

// The instance is kept when mixing is turned off, so a non-null result does not mean that mixing
// is on.
IAudioAutoVolumeAdjuster* AudioProcessing::loopback_instance() {
  KAutoLock lock(m_csLoopback);
  return m_pLoopbackInstance;
}

// The hub keeps ownership; the pointer is good only until mixing is turned off or the hub is
// destroyed. Null also when the capture did not start.
AVFoundationAudioLoopBackCapturer* AudioProcessing::loopback_capturer() {
  KAutoLock lock(m_csLoopback);
  return m_pLoopbackCapturer.get();
}

size_t AudioProcessing::speaker_count() {
  KAutoLock lock(m_csRequest);
  return m_requests.size();
}

// The pointer is stored without ownership, so a speaker has to be removed before it is destroyed.
// Duplicates are refused because RemoveRequest erases one entry, and a second would be left
// behind.
void AudioProcessing::AddRequest(IAudioSpeakerRequest* request) {
  KAutoLock lock(m_csRequest);
  if (std::find(m_requests.begin(), m_requests.end(), request) != m_requests.end()) {
    dprintError("%s duplicated request\n", kAddRequest);
    return;
  }
  m_requests.push_back(request);
}

void AudioProcessing::RemoveRequest(IAudioSpeakerRequest* request) {
  KAutoLock lock(m_csRequest);
  auto it = std::find(m_requests.begin(), m_requests.end(), request);
  if (it == m_requests.end()) {
    dprintError("%s can't find request\n", kRemoveRequest);
    return;
  }
  m_requests.erase(it);
}

// There is room for one recorder: a later call replaces the earlier request. Frames flow only
// after EnableAudioEncode(true) as well.
void AudioProcessing::AddEncodeRequest(IAudioEncodeRequest* request) {
  KAutoLock lock(m_csEncode);
  m_pEncodeRequest = request;
}

void AudioProcessing::RemoveEncodeRequest(IAudioEncodeRequest*) {
  KAutoLock lock(m_csEncode);
  m_pEncodeRequest = nullptr;
}

void AudioProcessing::EnableAudioEncode(bool on) {
  KAutoLock lock(m_csEncode);
  m_bEncode = on;
}

void AudioProcessing::setAudioCapturerSink(vxrtc::AudioCapturerSink* sink) { m_pCapturerSink.store(sink); }

void AudioProcessing::setAudioInputDevice(char* uniqueName) {
  dprintInfo("%s, unique_name : %s\n", kSetInputDevice, uniqueName ? uniqueName : "");
  if (m_pMainInstance) m_pMainInstance->set_parameter(AUTO_VOLUME_CAPTURE_DEVICE_ID, uniqueName);
}

// A missing main instance is logged but does not keep the loopback instance from being asked; that
// one is asked only while mixing is on.
void AudioProcessing::RequestVoiceDump() {
  dprintWatch("%s\n", kRequestVoiceDump);
  if (m_pMainInstance)
    m_pMainInstance->get_echo_dump();
  else
    dprintError("%s Volume Adjuster is not available\n", kRequestVoiceDump);
  KAutoLock lock(m_csLoopback);
  if (!m_bLoopbackMixing) return;
  if (m_pLoopbackInstance)
    m_pLoopbackInstance->get_echo_dump();
  else
    dprintError("%s Volume Adjuster 2 is not available\n", kRequestVoiceDump);
}

void* AudioProcessing::EncodeVoiceDump(int& size) {
  dprintWatch("%s\n", kEncodeVoiceDump);
  // Set first, so a caller without a dump gets null together with a size of 0.
  size = 0;
  if (!m_pEchoDump) return nullptr;
  return m_pEchoDump->EncodeStreams(size);
}

// Repeating the current state does nothing. The lock makes the switch wait for a microphone frame
// in progress, so a frame is processed entirely with or entirely without mixing.
void AudioProcessing::EnableLoopbackMixing(bool on) {
  KAutoLock lock(m_csLoopback);
  if (on == m_bLoopbackMixing) return;
  m_bLoopbackMixing = on;
  if (on) {
    // The buffers are fetched again after the dump is reset for two streams, and each instance is
    // given its own.
    if (m_pEchoDump) m_pEchoDump->Reset(2);
    if (m_pMainInstance && m_pEchoDump && m_pEchoDump->buffer_count() > 0)
      m_pMainInstance->set_echo_dump(m_pEchoDump->buffer(0));
    // Created and configured on first use, then kept for later switches.
    if (!m_pLoopbackInstance) {
      m_pLoopbackInstance = CreateInstance();
      if (m_pLoopbackInstance) ConfigureLoopbackInstance();
    }
    if (m_pLoopbackInstance && m_pEchoDump && m_pEchoDump->buffer_count() > 1)
      m_pLoopbackInstance->set_echo_dump(m_pEchoDump->buffer(1));
    if (!m_pLoopbackCapturer) {
      std::unique_ptr<AVFoundationAudioLoopBackCapturer> capturer(new AVFoundationAudioLoopBackCapturer());
      capturer->Configure(kLoopbackDeviceUid);
      // If the capture fails to start, mixing stays on with a silent loopback frame; turning it
      // off and on again makes another attempt.
      if (capturer->Start())
        m_pLoopbackCapturer = std::move(capturer);
      else
        dprintError("%s, loopback capture did not start: the computer's sound is not mixed\n", kEnableLoopback);
    }
  } else {
    // The second instance lets go of its buffer before the dump goes back to one stream.
    if (m_pLoopbackInstance) m_pLoopbackInstance->set_echo_dump(nullptr);
    if (m_pEchoDump) m_pEchoDump->Reset(1);
    if (m_pMainInstance && m_pEchoDump && m_pEchoDump->buffer_count() > 0)
      m_pMainInstance->set_echo_dump(m_pEchoDump->buffer(0));
    if (m_pLoopbackCapturer) {
      m_pLoopbackCapturer->Stop();
      m_pLoopbackCapturer.reset();
    }
  }
}

// Called with m_csLoopback held and m_pLoopbackInstance not null. The output volume is also given
// as the input volume, since this instance's input is the computer's own output.
void AudioProcessing::ConfigureLoopbackInstance() {
  m_pLoopbackInstance->SetLogSink(vx_utility::LogMessage::GetCurrentLogSink());
  m_pLoopbackInstance->set_format(16, 2, 48000);
  m_pLoopbackInstance->set_echo_listener(this);
  int preset = VX_DSP_PRESET_MEETINGS_AEC_ONLY;
  m_pLoopbackInstance->set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
  wchar_t name[] = L"Apple Mac Loopback";
  m_pLoopbackInstance->set_parameter(AUTO_VOLUME_DEVICE_NAME, name);
  bool muted = false;
  const float volume = getOutputVolume(muted);
  dprintInfo("%s:getOutputVolume=%f,isMute=%d\n", kEnableLoopback, volume, muted ? 1 : 0);
  m_pLoopbackInstance->update_audio_input_volume(static_cast<int>(volume * 100));
  m_pLoopbackInstance->update_audio_output_volume(static_cast<int>(volume * 100));
  m_pLoopbackInstance->update_audio_output_mute(muted);
}

bool AudioProcessing::IsEnableLoopBack() {
  KAutoLock lock(m_csLoopback);
  return m_bLoopbackMixing;
}

void AudioProcessing::playDuetto() { ProcessDuetto().Restart(); }

void AudioProcessing::detectDuetto() {
  if (m_pMainInstance) m_pMainInstance->detect_duetto_for_new_comer();
}

void AudioProcessing::EnableDeclick(bool on) {
  bool value = on;
  if (m_pMainInstance) m_pMainInstance->set_parameter(AUTO_VOLUME_DECLICK, &value);
}

// Call with m_csDevices held, and use the result only under it: the next call may replace a lost
// connection. Null means no server, and the next call tries again.
PulseAudioDevices* AudioProcessing::Devices() {
  if (m_pDevices && m_pDevices->Connected()) return m_pDevices.get();
  m_pDevices.reset();
  std::string error;
  m_pDevices = PulseAudioDevices::Connect(&error);
  if (!m_pDevices) {
    dprintError("%s, no sound server: %s\n", "AudioProcessing", error.c_str());
    return nullptr;
  }
  // The callback uses this bare pointer, which is why the destructor drops the connection before
  // the queue.
  SerialQueue* queue = m_listenerQueue.get();
  const bool subscribed = m_pDevices->Subscribe([this, queue](bool output, uint32_t id) {
    // On the server connection's thread: queries wait for the listener queue.
    queue->Async([this, output, id] { OnDeviceEvent(output, id); });
  });
  // The connection is still used for reading and setting volumes; only the change events are
  // absent.
  if (!subscribed) dprintError("%s, device changes are not reported\n", "AudioProcessing");
  return m_pDevices.get();
}

void AudioProcessing::OnDeviceEvent(bool output, AudioDeviceID id) {
  KAutoLock lock(m_csListener);
  // A job queued before the hub was torn down gets the lock afterwards and stops here.
  if (globalContext != this) return;
  // Events for other devices are ignored; the volume is read anew because the event carries only
  // an id.
  if (output && id == m_speakerDeviceId)
    UpdateAudioOutputVolume();
  else if (!output && id == m_micDeviceId)
    UpdateAudioInputVolume();
}

float AudioProcessing::getInputVolume() {
  KAutoLock lock(m_csDevices);
  float volume = 1.0f;
  PulseAudioDevices* devices = Devices();
  // An unreadable volume counts as full, so addMicListener does not try to raise it.
  if (!devices || !devices->GetSourceVolume(m_micDeviceId, &volume)) return 1.0f;
  return volume;
}

float AudioProcessing::getOutputVolume(bool& isMute) {
  KAutoLock lock(m_csDevices);
  float volume = 0.0f;
  bool muted = false;
  PulseAudioDevices* devices = Devices();
  isMute = false;
  // An unreadable output counts as volume 0 and not muted.
  if (!devices || !devices->GetSinkVolume(m_speakerDeviceId, &volume, &muted)) return 0.0f;
  isMute = muted;
  return volume;
}

bool AudioProcessing::setInputVolume(float volume) {
  KAutoLock lock(m_csDevices);
  PulseAudioDevices* devices = Devices();
  return devices && devices->SetSourceVolume(m_micDeviceId, volume);
}

void AudioProcessing::addMicListener(AudioDeviceID id) {
  dprintInfo("%s, microphoneDeviceID : %d\n", kAddMic, static_cast<int>(id));
  KAutoLock lock(m_csListener);
  // The same device again is no change, so a volume the user has lowered since is left alone.
  if (id == m_micDeviceId) return;
  m_micDeviceId = id;
  const float volume = getInputVolume();
  dprintInfo("%s, volume : %f\n", kAddMic, volume);
  // Raised only when a device is newly chosen: 0.5 becomes 0.75, 0.8 stays. Later changes are
  // passed to the processor but not corrected.
  if (volume < 0.75f) {
    dprintInfo("%s, adjust volume to %f\n", kAddMic, 0.75);
    if (!setInputVolume(0.75f)) dprintError("%s, the volume could not be set\n", kAddMic);
  }
  // Reads the volume back from the server, so the processor learns the real value even if setting
  // it failed.
  UpdateAudioInputVolume();
}

void AudioProcessing::removeMicListener() {
  KAutoLock lock(m_csListener);
  // With the id cleared, choosing the same microphone again counts as a new choice.
  m_micDeviceId = 0;
}

// Unlike the microphone, the speaker's volume is only reported, not adjusted.
void AudioProcessing::addSpeakerListener(AudioDeviceID id) {
  dprintInfo("%s, speakerDeviceID : %d\n", kAddSpeaker, static_cast<int>(id));
  KAutoLock lock(m_csListener);
  if (id == m_speakerDeviceId) return;
  m_speakerDeviceId = id;
  UpdateAudioOutputVolume();
}

void AudioProcessing::removeSpeakerListener() {
  KAutoLock lock(m_csListener);
  m_speakerDeviceId = 0;
}

void AudioProcessing::UpdateAudioInputVolume() {
  dprintInfo(">>> %s\n", kUpdateInput);
  if (!m_pMainInstance) {
    dprintError("%s Volume Adjuster is not available\n", kUpdateInput);
    return;
  }
  const float volume = getInputVolume();
  dprintInfo(">>> %s:getInputVolume=%f\n", kUpdateInput, volume);
  // The processor takes whole percent, with fractions cut off: 0.755 becomes 75.
  m_pMainInstance->update_audio_input_volume(static_cast<int>(volume * 100));
  dprintInfo(">>> %s:update_audio_input_volume\n", kUpdateInput);
}

void AudioProcessing::UpdateAudioOutputVolume() {
  dprintInfo(">>> %s\n", kUpdateOutput);
  if (!m_pMainInstance) {
    dprintError("%s Volume Adjuster is not available\n", kUpdateOutput);
    return;
  }
  bool muted = false;
  const float volume = getOutputVolume(muted);
  const int percent = static_cast<int>(volume * 100);
  m_pMainInstance->update_audio_output_volume(percent);
  m_pMainInstance->update_audio_output_mute(muted);
  dprintInfo(">>> %s:getOutputVolume=%f,isMute=%d\n", kUpdateOutput, volume, muted ? 1 : 0);
  // Taken after the volume was read, so processCaptureFrame, which needs this lock for every
  // frame, does not wait here for the sound server.
  KAutoLock lock(m_csLoopback);
  if (!m_pLoopbackInstance || !m_bLoopbackMixing) return;
  dprintInfo(">>> %s:set loopback volume\n", kUpdateOutput);
  // As in ConfigureLoopbackInstance, the output volume stands for both sides of this instance.
  m_pLoopbackInstance->update_audio_input_volume(percent);
  m_pLoopbackInstance->update_audio_output_volume(percent);
  m_pLoopbackInstance->update_audio_output_mute(muted);
}

}  // namespace vxrtc_client
