#include "modules/audio_playback/pulse_connection.h"

#include <pulse/pulseaudio.h>

namespace audio_playback {
namespace {

constexpr pa_usec_t kWaitLimitUsec = 5 * PA_USEC_PER_SEC;
// Server-side buffering: short enough for prompt stops, long enough that a
// late callback on a loaded machine does not leave a gap.
constexpr pa_usec_t kTargetLatencyUsec = 300 * PA_USEC_PER_MSEC;

void SignalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

struct TimeoutState {
  pa_threaded_mainloop* loop;
  bool* fired;
};

void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
  auto* state = static_cast<TimeoutState*>(user);
  *state->fired = true;
  SignalLoop(state->loop);
}

// A bounded wait on the loop (lock held): a timer wakes the waiter when the
// awaited event never comes.
class BoundedWait {
 public:
  BoundedWait(pa_threaded_mainloop* loop, pa_context* context, bool* fired) : state_{loop, fired} {
    *fired = false;
    event_ = pa_context_rttime_new(context, pa_rtclock_now() + kWaitLimitUsec, OnTimeout, &state_);
    api_ = pa_threaded_mainloop_get_api(loop);
  }
  ~BoundedWait() {
    if (event_) api_->time_free(event_);
  }
  BoundedWait(const BoundedWait&) = delete;
  BoundedWait& operator=(const BoundedWait&) = delete;
  bool ok() const { return event_ != nullptr; }

 private:
  TimeoutState state_;
  pa_time_event* event_ = nullptr;
  pa_mainloop_api* api_ = nullptr;
};

}  // namespace

LoopLock::LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
LoopLock::~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

std::unique_ptr<PulseConnection> PulseConnection::Connect(const char* client_name,
                                                          std::string* error) {
  std::unique_ptr<PulseConnection> connection(new PulseConnection);
  connection->loop_ = pa_threaded_mainloop_new();
  if (!connection->loop_) {
    *error = "cannot create the main loop";
    return nullptr;
  }
  connection->context_ =
      pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), client_name);
  if (!connection->context_) {
    *error = "cannot create the context";
    return nullptr;
  }
  pa_context_set_state_callback(
      connection->context_,
      [](pa_context*, void* user) { SignalLoop(static_cast<pa_threaded_mainloop*>(user)); },
      connection->loop_);
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *error = std::string("no sound server: ") + pa_strerror(pa_context_errno(connection->context_));
    return nullptr;
  }
  if (pa_threaded_mainloop_start(connection->loop_) < 0) {
    *error = "cannot start the main loop";
    return nullptr;
  }
  LoopLock lock(connection->loop_);
  BoundedWait wait(connection->loop_, connection->context_, &connection->timed_out_);
  for (;;) {
    pa_context_state_t state = pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) return connection;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      *error =
          std::string("no sound server: ") + pa_strerror(pa_context_errno(connection->context_));
      return nullptr;
    }
    if (connection->timed_out_ || !wait.ok()) {
      *error = "the sound server did not answer";
      return nullptr;
    }
    pa_threaded_mainloop_wait(connection->loop_);
  }
}

PulseConnection::~PulseConnection() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done) {
  BoundedWait wait(loop_, context_, &timed_out_);
  while (!done()) {
    if (timed_out_ || !wait.ok() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
      return false;
    pa_threaded_mainloop_wait(loop_);
  }
  return true;
}

bool PulseConnection::WaitOperation(pa_operation* operation) {
  if (!operation) return false;
  bool finished =
      WaitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  if (!finished) pa_operation_cancel(operation);
  bool done = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

pa_stream* PulseConnection::ConnectPlayback(const char* name, int rate, int channels,
                                            const std::string& sink, float volume,
                                            unsigned extra_flags,
                                            void (*on_writable)(pa_stream*, size_t, void*),
                                            void* user, std::string* error) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<uint32_t>(rate);
  spec.channels = static_cast<uint8_t>(channels);
  if (channels < 1 || channels > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) {
    *error = "the server cannot play this sample format";
    return nullptr;
  }
  pa_stream* stream = pa_stream_new(context_, name, &spec, nullptr);
  if (!stream) {
    *error = pa_strerror(pa_context_errno(context_));
    return nullptr;
  }
  pa_stream_set_state_callback(
      stream, [](pa_stream*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
      loop_);
  pa_stream_set_write_callback(stream, on_writable, user);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &spec));
  attr.prebuf = static_cast<uint32_t>(pa_frame_size(&spec));
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_cvolume cvolume;
  pa_cvolume_set(&cvolume, spec.channels, pa_sw_volume_from_linear(volume));
  // Corked: the first samples are in place before the sink reads.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                              extra_flags);
  if (pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &attr, flags,
                                 &cvolume, nullptr) < 0 ||
      !WaitUntil([stream] {
        pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      }) ||
      pa_stream_get_state(stream) != PA_STREAM_READY) {
    *error = pa_strerror(pa_context_errno(context_));
    DisposeStream(stream);
    return nullptr;
  }
  return stream;
}

void PulseConnection::DisposeStream(pa_stream* stream) {
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

namespace {

struct SinkQuery {
  pa_threaded_mainloop* loop;
  std::vector<SinkInfo>* sinks;
  std::string* default_name;
};

}  // namespace

bool PulseConnection::ListSinks(std::vector<SinkInfo>* sinks) {
  sinks->clear();
  SinkQuery query{loop_, sinks, nullptr};
  LoopLock lock(loop_);
  return WaitOperation(pa_context_get_sink_info_list(
      context_,
      [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* q = static_cast<SinkQuery*>(user);
        if (eol == 0 && info) q->sinks->push_back({info->index, info->name ? info->name : ""});
        if (eol != 0) SignalLoop(q->loop);
      },
      &query));
}

bool PulseConnection::DefaultSinkName(std::string* name) {
  name->clear();
  SinkQuery query{loop_, nullptr, name};
  LoopLock lock(loop_);
  if (!WaitOperation(pa_context_get_server_info(
          context_,
          [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<SinkQuery*>(user);
            if (info && info->default_sink_name) *q->default_name = info->default_sink_name;
            SignalLoop(q->loop);
          },
          &query))) {
    return false;
  }
  return !name->empty();
}

}  // namespace audio_playback
