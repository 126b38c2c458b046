// The shell's view of the machine's audio devices, over the sound server:
// default devices and their UIDs (sink and source names), output volume and
// mute, property listeners on the default devices, the device list and one
// output's mute and presence, and an input level meter. Device ids are the
// server's sink index plus one, so 0 stays "no device".
//
// Listener functions and the meter's input callback never run on the sound
// server's thread: they are posted to one notifier thread of this object,
// which also runs the jobs the owner posts with Post. Shutdown joins it.
#ifndef MODULES_VXMSHELL_PLATFORM_AUDIO_SYSTEM_H_
#define MODULES_VXMSHELL_PLATFORM_AUDIO_SYSTEM_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/VXMShell/platform/audio_types.h"
#include "vxrtc_client/base/serial_queue.h"
#include "zorvik/platform/pulse_connection.h"

struct pa_stream;

namespace vxm {

// kAlive fires when the output device goes away.
enum class AudioProperty { kDefaultOutput, kDefaultInput, kDevices, kMute, kAlive };

// The system object, which owns the default-device and device-list
// properties.
constexpr AudioObjectID kAudioObjectSystemObject = 1;

class AudioSystem {
 public:
  static constexpr unsigned kConnectTimeoutMs = 2000;
  static constexpr unsigned kRequestTimeoutMs = 2000;

  AudioSystem();
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // False when the server cannot be reached or does not answer in time.
  bool DefaultOutput(uint32_t* device);
  bool DefaultOutputUID(std::string* uid);
  bool DefaultInputUID(std::string* uid);
  bool DeviceUID(uint32_t device, std::string* uid);
  // The output devices in the server's order; false when the list cannot be
  // read.
  bool OutputDevices(std::vector<uint32_t>* devices);
  // The channel average over the server's normal volume, at most 1.0.
  bool GetVolume(uint32_t device, float* scalar);
  bool SetVolume(uint32_t device, float scalar);
  bool GetMute(uint32_t device, uint32_t* mute);
  bool SetMute(uint32_t device, uint32_t mute);
  // Every output device has a settable mute; false for a device that is
  // not there.
  bool HasMute(uint32_t device);

  // Each add installs one more call of |proc| with |client|, on the
  // notifier thread, with the property's address; remove takes one away.
  // |device| is 0 for the system object's properties. Once remove returns
  // the call is never made again: one under way is waited for, so the
  // caller must not hold what the listener takes (the interpreter lock).
  void AddListener(AudioProperty property, AudioObjectID device, AudioObjectPropertyListenerProc proc,
                   void* client);
  void RemoveListener(AudioProperty property, AudioObjectID device, AudioObjectPropertyListenerProc proc,
                      void* client);

  // Records the source (S16LE, 48 kHz, stereo) into one 4800-byte buffer
  // (25 ms) and hands it to |callback| with |client| on the notifier
  // thread; the next buffer is filled only after EnqueueBuffer gave this one
  // back. An empty name or "*" records the default input. A second start
  // stops the first meter.
  bool StartMeter(const std::string& source, AudioQueueInputCallback callback, void* client, AudioQueueRef* queue,
                  std::string* error);
  // Gives |queue|'s buffer back; nothing when |queue| is not running.
  void EnqueueBuffer(AudioQueueRef queue);
  // Channel 0's average power in dB of the last buffer |queue| handed out;
  // false when |queue| is not running or has handed out none.
  bool MeterLevel(AudioQueueRef queue, float* level_db);
  void StopMeter();
  bool MeterRunning();

  // Runs |job| on the notifier thread.
  void Post(std::function<void()> job);
  // Stops the meter, drops the connection and joins the notifier thread
  // after the jobs already posted; later calls reconnect.
  void Shutdown();

  // Average power of the first channel of interleaved S16 stereo, in dB
  // relative to full scale; -300 for silence.
  static float ChannelZeroPowerDb(const int16_t* samples, size_t frames);

 private:
  // The server's default sink (output) or source (input) by name.
  bool DefaultName(bool output, std::string* uid);
  friend struct AudioSystemCallbacks;
  // Under m_mutex: connects on first use; null when the server is not there.
  zorvik::PulseConnection* Connection();
  // Under m_mutex: sink index of a device id, or false.
  bool SinkIndex(uint32_t device, uint32_t* index);
  void StopMeterLocked();
  void Fire(AudioProperty property, uint32_t device);
  // Under the loop lock: takes whole buffers out of what the meter recorded.
  void MeterRead(pa_stream* stream);

  struct Listener {
    AudioObjectID device;
    AudioObjectPropertyListenerProc proc;
    void* client;
  };
  std::mutex m_mutex;  // the connection, its caches and the meter
  std::unique_ptr<zorvik::PulseConnection> m_connection;
  // Under the connection's loop lock: what the server last said.
  std::string m_defaultSink;
  std::string m_defaultSource;
  std::map<uint32_t, uint32_t> m_mutes;  // sink index -> mute

  std::mutex m_listenersMutex;
  std::multimap<AudioProperty, Listener> m_listeners;
  // Under m_listenersMutex: the listener the notifier is calling, if any.
  bool m_calling = false;
  AudioProperty m_callingProperty = AudioProperty::kDevices;
  Listener m_callingListener{};
  std::condition_variable m_callDone;

  // The running meter: made and dropped under m_mutex and the loop lock.
  std::unique_ptr<OpaqueAudioQueue> m_meter;
  // Leaf lock: which queue runs, whether its buffer is out, its level.
  std::mutex m_levelMutex;
  AudioQueueRef m_runningQueue = nullptr;

  std::mutex m_notifierMutex;
  std::unique_ptr<vxrtc_client::SerialQueue> m_notifier;
};

}  // namespace vxm

#endif  // MODULES_VXMSHELL_PLATFORM_AUDIO_SYSTEM_H_
