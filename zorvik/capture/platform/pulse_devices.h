// The sound server's sources and sinks for the kernel's device directory
// and controls: one connection per call, every wait bounded.
#ifndef ZORVIK_CAPTURE_PLATFORM_PULSE_DEVICES_H_
#define ZORVIK_CAPTURE_PLATFORM_PULSE_DEVICES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvik {

class PulseConnection;

struct PulseDevice {
  std::string name;  // the server's source or sink name
  std::string description;
  uint32_t index = 0;
  bool input = false;       // a source
  std::string monitorOf;    // the sink a monitor source reads, else empty
  uint32_t volume = 0;      // average over the channels, PA_VOLUME_NORM is 100 %
  uint8_t channels = 0;
  bool mute = false;
  // A sink's "yorn.use_mode" property (the virtual device's), 0 when absent.
  int useMode = 0;
};

class PulseDevices {
 public:
  static constexpr unsigned kConnectTimeoutMs = 5000;
  static constexpr unsigned kOperationTimeoutMs = 2000;
  // The PA_VOLUME_NORM of the server.
  static const uint32_t kNormVolume;

  // Null with error filled when no sound server answers.
  static std::unique_ptr<PulseDevices> Open(std::string* error);
  ~PulseDevices();
  PulseDevices(const PulseDevices&) = delete;
  PulseDevices& operator=(const PulseDevices&) = delete;

  bool Sources(std::vector<PulseDevice>* out);
  bool Sinks(std::vector<PulseDevice>* out);
  // Empty when the server names none.
  std::string DefaultSource();
  std::string DefaultSink();
  // Sources are searched before sinks.
  bool Find(const std::string& name, PulseDevice* out);
  bool SetVolume(const PulseDevice& device, uint32_t volume);
  bool SetMute(const PulseDevice& device, bool mute);
  bool SetDefaultSink(const std::string& name);

 private:
  explicit PulseDevices(std::unique_ptr<PulseConnection> connection);
  std::string Defaults(bool source);

  std::unique_ptr<PulseConnection> m_connection;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_PULSE_DEVICES_H_
