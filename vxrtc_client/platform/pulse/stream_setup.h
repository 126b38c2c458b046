// Steps the device layer's record and playback streams share: their sample
// format, the wait for a stream to open and its release.
#ifndef VXRTC_CLIENT_PLATFORM_PULSE_STREAM_SETUP_H_
#define VXRTC_CLIENT_PLATFORM_PULSE_STREAM_SETUP_H_

#include <pulse/stream.h>

#include <string>

namespace zorvik {
class PulseConnection;
}

namespace vxrtc_client {

// Under the connection's lock: a stream of 48000 Hz 16-bit stereo, the
// device layer's PCM, whose state changes wake the connection's waits;
// null with error filled when the server refuses it.
pa_stream* NewDeviceStream(zorvik::PulseConnection& connection, const char* name, std::string* error);
// Under the connection's lock, after pa_stream_connect_*: true once the
// stream is ready; false with error filled when it failed or timed out.
bool WaitUntilStreamReady(zorvik::PulseConnection& connection, pa_stream* stream, unsigned timeoutMs,
                          std::string* error);
// Under the connection's lock: no callback runs after it; the stream is
// disconnected and released, and set to null.
void ReleaseStream(pa_stream*& stream);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_PULSE_STREAM_SETUP_H_
