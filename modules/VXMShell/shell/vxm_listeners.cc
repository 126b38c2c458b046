// Device-change notifications and the microphone level meter. Both reach
// Python from the audio system's notifier thread, never from the sound
// server's own thread; m_csListener is taken before the interpreter lock.
#include <time.h>

#include <string>

#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"

bool useAudioQueueInput = true;

namespace {

// Level reports at most once per this much time.
constexpr double kLevelIntervalSeconds = 0.02;

// The level clock: monotonic, so an idle process reports as often as a busy
// one.
clock_t LevelClockMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<clock_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

VXMShell* ShellOf(void* client) { return static_cast<VXMShell*>(client); }

}  // namespace

OSStatus VXMShell::defaultSpeakerChange(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client) {
  if (client) ShellOf(client)->onDefaultSpeakerChange();
  return 0;
}

OSStatus VXMShell::defaultMicChange(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client) {
  if (client) ShellOf(client)->onDefaultMicChange();
  return 0;
}

OSStatus VXMShell::AudioDeviceListChange(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client) {
  if (client) ShellOf(client)->CallBack("i", static_cast<int>(VXM_AudioEndPointChange));
  return 0;
}

OSStatus VXMShell::DefaultInputDeviceChange(AudioObjectID, UInt32, const AudioObjectPropertyAddress*,
                                            void* client) {
  if (client) ShellOf(client)->CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged));
  return 0;
}

void VXMShell::addDefaultSpeakerChangeListener() {
  m_audio->AddListener(vxm::AudioProperty::kDefaultOutput, 0, &VXMShell::defaultSpeakerChange, this);
}

void VXMShell::removeDefaultSpeakerChangeListener() {
  PyAutoUnlock unlock;
  dprintf("VXMShell::removeDefaultSpeakerChangeListener >>>>>> \n");
  m_audio->RemoveListener(vxm::AudioProperty::kDefaultOutput, 0, &VXMShell::defaultSpeakerChange, this);
  dprintf("VXMShell::removeDefaultSpeakerChangeListener <<<<<< \n");
}

void VXMShell::addDefaultMicChangeListener() {
  m_audio->AddListener(vxm::AudioProperty::kDefaultInput, 0, &VXMShell::defaultMicChange, this);
}

void VXMShell::removeDefaultMicChangeListener() {
  PyAutoUnlock unlock;
  dprintf("VXMShell::removeDefaultMicChangeListener >>>>>> \n");
  m_audio->RemoveListener(vxm::AudioProperty::kDefaultInput, 0, &VXMShell::defaultMicChange, this);
  dprintf("VXMShell::removeDefaultMicChangeListener <<<<<< \n");
}

void VXMShell::SetDefaultDeviceCangeCallback() {
  dumpLog2Logger("[VXMShell]SetDefaultDeviceCangeCallback");
  m_audio->AddListener(vxm::AudioProperty::kDevices, 0, &VXMShell::AudioDeviceListChange, this);
}

void VXMShell::ReleaseDefaultDeviceCangeCallback() {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell]ReleaseDefaultDeviceCangeCallback");
  m_audio->RemoveListener(vxm::AudioProperty::kDevices, 0, &VXMShell::AudioDeviceListChange, this);
}

void VXMShell::onDefaultSpeakerChange() {
  PyAutoUnlock unlock;
  KAutoLock hold(m_csListener);
  CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged));
}

void VXMShell::onDefaultMicChange() {
  PyAutoUnlock unlock;
  KAutoLock hold(m_csListener);
  CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged));
}

void VXMShell::DoDefaultDeviceChangeCallback() { CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged)); }

void VXMShell::DoDeviceStateChangeCallback() { CallBack("i", static_cast<int>(VXM_AudioEndPointChange)); }

bool VXMShell::startVolumeObserver(const char* uid) {
  PyAutoUnlock unlock;
  dprintf("startVolumeObserver >>>");
  m_micCBTime = LevelClockMicroseconds();
  const std::string source = uid ? uid : "*";
  if (useAudioQueueInput) {
    std::string error;
    AudioQueueRef queue = nullptr;
    if (!m_audio->StartMeter(source, &VXMShell::HandleInputBuffer, this, &queue, &error)) {
      if (source == "*") {
        dprintf("startVolumeObserver mAudioQueue == nil or status error = %d", -1);
        return false;
      }
      // A device that cannot be chosen leaves the meter on the default input.
      dprintf("Fail to set the current input device to AudioQueue");
      if (!m_audio->StartMeter("*", &VXMShell::HandleInputBuffer, this, &queue, &error)) {
        dprintf("startVolumeObserver mAudioQueue == nil or status error = %d", -1);
        return false;
      }
    }
    mAudioQueue = queue;
  } else if (!StartCaptureSession(source)) {
    return false;
  }
  dprintf("startVolumeObserver <<<");
  return true;
}

