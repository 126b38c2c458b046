// A record stream of 48000 Hz 16-bit stereo on one source, on a server
// connection and main loop of its own.
#ifndef VXRTC_CLIENT_PLATFORM_PULSE_RECORD_STREAM_H_
#define VXRTC_CLIENT_PLATFORM_PULSE_RECORD_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pa_stream;

namespace zorvik {
class PulseConnection;
}

namespace vxrtc_client {

class PulseRecordStream {
 public:
  static constexpr unsigned kConnectTimeoutMs = 1000;
  static constexpr unsigned kOpenTimeoutMs = 2000;

  // Runs on the stream's main-loop thread with the bytes the server gave.
  using DataCallback = std::function<void(const uint8_t* data, size_t size)>;
  // The same with when the source took the first of the bytes, in
  // monotonic microseconds (-1 while the server has not told its latency).
  using TimedDataCallback = std::function<void(const uint8_t* data, size_t size, int64_t capturedUs)>;

  // Null, with error filled, when the server, the source or the stream
  // fails. fragmentBytes is the size the server is asked to deliver in.
  static std::unique_ptr<PulseRecordStream> Open(const std::string& source, size_t fragmentBytes,
                                                 DataCallback callback, std::string* error);
  static std::unique_ptr<PulseRecordStream> Open(const std::string& source, size_t fragmentBytes,
                                                 TimedDataCallback callback, std::string* error);
  // No callback runs after it returns.
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

 private:
  PulseRecordStream() = default;
  static void OnRead(pa_stream* stream, size_t bytes, void* userdata);

  std::unique_ptr<zorvik::PulseConnection> m_connection;
  pa_stream* m_stream = nullptr;
  TimedDataCallback m_callback;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_PULSE_RECORD_STREAM_H_
