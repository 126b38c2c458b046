// The capture device's volume on the sound server: writes go to a thread of
// this object's own, the newest write replacing one not yet made, so the
// caller (the audio thread) never waits for the server.
#ifndef AURIVOX_PLATFORM_PULSE_CAPTURE_VOLUME_H_
#define AURIVOX_PLATFORM_PULSE_CAPTURE_VOLUME_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zorvik {
class PulseConnection;
}

namespace aurivox {

class PulseCaptureVolume {
 public:
  static constexpr unsigned kConnectTimeoutMs = 2000;
  static constexpr unsigned kOperationTimeoutMs = 2000;

  PulseCaptureVolume();
  ~PulseCaptureVolume();
  PulseCaptureVolume(const PulseCaptureVolume&) = delete;
  PulseCaptureVolume& operator=(const PulseCaptureVolume&) = delete;

  // Sets source's volume to volume % of the server's normal volume and
  // mutes it at 0. "*" names the default source. Returns at once.
  void Set(const std::string& source, int volume);
  // Calls of Set, and writes the server accepted.
  uint64_t requests() const;
  uint64_t writes() const;
  // Waits until no write is pending or running; false after timeout_ms.
  bool WaitIdle(unsigned timeout_ms);

 private:
  struct Job {
    std::string source;
    int volume = 0;
  };

  void Run();
  bool Apply(const Job& job);
  bool Connected();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool has_job_ = false;
  bool busy_ = false;
  bool stop_ = false;
  uint64_t requests_ = 0;
  Job job_;
  uint64_t writes_ = 0;
  std::thread thread_;

  // Worker thread only.
  std::unique_ptr<zorvik::PulseConnection> connection_;
  bool no_server_logged_ = false;
};

}  // namespace aurivox

#endif  // AURIVOX_PLATFORM_PULSE_CAPTURE_VOLUME_H_
