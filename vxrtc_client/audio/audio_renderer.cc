/*
 * Plays the hub's mixed sound on an output of the sound server and can lay a looped background
 * under it. The playback stream pulls: each request runs FillAudioBuffer, which takes 10 ms frames
 * from the hub, silences them when muted and adds the background. Configure chooses the device,
 * closing the old stream before it opens the next. Device events travel from the server
 * connection's thread to a listener queue, then to OnDeviceEvent, and reach the status listener on
 * a further queue. m_csDevice guards the chosen output and stream, m_csDevices the server
 * connection and m_csRenderer the fill state; no method here holds two of them at once.
 */
#include "vxrtc_client/audio/audio_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"
#include "vxrtc_client/platform/pulse/playback_stream.h"

namespace vxrtc_client {

void HandleRenderDeviceEvent(AVFoundationAudioRenderer* renderer, int event, uint32_t id);

namespace {

constexpr float VOLUME_BOOST = 3.981072f;
// Lower bound of a divisor: the background levels are divided by the amplitude, so it must not
// reach zero at volume 0.
constexpr float kMinAmplitude = 0.39215687f;
// One second at 48 kHz, counted per channel; the stereo buffer holds twice as many samples.
constexpr size_t kPinkNoiseFrames = 48000;
constexpr size_t kPoorConnectionSamples = 120039;

constexpr char kConstructor[] = "AVFoundationAudioRenderer::AVFoundationAudioRenderer(AudioProcessing *)";
constexpr char kDestructor[] = "virtual AVFoundationAudioRenderer::~AVFoundationAudioRenderer()";
constexpr char kConfigure[] = "bool AVFoundationAudioRenderer::Configure(AudioObjectID)";
constexpr char kMute[] = "void AVFoundationAudioRenderer::Mute(bool)";
constexpr char kBackground[] =
    "void AVFoundationAudioRenderer::SetBackgroundAudio(vxrtc::AudioBackground, int32_t, int32_t)";
constexpr char kDetectBluetooth[] = "bool AVFoundationAudioRenderer::DetectBlueToothDevice(AudioObjectID)";
constexpr char kInitQueue[] = "void AVFoundationAudioRenderer::InitAudioQueue()";
constexpr char kReleaseQueue[] = "void AVFoundationAudioRenderer::ReleaseAudioQueue()";
constexpr char kVolume[] = "float AVFoundationAudioRenderer::getSystemVolume()";
constexpr char kSpeakerChange[] = "void AVFoundationAudioRenderer::OnDefaultSpeakerChange()";
constexpr char kSpeakerLost[] = "void AVFoundationAudioRenderer::OnSpeakerLost()";

// The live renderer and the queue its device notifications are handed to.
KCritSec g_csAudioRenderListenerQueue;
KCritSec g_csAudioRenderer;
std::unique_ptr<SerialQueue> g_audio_renderer_listener_serial_queue;
// Only compared with the pointer a queued event carries, under g_csAudioRenderer; it is what tells
// a late event that its renderer is gone.
AVFoundationAudioRenderer* gpValidAudioRenderer = nullptr;

// On the server connection's thread: the handling waits for the listener
// queue.
void RenderDeviceEvent(AVFoundationAudioRenderer* renderer, PulseDeviceEvent event, uint32_t id) {
  // Held across the post, so the destructor cannot delete the queue between the check and the
  // Async call.
  KAutoLock lock(g_csAudioRenderListenerQueue);
  if (!renderer || !g_audio_renderer_listener_serial_queue) return;
  const int kind = static_cast<int>(event);
  g_audio_renderer_listener_serial_queue->Async([renderer, kind, id] { HandleRenderDeviceEvent(renderer, kind, id); });
}

}  // namespace

// The pointer may be stale by the time the job runs, so it is compared before it is used. The lock
// stays held through OnDeviceEvent, which makes a destructor on another thread wait until the
// handling is over.
void HandleRenderDeviceEvent(AVFoundationAudioRenderer* renderer, int event, uint32_t id) {
  KAutoLock lock(g_csAudioRenderer);
  if (renderer != gpValidAudioRenderer) return;
  renderer->OnDeviceEvent(event, id);
}

PinkNumber::PinkNumber() : m_maxKey(63), m_key(0), m_range(9362) {
  for (int& white : m_whiteValues) white = rand() % m_range;
}

// Adds six stored random values and a fresh one. Value i is renewed only when bit i of the counter
// flips, so low bits give fast changes and high bits slow ones: from key 3 to 4 the bits 011 and
// 100 differ in three places, and three values are renewed. Each of the seven terms is at most
// 9361, so the sum is at most 65527 and the result stays from 0 to just under 1.
float PinkNumber::GetNextValue() {
  const int last = m_key;
  // The key runs from 0 to 63 and wraps; the step from 63 to 0 flips all six bits and renews every
  // stored value.
  m_key = m_key < m_maxKey ? m_key + 1 : 0;
  const int changed = last ^ m_key;
  const int r = rand();
  int sum = 0;
  for (int i = 0; i < 6; ++i) {
    if (changed & (1 << i)) m_whiteValues[i] = rand() % m_range;
    sum += m_whiteValues[i];
  }
  return static_cast<float>((r % m_range) + sum) * (1.0f / 65535.0f);
}

// Mono samples at 48 kHz, built on the first call and kept for the life of the program, so the
// reference stays valid.
const std::vector<int16_t>& PoorConnectionSound() {
  // A stand-in of the indicator's length: three soft 587 Hz beeps of
  // 200 ms, one every 800 ms, with 5 ms fades.
  static const std::vector<int16_t> sound = [] {
    std::vector<int16_t> samples(kPoorConnectionSamples, 0);
    const size_t period = 38400;
    const size_t beep = 9600;
    const size_t fade = 240;
    for (size_t n = 0; n < samples.size(); ++n) {
      const size_t p = n % period;
      if (p >= beep) continue;
      double envelope = 1.0;
      // Linear fades at both ends avoid clicks: at p = 120 the envelope is 0.5, and at p = 9480,
      // 120 samples before the end, it is 0.5 again.
      if (p < fade) envelope = static_cast<double>(p) / fade;
      if (beep - p < fade) envelope = static_cast<double>(beep - p) / fade;
      samples[n] = static_cast<int16_t>(6000.0 * envelope * std::sin(2.0 * M_PI * 587.0 * n / 48000.0));
    }
    return samples;
  }();
  return sound;
}

// The hub is not owned; it has to outlive the stream, whose fills call it. No output is opened
// until Configure.
AVFoundationAudioRenderer::AVFoundationAudioRenderer(AudioProcessing* hub)
    : m_hub(hub), m_statusQueue("com.velmora.yorn.audiorender.StatusQueue") {
  dprintInfo("%s\n", kConstructor);
  {
    KAutoLock lock(g_csAudioRenderListenerQueue);
    g_audio_renderer_listener_serial_queue.reset(new SerialQueue("com.velmora.yorn.audiorender.ListenerSerialQueue"));
  }
  KAutoLock lock(g_csAudioRenderer);
  gpValidAudioRenderer = this;
}

AVFoundationAudioRenderer::~AVFoundationAudioRenderer() {
  dprintInfo("%s\n", kDestructor);
  {
    // This comes first: it waits for an event being handled, and events still queued then fail the
    // comparison in HandleRenderDeviceEvent.
    KAutoLock lock(g_csAudioRenderer);
    if (gpValidAudioRenderer == this) gpValidAudioRenderer = nullptr;
  }
  {
    // No further device events.
    KAutoLock lock(m_csDevices);
    m_devices.reset();
  }
  {
    KAutoLock lock(g_csAudioRenderListenerQueue);
    g_audio_renderer_listener_serial_queue.reset();
  }
  removeDefaultSpeakerChangeListener();
  removeSpeakerLostListener();
  SyncOnGlobalQueue([this] { ReleaseAudioQueue(); });
  // Posted status jobs use this object and its lock, so they are drained before the members are
  // destroyed.
  m_statusQueue.Drain();
}

// The caller holds m_csDevices. A lost connection is replaced here on the next use, and the
// subscription is made again with it, as it belongs to the connection. Null means that no server
// could be reached.
PulseAudioDevices* AVFoundationAudioRenderer::Devices() {
  if (m_devices && m_devices->Connected()) return m_devices.get();
  m_devices.reset();
  std::string error;
  m_devices = PulseAudioDevices::Connect(&error);
  if (!m_devices) {
    dprintError("%s, no sound server: %s\n", kConfigure, error.c_str());
    return nullptr;
  }
  const bool subscribed = m_devices->SubscribeDevices(
      [this](PulseDeviceEvent event, bool output, uint32_t id) {
        // Plain changes of a sink are dropped here; only other output events are worth a job on
        // the listener queue.
        if (output && event != PulseDeviceEvent::kChanged) RenderDeviceEvent(this, event, id);
      });
  if (!subscribed) dprintError("%s, device changes are not reported\n", kConfigure);
  return m_devices.get();
}

// Returns true even when no stream could be opened; is_open() tells whether there is one. After a
// failed opening m_stream is null, so a second call with the same id tries again.
bool AVFoundationAudioRenderer::Configure(uint32_t deviceId) {
  dprintInfo("%s, deviceId : %u\n", kConfigure, deviceId);
  {
    KAutoLock lock(m_csDevice);
    // Id 0 is the default sink, so "no output yet" is not "the same device".
    if (deviceId == m_deviceId && m_stream) return true;
  }
  // Stops the lost-device watch before the switch, so the removal of the old device during it is
  // not reported; it starts again once m_deviceId holds the new id.
  removeSpeakerLostListener();
  // Called with no lock held, as ReleaseAudioQueue takes m_csDevice itself.
  SyncOnGlobalQueue([this] { ReleaseAudioQueue(); });
  std::string sink;
  bool bluetooth = false;
  {
    KAutoLock lock(m_csDevices);
    PulseAudioDevices* devices = Devices();
    // On failure the sink name stays empty, which makes InitAudioQueue refuse a nonzero id rather
    // than fall back to the default sink.
    if (devices && !devices->SinkInfo(deviceId, &sink, &bluetooth))
      dprintError("%s, no output device %u\n", kConfigure, deviceId);
  }
  dprintInfo(bluetooth ? "%s, bluetooth device\n" : "%s, other device\n", kDetectBluetooth);
  {
    KAutoLock lock(m_csDevice);
    m_deviceId = deviceId;
    m_sinkName = sink;
    m_bBluetooth = bluetooth;
  }
  addSpeakerLostListener();
  // The server converts for every sink, Bluetooth ones included: one path.
  SyncOnGlobalQueue([this] { InitAudioQueue(); });
  if (m_hub) {
    // The hub's speaker listener moves along with the output, the old one being removed first.
    m_hub->removeSpeakerListener();
    m_hub->addSpeakerListener(deviceId);
  }
  return true;
}

void AVFoundationAudioRenderer::InitAudioQueue() {
  dprintInfo("%s\n", kInitQueue);
  std::string sink;
  uint32_t id;
  {
    KAutoLock lock(m_csDevice);
    sink = m_sinkName;
    id = m_deviceId;
  }
  if (id != 0) {
    dprintInfo("%s default audiorender name : %s, id : %u\n", kInitQueue, sink.c_str(), id);
    if (sink.empty()) {
      dprintError("Fail to new AudioQueue: output device %u is missing\n", id);
      return;
    }
  } else {
    // Id 0 follows the server's default sink.
    sink.clear();
  }
  {
    KAutoLock lock(m_csRenderer);
    // Sound left from the previous stream must not start the new one.
    m_leftover.clear();
  }
  std::string error;
  // One frame a request, as the device's buffers are filled: smaller
  // requests would leave part of a frame waiting for the next one.
  std::unique_ptr<PulsePlaybackStream> stream = PulsePlaybackStream::Open(
      sink, kTargetMs, kFrameBytes, [this](uint8_t* dst, size_t size) { FillAudioBuffer(dst, size); }, &error);
  if (!stream) {
    dprintError("Fail to new AudioQueue: %s\n", error.c_str());
    return;
  }
  // The stream is stored only after it has opened, so the lock is not held during the opening.
  // Fills may already run by then; they need only m_csRenderer.
  KAutoLock lock(m_csDevice);
  m_stream = std::move(stream);
}

void AVFoundationAudioRenderer::ReleaseAudioQueue() {
  dprintInfo("%s\n", kReleaseQueue);
  std::unique_ptr<PulsePlaybackStream> stream;
  {
    KAutoLock lock(m_csDevice);
    // Swapped out under the lock, so other threads see no stream from here on and a second release
    // finds nothing to close.
    stream.swap(m_stream);
  }
  // Closed outside the locks: it waits for a fill in progress.
  stream.reset();
}

void AVFoundationAudioRenderer::Mute(bool mute) {
  dprintInfo("%s is_mute=%d\n", kMute, mute ? 1 : 0);
  m_mute.store(mute);
}

void AVFoundationAudioRenderer::SetStatusListener(IRenderStatusListener* listener) {
  KAutoLock lock(m_csDevice);
  m_listener = listener;
}

void AVFoundationAudioRenderer::addDefaultSpeakerChangeListener() {
  std::string name;
  {
    KAutoLock lock(m_csDevices);
    PulseAudioDevices* devices = Devices();
    if (devices) devices->DefaultSinkName(&name);
  }
  KAutoLock lock(m_csDevice);
  m_followDefault = true;
  // The baseline for OnDeviceEvent. If the name could not be read it is empty, and the next server
  // change that yields a name counts as a new default.
  m_defaultSink = name;
}

void AVFoundationAudioRenderer::removeDefaultSpeakerChangeListener() {
  KAutoLock lock(m_csDevice);
  m_followDefault = false;
}

void AVFoundationAudioRenderer::addSpeakerLostListener() {
  KAutoLock lock(m_csDevice);
  m_watchLost = true;
}

void AVFoundationAudioRenderer::removeSpeakerLostListener() {
  KAutoLock lock(m_csDevice);
  m_watchLost = false;
}

// Runs on the listener queue with g_csAudioRenderer held. It works on a snapshot of the settings
// and only posts a status; the stream itself is not moved to another device here.
void AVFoundationAudioRenderer::OnDeviceEvent(int event, uint32_t id) {
  bool followDefault;
  bool watchLost;
  uint32_t deviceId;
  {
    KAutoLock lock(m_csDevice);
    followDefault = m_followDefault;
    watchLost = m_watchLost;
    deviceId = m_deviceId;
  }
  if (event == static_cast<int>(PulseDeviceEvent::kRemoved)) {
    // Only the removal of the configured device counts, and only while the watch is on.
    if (!watchLost || id != deviceId) return;
    dprintInfo("%s render device lost\n", kSpeakerLost);
    PostStatus(kRenderStatusSpeakerLost);
    return;
  }
  if (event != static_cast<int>(PulseDeviceEvent::kServerChanged) || !followDefault) return;
  std::string name;
  {
    KAutoLock lock(m_csDevices);
    PulseAudioDevices* devices = Devices();
    if (!devices || !devices->DefaultSinkName(&name)) return;
  }
  {
    KAutoLock lock(m_csDevice);
    // Other server settings change too; only a new default sink counts.
    if (name == m_defaultSink) return;
    m_defaultSink = name;
  }
  dprintInfo("%s Change render device\n", kSpeakerChange);
  PostStatus(kRenderStatusDefaultSpeakerChanged);
}

void AVFoundationAudioRenderer::PostStatus(RenderStatus status) {
  // The listener is looked up when the job runs, not when it is posted, so clearing it silences
  // statuses still waiting. It is called with m_csDevice released and may call back into the
  // renderer.
  m_statusQueue.Async([this, status] {
    IRenderStatusListener* listener;
    {
      KAutoLock lock(m_csDevice);
      listener = m_listener;
    }
    if (listener) listener->StatusChanged(status);
  });
}

// Gives 1.0 for device 0 without asking the server, and also when the volume cannot be read. The
// mute flag does not affect the result.
float AVFoundationAudioRenderer::getSystemVolume() {
  const uint32_t id = device_id();
  float volume = 1.0f;
  bool muted = false;
  if (id != 0) {
    KAutoLock lock(m_csDevices);
    PulseAudioDevices* devices = Devices();
    if (!devices || !devices->GetSinkVolume(id, &volume, &muted)) volume = 1.0f;
  }
  dprintInfo("%s volume =%f\n", kVolume, volume);
  return volume;
}

// Cubes the volume and scales it: 1.0 gives about 3.98 and 0.5 about 0.50, while 0.4 would give
// 0.25 and is raised to kMinAmplitude.
float AVFoundationAudioRenderer::getSystemVolumeAmplitude() {
  const float v = getSystemVolume();
  return std::max(v * v * v * VOLUME_BOOST, kMinAmplitude);
}

void AVFoundationAudioRenderer::SetBackgroundAudio(vxrtc::AudioBackground kind, int32_t maxDb, int32_t minDb) {
  dprintInfo("%s max_db=%d min_db=%d\n", kBackground, maxDb, minDb);
  // Read before m_csRenderer is taken: the volume query may have to wait for the server, and a
  // fill would wait with it.
  const float d = getSystemVolumeAmplitude();
  KAutoLock lock(m_csRenderer);
  // Each background is built once, on first use, so its level keeps the volume of that moment.
  if (kind == vxrtc::kAudioBackgroundPinkNoise && m_pinkNoise.empty()) {
    std::vector<int16_t> samples(2 * kPinkNoiseFrames);
    PinkNumber pink;
    for (size_t i = 0; i < kPinkNoiseFrames; ++i) {
      const float x = pink.GetNextValue();
      // Centres the noise on zero, giving whole values from -100 to 99. Dividing by the amplitude
      // makes it louder when the system volume is low: -100 becomes -25 at full volume and about
      // -255 at the lower bound.
      const int16_t s = static_cast<int16_t>(static_cast<int>((x - 0.5f) * 200.0f));
      const int16_t sample = static_cast<int16_t>(static_cast<int>(static_cast<float>(s) / d));
      samples[2 * i] = sample;
      samples[2 * i + 1] = sample;
    }
    m_pinkNoise = std::move(samples);
  }
  if (kind == vxrtc::kAudioBackgroundPoorConnection && m_backgroundSound2.empty()) {
    const std::vector<int16_t>& source = PoorConnectionSound();
    std::vector<int16_t> samples(2 * source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      const int16_t l = source[i];
      // Widened before negation, since -32768 has no positive counterpart in 16 bits.
      const uint16_t m = static_cast<uint16_t>(l < 0 ? -static_cast<int32_t>(l) : l);
      // Compresses the magnitude to about its 4/9th power, by way of decibels: 6000 gives 47.8,
      // cut to 47, then 11 at full volume or 119 at the lower bound of the divisor. Zero has no
      // logarithm, so it gets -200 dB, which truncates to 0. The sign is put back afterwards.
      const float g = m == 0 ? -200.0f : static_cast<float>(8.888888955116272 * std::log10(static_cast<double>(m)));
      const float y = std::pow(10.0f, 0.05f * g);
      const uint16_t truncated = static_cast<uint16_t>(static_cast<uint32_t>(y));
      const int32_t z = static_cast<int32_t>(static_cast<float>(truncated) / d);
      const int16_t sample = static_cast<int16_t>(l < 0 ? -z : z);
      samples[2 * i] = sample;
      samples[2 * i + 1] = sample;
    }
    m_backgroundSound2 = std::move(samples);
    m_backgroundPosition = 0;
  }
  // A repeated call with the same kind leaves the position alone, so the sound goes on without
  // restarting.
  if (kind != m_backgroundKind) {
    m_backgroundKind = kind;
    m_backgroundPosition = 0;
  }
}

// The caller holds m_csRenderer. The position lasts from frame to frame and counts interleaved
// samples; as the buffers hold an even number of them, wrapping lands on a left sample and the
// channels stay in step.
void AVFoundationAudioRenderer::MixBackground(uint8_t* frame) {
  const std::vector<int16_t>* buffer = nullptr;
  if (m_backgroundKind == vxrtc::kAudioBackgroundPinkNoise) buffer = &m_pinkNoise;
  if (m_backgroundKind == vxrtc::kAudioBackgroundPoorConnection) buffer = &m_backgroundSound2;
  if (!buffer || buffer->empty()) return;
  const size_t count = buffer->size();
  for (size_t i = 0; i < kFrameBytes / 2; ++i) {
    if (m_backgroundPosition >= count) m_backgroundPosition = 0;
    int16_t a;
    memcpy(&a, frame + 2 * i, 2);
    const int16_t mixed = MixSamples(a, (*buffer)[m_backgroundPosition]);
    memcpy(frame + 2 * i, &mixed, 2);
    ++m_backgroundPosition;
  }
}

void AVFoundationAudioRenderer::FillAudioBuffer(uint8_t* dst, size_t size) {
  KAutoLock lock(m_csRenderer);
  // What the last request left over goes first. The loop below runs only once that is used up, so
  // assigning the new remainder loses nothing.
  size_t written = std::min(size, m_leftover.size());
  if (written) {
    memcpy(dst, m_leftover.data(), written);
    m_leftover.erase(m_leftover.begin(), m_leftover.begin() + static_cast<std::ptrdiff_t>(written));
  }
  // Whole 10 ms frames; what the request does not take waits for the next.
  uint8_t frame[kFrameBytes];
  while (written < size) {
    memset(frame, 0, sizeof(frame));
    size_t frameSize = kFrameBytes;
    // Pulled even while muted, so the hub's queue keeps moving and old sound is not played after
    // unmuting.
    const bool got = m_hub && m_hub->getRenderFrame(frame, frameSize);
    if (!got || frameSize == 0 || m_mute.load()) {
      // With nothing from the hub the frame is silent, yet the background is still mixed into it
      // unless muted.
      memset(frame, 0, sizeof(frame));
    } else if (frameSize < kFrameBytes) {
      memset(frame + frameSize, 0, kFrameBytes - frameSize);
    }
    if (!m_mute.load()) MixBackground(frame);
    const size_t n = std::min(kFrameBytes, size - written);
    memcpy(dst + written, frame, n);
    written += n;
    // Reached only on the last pass: a request of one and a half frames copies a whole frame, then
    // half of the next, and keeps the other half here.
    if (n < kFrameBytes) m_leftover.assign(frame + n, frame + kFrameBytes);
  }
}

bool AVFoundationAudioRenderer::is_open() {
  KAutoLock lock(m_csDevice);
  return m_stream != nullptr;
}

bool AVFoundationAudioRenderer::bluetooth() {
  KAutoLock lock(m_csDevice);
  return m_bBluetooth;
}

uint32_t AVFoundationAudioRenderer::device_id() {
  KAutoLock lock(m_csDevice);
  return m_deviceId;
}

// The name the open stream reports, not the configured one; empty when no stream is open.
std::string AVFoundationAudioRenderer::sink_name() {
  KAutoLock lock(m_csDevice);
  return m_stream ? m_stream->SinkName() : std::string();
}

size_t AVFoundationAudioRenderer::request_bytes() {
  KAutoLock lock(m_csDevice);
  return m_stream ? m_stream->RequestBytes() : 0;
}

// Copied under the lock, so the caller's samples are not affected when SetBackgroundAudio later
// fills the buffer.
std::vector<int16_t> AVFoundationAudioRenderer::pink_noise() {
  KAutoLock lock(m_csRenderer);
  return m_pinkNoise;
}

std::vector<int16_t> AVFoundationAudioRenderer::background_sound() {
  KAutoLock lock(m_csRenderer);
  return m_backgroundSound2;
}

// Can equal the buffer's size just after its last sample; the wrap to 0 happens at the next read.
uint64_t AVFoundationAudioRenderer::background_position() {
  KAutoLock lock(m_csRenderer);
  return m_backgroundPosition;
}

}  // namespace vxrtc_client