bool VXMShell::StartCaptureSession(const std::string& source) {
  // An earlier session would go on reporting beside the new one.
  StopCaptureSession();
  m_ownedObserver.reset(AudioCaptureObserver::initWithSource(this));
  m_pSourceObserver = m_ownedObserver.get();
  m_pCaptureSession.reset(new vxm::CaptureSession);
  m_ownedSerialQueue.reset(new dispatch_queue_s("audioQueue"));
  m_serial_queue = m_ownedSerialQueue.get();
  std::string device = source;
  if (device == "*" && !m_audio->DefaultInputUID(&device)) device.clear();
  if (device.empty() || !vxm::CaptureSession::HasDevice(device)) {
    dprintf("startVolumeObserver audioDevice == nil");
    return false;
  }
  std::string error;
  if (!m_pCaptureSession->AddInput(device, &error)) {
    dprintf("startVolumeObserver audioInput == nil");
    return false;
  }
  m_pCaptureSession->AddOutput(m_ownedObserver.get(), m_ownedSerialQueue.get());
  m_pCaptureSession->StartRunning();
  return true;
}

void VXMShell::StopCaptureSession() {
  if (m_pCaptureSession) {
    dprintf("stopVolumeObserver: do stop");
    m_pCaptureSession->StopRunning();
    // Runs the reports already queued, then ends the queue's thread.
    dispatch_queue_t queue = m_ownedSerialQueue.get();
    m_serial_queue.compare_exchange_strong(queue, nullptr);
    m_ownedSerialQueue.reset();
    m_pCaptureSession.reset();
  }
  if (m_ownedObserver) {
    m_ownedObserver->uninit();
    NSObject* observer = m_ownedObserver.get();
    m_pSourceObserver.compare_exchange_strong(observer, nullptr);
    m_ownedObserver.reset();
  }
}

void VXMShell::stopVolumeObserver() {
  PyAutoUnlock unlock;
  dprintf("stopVolumeObserver: >>>");
  if (mAudioQueue.exchange(nullptr)) dprintf("stopVolumeObserver: do stop");
  // Whatever Python stored in the fields, the meters that run are stopped,
  // whichever kind the flag now names.
  m_audio->StopMeter();
  StopCaptureSession();
  dprintf("stopVolumeObserver: <<<");
}

void VXMShell::HandleInputBuffer(void* client, AudioQueueRef queue, AudioQueueBufferRef buffer,
                                 const AudioTimeStamp* start, UInt32 packets,
                                 const AudioStreamPacketDescription* descriptions) {
  VXMShell* shell = ShellOf(client);
  if (!shell) return;
  const AudioQueueRef running = shell->mAudioQueue;
  // Not given back: that queue stops reporting.
  if (!running || running != queue) return;
  shell->onBufferReady(queue, buffer, start, packets, descriptions);
  shell->m_audio->EnqueueBuffer(queue);
}

void VXMShell::onBufferReady(AudioQueueRef queue, AudioQueueBufferRef, const AudioTimeStamp*, UInt32,
                             const AudioStreamPacketDescription*) {
  const clock_t now = LevelClockMicroseconds();
  if ((now - m_micCBTime) * 0.000001 <= kLevelIntervalSeconds) return;
  m_micCBTime = now;
  const AudioQueueRef running = mAudioQueue;
  if (!running || running != queue) return;
  float level = 0.0f;
  bool read = false;
  {
    PyAutoUnlock unlock;
    read = m_audio->MeterLevel(queue, &level);
  }
  if (!read) {
    dprintf("Error while reading meters %d", -1);
    return;
  }
  CallBack("if", static_cast<int>(VXM_MicrophoneInputLevel), static_cast<double>(level));
}

void VXMShell::onSampleBufferReady(CMSampleBufferRef buffer, AVCaptureConnection* connection) {
  if (!buffer) return;
  const clock_t now = LevelClockMicroseconds();
  if ((now - m_micCBTime) * 0.000001 <= kLevelIntervalSeconds) return;
  m_micCBTime = now;
  // A connection without an audio channel has no level to report.
  if (!connection || connection->audioChannels.empty()) return;
  CallBack("if", static_cast<int>(VXM_MicrophoneInputLevel),
           static_cast<double>(connection->audioChannels.front().averagePowerLevel));
}

void AudioCaptureObserver::CaptureOutput(CMSampleBufferRef buffer, AVCaptureConnection* connection) {
  VXMShell* caller = m_pCaller;
  if (buffer && caller) caller->onSampleBufferReady(buffer, connection);
}

PyObject* VXMShell::m_csListener_set(const KCritSec&) {
  PyErr_SetString(PyExc_AttributeError, "m_csListener is the shell's own lock and cannot be replaced");
  return nullptr;
}

double VXMShell::QueryMicVolumeLevel() { return 0.0; }

void VXMShell::StopAudioSystem() {
  PyAutoUnlock unlock;
  m_audio->Shutdown();
}
