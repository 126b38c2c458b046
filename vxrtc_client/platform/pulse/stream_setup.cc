#include "vxrtc_client/platform/pulse/stream_setup.h"

#include "zorvik/platform/pulse_connection.h"

namespace vxrtc_client {

pa_stream* NewDeviceStream(zorvik::PulseConnection& connection, const char* name, std::string* error) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = 48000;
  spec.channels = 2;
  pa_stream* stream = pa_stream_new(connection.context(), name, &spec, nullptr);
  if (!stream) {
    *error = connection.LastError();
    return nullptr;
  }
  pa_stream_set_state_callback(
      stream, [](pa_stream*, void* userdata) { static_cast<zorvik::PulseConnection*>(userdata)->Signal(); },
      &connection);
  return stream;
}

bool WaitUntilStreamReady(zorvik::PulseConnection& connection, pa_stream* stream, unsigned timeoutMs,
                          std::string* error) {
  const bool settled = connection.WaitUntil(
      [stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      timeoutMs);
  if (settled && pa_stream_get_state(stream) == PA_STREAM_READY) return true;
  *error = settled ? connection.LastError() : "the stream did not open in time";
  return false;
}

void ReleaseStream(pa_stream*& stream) {
  if (!stream) return;
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

}  // namespace vxrtc_client
