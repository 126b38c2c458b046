// The sound server's device table, volumes, mute states and change events,
// over one bounded connection (no autospawn). A device id is its server
// index + 1, sinks and sources each counted apart; 0 names the default.
#ifndef VXRTC_CLIENT_PLATFORM_PULSE_AUDIO_DEVICES_H_
#define VXRTC_CLIENT_PLATFORM_PULSE_AUDIO_DEVICES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvik {
class PulseConnection;
}

namespace vxrtc_client {

// The virtual loopback sound device; its monitor counts as a microphone.
constexpr const char kVirtualDeviceName[] = "YornAudioDevice";
// The loopback capturer's device: the default sink's monitor.
constexpr const char kLoopbackDeviceUid[] = "NullAudioDevice_UID";

// What a subscription reports: a device's settings changed, a device went
// away, or the server's settings (its default devices) changed.
enum class PulseDeviceEvent { kChanged, kRemoved, kServerChanged };

struct PulseDevice {
  uint32_t id = 0;
  bool output = false;
  std::string name;
  std::string description;
  uint32_t channels = 0;
  // device.bus, device.vendor.id and device.product.id (hexadecimal
  // text), device.bus_path; card is -1 for a device without a card.
  std::string bus;
  std::string vendor_id;
  std::string product_id;
  std::string bus_path;
  int64_t card = -1;
};

class PulseAudioDevices {
 public:
  static constexpr unsigned kConnectTimeoutMs = 1000;
  static constexpr unsigned kQueryTimeoutMs = 2000;

  // Changes reach the callback on the connection's main-loop thread, which
  // must not query the server: hand them to another thread first.
  using EventCallback = std::function<void(bool output, uint32_t id)>;
  // For kServerChanged, output is true and id 0.
  using DeviceEventCallback = std::function<void(PulseDeviceEvent event, bool output, uint32_t id)>;

  // Null, with error filled, when no server answers in time.
  static std::unique_ptr<PulseAudioDevices> Connect(std::string* error);
  ~PulseAudioDevices();
  PulseAudioDevices(const PulseAudioDevices&) = delete;
  PulseAudioDevices& operator=(const PulseAudioDevices&) = delete;

  bool Connected() const;

  // Sinks, then sources that are not monitors plus the virtual device's
  // monitor.
  bool ListDevices(std::vector<PulseDevice>* devices);
  // Any source by its name, monitors included.
  bool FindSource(const std::string& name, uint32_t* id);
  bool SourceName(uint32_t id, std::string* name);
  bool DefaultSinkMonitor(std::string* name);
  // The sink's name (id 0: the default sink) and whether it sits on a
  // Bluetooth bus.
  bool SinkInfo(uint32_t id, std::string* name, bool* bluetooth);
  bool SourceInfo(uint32_t id, std::string* name, bool* bluetooth);
  bool DefaultSinkName(std::string* name);
  // The default sink's id (its index + 1) and name.
  bool DefaultSink(uint32_t* id, std::string* name);

  // Channel average over the normal volume, at most 1.0.
  bool GetSourceVolume(uint32_t id, float* volume);
  bool SetSourceVolume(uint32_t id, float volume);
  bool GetSinkVolume(uint32_t id, float* volume, bool* muted);

  // Starts reporting sink and source changes; false when the server refuses.
  bool Subscribe(EventCallback callback);
  // Every sink, source and server event, removals included; replaces the
  // callback of Subscribe.
  bool SubscribeDevices(DeviceEventCallback callback);

 private:
  explicit PulseAudioDevices(std::unique_ptr<zorvik::PulseConnection> connection);

  std::unique_ptr<zorvik::PulseConnection> m_connection;
  DeviceEventCallback m_callback;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_PULSE_AUDIO_DEVICES_H_
