#ifndef VXRTC_CLIENT_AUDIO_LOOPBACK_CAPTURER_H_
#define VXRTC_CLIENT_AUDIO_LOOPBACK_CAPTURER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "vxrtc_client/base/serial_queue.h"

namespace vxrtc_client {

class PulseRecordStream;

// The recorded system sound not yet pulled, oldest first. Each device
// buffer that takes it past 100 ms drops one 10 ms frame; while nobody
// pulls, further whole frames go so it never holds more than 100 ms.
class LoopbackPcmBuffer {
 public:
  static constexpr size_t kLimitBytes = 19200;

  void Append(const uint8_t* data, size_t size);
  // Takes the oldest len bytes into dst (a null dst only checks); false,
  // taking nothing, when fewer are buffered.
  bool Take(uint8_t* dst, size_t len);
  size_t size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// Records the system's sound output from the loopback device (a sink's
// monitor) for the hub, which pulls one 10 ms frame per microphone frame.
class AVFoundationAudioLoopBackCapturer {
 public:
  AVFoundationAudioLoopBackCapturer();
  ~AVFoundationAudioLoopBackCapturer();
  AVFoundationAudioLoopBackCapturer(const AVFoundationAudioLoopBackCapturer&) = delete;
  AVFoundationAudioLoopBackCapturer& operator=(const AVFoundationAudioLoopBackCapturer&) = delete;

  // Stores the device and looks it up; always true.
  bool Configure(const char* uid);
  // False when no device matched or the stream cannot open.
  bool Start();
  bool Stop();
  bool getLoopbackAudioData(uint8_t* dst, size_t len);

  bool running();
  size_t buffered();
  uint32_t device_id();

 private:
  bool InitCapture();
  void StopCapture();
  void LookUpDevice();
  void OnInput(const uint8_t* data, size_t size);

  std::string m_name;
  bool m_running = false;
  KCritSec m_lock;
  SerialQueue m_serial_queue;
  LoopbackPcmBuffer m_pcmBuffer;
  std::unique_ptr<PulseRecordStream> m_stream;
  uint32_t m_deviceId = 0;
  // The server's name of the source behind m_deviceId.
  std::string m_sourceName;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_LOOPBACK_CAPTURER_H_
