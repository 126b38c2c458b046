// The shell's view of the machine's audio devices, over the sound server:
// default devices and their UIDs (sink and source names), output volume and
// mute, listeners on the default devices, the device list and one output's
// mute, and an input level meter. Device ids are the server's sink index
// plus one, so 0 stays "no device".
//
// Listener calls and level reports never run on the sound server's thread:
// they are posted to one notifier thread of this object, which also runs the
// jobs the owner posts with Post. Shutdown joins it.
#ifndef MODULES_VXMSHELL_PLATFORM_AUDIO_SYSTEM_H_
#define MODULES_VXMSHELL_PLATFORM_AUDIO_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc_client/base/serial_queue.h"
#include "zorvik/platform/pulse_connection.h"

struct pa_stream;

namespace vxm {

// kAlive fires when the output device goes away.
enum class AudioProperty { kDefaultOutput, kDefaultInput, kDevices, kMute, kAlive };

class AudioSystem {
 public:
  // Called on the notifier thread once per installed listener that matches.
  using ListenerFn = std::function<void(AudioProperty property, uint32_t device)>;
  // Channel 0's average power in dB, on the notifier thread.
  using LevelFn = std::function<void(float level_db)>;

  static constexpr unsigned kConnectTimeoutMs = 2000;
  static constexpr unsigned kRequestTimeoutMs = 2000;

  explicit AudioSystem(ListenerFn listener);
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

  // Each add installs one more call; remove takes one away.
  void AddListener(AudioProperty property, uint32_t device);
  void RemoveListener(AudioProperty property, uint32_t device);

  // Records the source (S16LE, 48 kHz, stereo, 4800-byte fragments) and
  // reports channel 0's level at most once per |interval_ms| of monotonic
  // time. An empty name or "*" records the default input. A second start
  // stops the first meter.
  bool StartMeter(const std::string& source, unsigned interval_ms, LevelFn report, std::string* error);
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

  const ListenerFn m_listener;
  std::mutex m_mutex;  // the connection, its caches and the meter
  std::unique_ptr<zorvik::PulseConnection> m_connection;
  // Under the connection's loop lock: what the server last said.
  std::string m_defaultSink;
  std::string m_defaultSource;
  std::map<uint32_t, uint32_t> m_mutes;  // sink index -> mute

  std::mutex m_listenersMutex;
  std::multimap<AudioProperty, uint32_t> m_listeners;

  pa_stream* m_meter = nullptr;
  LevelFn m_levelReport;
  unsigned m_meterIntervalMs = 0;
  int64_t m_lastReportMs = 0;
  std::vector<uint8_t> m_meterCarry;

  std::mutex m_notifierMutex;
  std::unique_ptr<vxrtc_client::SerialQueue> m_notifier;
};

}  // namespace vxm

#endif  // MODULES_VXMSHELL_PLATFORM_AUDIO_SYSTEM_H_
