#include "zorvik/platform/pulse_playback.h"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/volume.h>

#include <cstring>

namespace zorvik {
namespace {

// The server keeps about this much ahead of the played position; the
// caller bounds what it writes ahead itself.
constexpr uint32_t kTargetMs = 20;
constexpr uint32_t kStartMs = 10;

uint32_t BytesFor(const PcmFormat& format, uint32_t ms) {
  return static_cast<uint32_t>(static_cast<uint64_t>(format.rate) * ms / 1000 * format.BytesPerFrame());
}

void UnrefOperation(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

}  // namespace

PulsePlayback::PulsePlayback(const PcmFormat& format, std::unique_ptr<PulseConnection> connection)
    : m_format(format), m_connection(std::move(connection)) {}

std::unique_ptr<PulsePlayback> PulsePlayback::Open(const PcmFormat& format, const char* sink, bool muted,
                                                   std::string* error) {
  if (format.rate == 0 || format.channels == 0 || format.channels > PA_CHANNELS_MAX) {
    *error = "unsupported format";
    return nullptr;
  }
  std::unique_ptr<PulseConnection> connection = PulseConnection::Connect("Zorvik", kServerTimeoutMs, error);
  if (!connection) return nullptr;
  std::unique_ptr<PulsePlayback> playback(new PulsePlayback(format, std::move(connection)));
  playback->m_sink = (sink && strcmp(sink, "*") != 0) ? sink : "";
  playback->m_volume = muted ? PA_VOLUME_MUTED : PA_VOLUME_NORM;
  PulseConnection::Lock lock(*playback->m_connection);
  playback->m_stream = playback->Connect(false, error);
  if (!playback->m_stream) return nullptr;
  return playback;
}

pa_stream* PulsePlayback::Connect(bool corked, std::string* error) {
  PulseConnection& server = *m_connection;
  pa_sample_spec spec;
  spec.format = m_format.sample == PcmFormat::kS16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
  spec.rate = m_format.rate;
  spec.channels = static_cast<uint8_t>(m_format.channels);
  pa_channel_map map;
  if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
    *error = "no channel map";
    return nullptr;
  }
  pa_stream* stream = pa_stream_new(server.context(), "playback", &spec, &map);
  if (!stream) {
    *error = server.LastError();
    return nullptr;
  }
  pa_stream_set_state_callback(stream, &PulsePlayback::OnStreamState, this);
  pa_stream_set_underflow_callback(stream, &PulsePlayback::OnUnderflow, this);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = BytesFor(m_format, kTargetMs);
  attr.prebuf = BytesFor(m_format, kStartMs);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_cvolume volume;
  pa_cvolume_set(&volume, spec.channels, m_volume);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                              PA_STREAM_ADJUST_LATENCY);
  if (corked) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(stream, m_sink.empty() ? nullptr : m_sink.c_str(), &attr, flags, &volume,
                                 nullptr) < 0) {
    *error = server.LastError();
    Disconnect(stream);
    return nullptr;
  }
  const bool settled = server.WaitUntil(
      [stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      kServerTimeoutMs);
  if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
    *error = settled ? server.LastError() : "the sound server did not open the stream";
    Disconnect(stream);
    return nullptr;
  }
  return stream;
}

void PulsePlayback::Disconnect(pa_stream* stream) {
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

PulsePlayback::~PulsePlayback() {
  if (!m_stream) return;
  PulseConnection::Lock lock(*m_connection);
  Disconnect(m_stream);
}

void PulsePlayback::OnStreamState(pa_stream*, void* userdata) {
  static_cast<PulsePlayback*>(userdata)->m_connection->Signal();
}

void PulsePlayback::OnDrained(pa_stream*, int, void* userdata) {
  auto* self = static_cast<PulsePlayback*>(userdata);
  self->m_running = false;
  self->m_connection->Signal();
}

void PulsePlayback::OnUnderflow(pa_stream*, void* userdata) {
  static_cast<PulsePlayback*>(userdata)->m_underflow = true;
}

bool PulsePlayback::TakeUnderflow() {
  PulseConnection::Lock lock(*m_connection);
  const bool underflow = m_underflow;
  m_underflow = false;
  return underflow;
}

bool PulsePlayback::Write(const void* data, size_t bytes, int64_t* startUs) {
  const size_t frame = m_format.BytesPerFrame();
  bytes -= bytes % frame;
  PulseConnection::Lock lock(*m_connection);
  pa_usec_t played = 0;
  pa_usec_t latency = 0;
  int negative = 0;
  // Without timing data yet the stream has played nothing.
  if (pa_stream_get_time(m_stream, &played) < 0) played = 0;
  if (pa_stream_get_latency(m_stream, &latency, &negative) < 0 || negative) latency = 0;
  *startUs = m_baseUs + static_cast<int64_t>(played + latency);
  if (bytes == 0) return true;
  return pa_stream_write(m_stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

int64_t PulsePlayback::PlayedUs() {
  PulseConnection::Lock lock(*m_connection);
  return PlayedLocked();
}

int64_t PulsePlayback::PlayedLocked() {
  pa_usec_t played = 0;
  if (pa_stream_get_time(m_stream, &played) < 0) played = 0;
  return m_baseUs + static_cast<int64_t>(played);
}

void PulsePlayback::Cork(bool cork) {
  PulseConnection::Lock lock(*m_connection);
  UnrefOperation(pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr));
  if (!cork) m_running = true;
}

void PulsePlayback::Pause() { Cork(true); }

void PulsePlayback::Resume() { Cork(false); }

void PulsePlayback::Reset() {
  PulseConnection::Lock lock(*m_connection);
  // A stream flushed while it plays keeps a stale clock on the server and
  // drops part of what comes next, so the dropped data leaves with its
  // stream: a new one takes over, its clock going on from this one's.
  std::string error;
  pa_stream* fresh = Connect(pa_stream_is_corked(m_stream) == 1, &error);
  if (!fresh) {
    UnrefOperation(pa_stream_flush(m_stream, nullptr, nullptr));
    return;
  }
  m_baseUs = PlayedLocked();
  Disconnect(m_stream);
  m_stream = fresh;
  m_underflow = false;
}

void PulsePlayback::SetVolume(double volume) {
  PulseConnection::Lock lock(*m_connection);
  m_volume = volume <= 0.0 ? PA_VOLUME_MUTED : pa_sw_volume_from_linear(volume);
  pa_cvolume levels;
  pa_cvolume_set(&levels, static_cast<unsigned>(m_format.channels), m_volume);
  UnrefOperation(pa_context_set_sink_input_volume(m_connection->context(), pa_stream_get_index(m_stream), &levels,
                                                  nullptr, nullptr));
}

void PulsePlayback::DrainAsync() {
  PulseConnection::Lock lock(*m_connection);
  pa_operation* drain = pa_stream_drain(m_stream, &PulsePlayback::OnDrained, this);
  if (!drain) {
    m_running = false;
    return;
  }
  pa_operation_unref(drain);
}

void PulsePlayback::Stop() {
  PulseConnection::Lock lock(*m_connection);
  UnrefOperation(pa_stream_flush(m_stream, nullptr, nullptr));
  UnrefOperation(pa_stream_cork(m_stream, 1, nullptr, nullptr));
  m_running = false;
}

bool PulsePlayback::Running() {
  PulseConnection::Lock lock(*m_connection);
  return m_running && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

}  // namespace zorvik
