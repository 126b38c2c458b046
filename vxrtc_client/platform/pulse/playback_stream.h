// A playback stream of 48000 Hz 16-bit stereo on one sink, on a server
// connection and main loop of its own, that asks for its audio: the server's
// write requests reach a fill callback on the loop's thread.
#ifndef VXRTC_CLIENT_PLATFORM_PULSE_PLAYBACK_STREAM_H_
#define VXRTC_CLIENT_PLATFORM_PULSE_PLAYBACK_STREAM_H_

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

class PulsePlaybackStream {
 public:
  static constexpr unsigned kConnectTimeoutMs = 1000;
  static constexpr unsigned kOpenTimeoutMs = 2000;

  // Fills exactly size bytes at dst; runs on the stream's main-loop thread.
  using FillCallback = std::function<void(uint8_t* dst, size_t size)>;

  // Null, with error filled, when the server, the sink or the stream fails.
  // An empty sink name plays on the default sink. targetMs is the buffered
  // audio the server is asked to keep; requestBytes the least it asks for
  // at a time.
  static std::unique_ptr<PulsePlaybackStream> Open(const std::string& sink, unsigned targetMs, size_t requestBytes,
                                                   FillCallback callback, std::string* error);
  // No callback runs after it returns.
  ~PulsePlaybackStream();
  PulsePlaybackStream(const PulsePlaybackStream&) = delete;
  PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

  // The sink the stream plays on now (the server may have moved it).
  std::string SinkName();
  // The least the server asks for at a time, as it granted it.
  size_t RequestBytes();

 private:
  PulsePlaybackStream() = default;
  static void OnWrite(pa_stream* stream, size_t bytes, void* userdata);

  std::unique_ptr<zorvik::PulseConnection> m_connection;
  pa_stream* m_stream = nullptr;
  FillCallback m_callback;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_PULSE_PLAYBACK_STREAM_H_
