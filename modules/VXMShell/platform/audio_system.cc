/*
 * Presents PulseAudio sinks as numbered devices with volume, mute, change listeners and one level
 * meter. Device requests take m_mutex, let Connection reuse or rebuild the link, then hold the
 * loop lock while a static callback fills a local struct with the reply. Server events arrive on
 * the loop thread, are compared with remembered state and go through Fire and Post to the notifier
 * queue, where listeners run; metered sound takes the same queue. Locks nest in one order:
 * m_mutex, the loop lock, then the level, listener or notifier lock.
 */
#include "modules/VXMShell/platform/audio_system.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vxm {
namespace {

constexpr size_t kMeterFragmentBytes = 4800;  // 25 ms of S16LE 48 kHz stereo
constexpr size_t kMeterFrameBytes = 4;

// These properties belong to one device, so Fire calls just the listeners registered for that
// device; the others concern the whole system.
bool PerDevice(AudioProperty property) {
  return property == AudioProperty::kMute || property == AudioProperty::kAlive;
}

// Packs four characters, the first in the highest byte: "glob" gives 0x676C6F62. The array of five
// accepts exactly four characters and the terminator, hence the space in "dIn ".
constexpr UInt32 FourCC(const char (&code)[5]) {
  return static_cast<UInt32>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<UInt32>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<UInt32>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint8_t>(code[3]);
}

// The address a listener of |property| is told about.
AudioObjectPropertyAddress AddressOf(AudioProperty property) {
  switch (property) {
    case AudioProperty::kDefaultOutput:
      return {FourCC("dOut"), FourCC("glob"), 0};
    case AudioProperty::kDefaultInput:
      return {FourCC("dIn "), FourCC("glob"), 0};
    case AudioProperty::kDevices:
      return {FourCC("dev#"), FourCC("glob"), 0};
    case AudioProperty::kMute:
      return {FourCC("mute"), FourCC("outp"), 0};
    case AudioProperty::kAlive:
      break;
  }
  return {FourCC("livn"), FourCC("glob"), 0};
}

// The answered mark tells a reply without default devices from no reply.
struct ServerNames {
  std::string sink;
  std::string source;
  bool answered = false;
};

// A copy of what is needed from a sink, because the server library's own record is valid only
// during the callback.
struct SinkEntry {
  uint32_t index = PA_INVALID_INDEX;
  std::string name;
  pa_cvolume volume{};
  uint32_t mute = 0;
};

struct SinkList {
  std::vector<SinkEntry> sinks;
};

struct Success {
  bool ok = false;
};

}  // namespace

}  // namespace vxm

// One level meter: its record stream and where its buffers go.
struct OpaqueAudioQueue {
  pa_stream* stream = nullptr;
  AudioQueueInputCallback callback = nullptr;
  void* client = nullptr;
  std::vector<uint8_t> carry;  // the loop thread's: bytes short of a buffer
  uint64_t frames = 0;         // the loop thread's: frames handed out
  // Under the owner's level lock.
  bool buffer_out = false;
  bool has_level = false;
  float level_db = 0.0f;
};

namespace vxm {

// The sound server's callbacks, on its loop thread with the loop lock held.
struct AudioSystemCallbacks {
  // A null info leaves answered false, which DefaultName reports as failure. Missing names become
  // empty strings.
  static void ServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* names = static_cast<ServerNames*>(userdata);
    if (!info) return;
    names->answered = true;
    names->sink = info->default_sink_name ? info->default_sink_name : "";
    names->source = info->default_source_name ? info->default_source_name : "";
  }

  // Runs once for each sink and once more with eol set, at the end or on an error. A sink that
  // does not exist therefore leaves the list empty, which the callers test.
  static void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (eol || !info) return;
    SinkEntry entry;
    entry.index = info->index;
    entry.name = info->name ? info->name : "";
    entry.volume = info->volume;
    entry.mute = info->mute ? 1 : 0;
    static_cast<SinkList*>(userdata)->sinks.push_back(std::move(entry));
  }

  static void Done(pa_context*, int success, void* userdata) { static_cast<Success*>(userdata)->ok = success != 0; }

  // Wakes the wait in StartMeter, which then looks at the stream's state again.
  static void StreamState(pa_stream*, void* userdata) { static_cast<zorvik::PulseConnection*>(userdata)->Signal(); }

  // An event carries just a kind and an index, so the details are asked for separately. Waiting
  // here would block the loop thread that must deliver the answer, so the requests finish in
  // ServerChanged and SinkChanged. Dropping the operation's reference does not cancel it.
  static void Subscription(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* userdata) {
    auto* self = static_cast<AudioSystem*>(userdata);
    const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      if (pa_operation* op = pa_context_get_server_info(context, &ServerChanged, self)) pa_operation_unref(op);
      return;
    }
    if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    if (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE) {
      // The remembered mute state goes with the sink. Listeners hear of the lost device before the
      // changed list, and under its device id: sink 4 is device 5, which leaves 0 free to mean no
      // device.
      if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        self->m_mutes.erase(index);
        self->Fire(AudioProperty::kAlive, index + 1);
      }
      self->Fire(AudioProperty::kDevices, 0);
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && type != PA_SUBSCRIPTION_EVENT_REMOVE) {
      if (pa_operation* op = pa_context_get_sink_info_by_index(context, index, &SinkChanged, self)) {
        pa_operation_unref(op);
      }
    }
  }

  // Server events also come for other settings, so the names are compared with the remembered ones
  // and only a real change of default is told.
  static void ServerChanged(pa_context*, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<AudioSystem*>(userdata);
    if (!info) return;
    const std::string sink = info->default_sink_name ? info->default_sink_name : "";
    const std::string source = info->default_source_name ? info->default_source_name : "";
    if (sink != self->m_defaultSink) {
      self->m_defaultSink = sink;
      self->Fire(AudioProperty::kDefaultOutput, 0);
    }
    if (source != self->m_defaultSource) {
      self->m_defaultSource = source;
      self->Fire(AudioProperty::kDefaultInput, 0);
    }
  }

  // Sink events also come for volume and other changes, so only a flip of the mute state is told.
  // A sink seen for the first time is just remembered, as there is nothing to compare it with.
  static void SinkChanged(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<AudioSystem*>(userdata);
    if (eol || !info) return;
    const uint32_t mute = info->mute ? 1 : 0;
    auto known = self->m_mutes.find(info->index);
    if (known == self->m_mutes.end()) {
      self->m_mutes[info->index] = mute;
      return;
    }
    if (known->second == mute) return;
    known->second = mute;
    self->Fire(AudioProperty::kMute, info->index + 1);
  }

  static void MeterRead(pa_stream* stream, size_t, void* userdata) {
    static_cast<AudioSystem*>(userdata)->MeterRead(stream);
  }
};

AudioSystem::AudioSystem() = default;

AudioSystem::~AudioSystem() { Shutdown(); }

// Returns the live connection or builds a new one; null means no server was reached. The caller
// holds m_mutex, which must last as long as the returned pointer is used.
zorvik::PulseConnection* AudioSystem::Connection() {
  if (m_connection) {
    // This lock ends with the block, before the code below stops the meter and destroys the
    // connection that the lock belongs to.
    zorvik::PulseConnection::Lock lock(*m_connection);
    if (pa_context_get_state(m_connection->context()) == PA_CONTEXT_READY) return m_connection.get();
  }
  StopMeterLocked();
  m_connection.reset();
  std::string error;
  auto connection = zorvik::PulseConnection::Connect("VXMShell", kConnectTimeoutMs, &error);
  if (!connection) return nullptr;
  zorvik::PulseConnection::Lock lock(*connection);
  pa_context* context = connection->context();
  // What the server says now, so that the first change is seen as one.
  ServerNames names;
  connection->WaitFor(pa_context_get_server_info(context, &AudioSystemCallbacks::ServerInfo, &names),
                      kRequestTimeoutMs);
  m_defaultSink = names.sink;
  m_defaultSource = names.source;
  SinkList list;
  connection->WaitFor(pa_context_get_sink_info_list(context, &AudioSystemCallbacks::SinkInfo, &list),
                      kRequestTimeoutMs);
  m_mutes.clear();
  for (const auto& sink : list.sinks) m_mutes[sink.index] = sink.mute;
  // The callback is in place before the subscription starts, so that no event is lost between the
  // two.
  pa_context_set_subscribe_callback(context, &AudioSystemCallbacks::Subscription, this);
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                        PA_SUBSCRIPTION_MASK_SOURCE);
  connection->WaitFor(pa_context_subscribe(context, mask, nullptr, nullptr), kRequestTimeoutMs);
  // Moving the pointer leaves the connection object where it is, so the lock taken on it above
  // stays valid until the return.
  m_connection = std::move(connection);
  return m_connection.get();
}

bool AudioSystem::DefaultOutputUID(std::string* uid) { return DefaultName(true, uid); }

bool AudioSystem::DefaultInputUID(std::string* uid) { return DefaultName(false, uid); }

// Asks the server afresh instead of using the remembered names, which serve only to detect
// changes. The result is written only on success; a missing default counts as failure.
bool AudioSystem::DefaultName(bool output, std::string* uid) {
  std::lock_guard<std::mutex> guard(m_mutex);
  zorvik::PulseConnection* connection = Connection();
  if (!connection) return false;
  zorvik::PulseConnection::Lock lock(*connection);
  ServerNames names;
  if (!connection->WaitFor(pa_context_get_server_info(connection->context(), &AudioSystemCallbacks::ServerInfo,
                                                      &names),
                           kRequestTimeoutMs) ||
      !names.answered) {
    return false;
  }
  const std::string& name = output ? names.sink : names.source;
  if (name.empty()) return false;
  *uid = name;
  return true;
}

// DefaultOutputUID takes m_mutex itself, and that mutex is not recursive, so the name must be
// fetched before the guard below. The name is then looked up to get the sink's index, and index 0
// becomes device 1.
bool AudioSystem::DefaultOutput(uint32_t* device) {
  std::string name;
  if (!DefaultOutputUID(&name)) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  zorvik::PulseConnection* connection = Connection();
  if (!connection) return false;
  zorvik::PulseConnection::Lock lock(*connection);
  SinkList list;
  if (!connection->WaitFor(pa_context_get_sink_info_by_name(connection->context(), name.c_str(),
                                                            &AudioSystemCallbacks::SinkInfo, &list),
                           kRequestTimeoutMs) ||
      list.sinks.empty()) {
    return false;
  }
  *device = list.sinks.front().index + 1;
  return true;
}

// The caller's list is left alone on failure. A server without sinks is a success with an empty
// list.
bool AudioSystem::OutputDevices(std::vector<uint32_t>* devices) {
  std::lock_guard<std::mutex> guard(m_mutex);
  zorvik::PulseConnection* connection = Connection();
  if (!connection) return false;
  zorvik::PulseConnection::Lock lock(*connection);
  SinkList list;
  if (!connection->WaitFor(pa_context_get_sink_info_list(connection->context(), &AudioSystemCallbacks::SinkInfo,
                                                         &list),
                           kRequestTimeoutMs)) {
    return false;
  }
  devices->clear();
  for (const auto& sink : list.sinks) devices->push_back(sink.index + 1);
  return true;
}

namespace {

// Under the connection's lock: the sink behind a device id.
bool ReadSink(zorvik::PulseConnection& connection, uint32_t device, SinkEntry* entry) {
  // Device 0 means none; without this test, 0 - 1 would wrap around to the invalid index.
  if (device == 0) return false;
  SinkList list;
  if (!connection.WaitFor(pa_context_get_sink_info_by_index(connection.context(), device - 1,
                                                            &AudioSystemCallbacks::SinkInfo, &list),
                          AudioSystem::kRequestTimeoutMs) ||
      list.sinks.empty()) {
    return false;
  }
  *entry = list.sinks.front();
  return true;
}

}  // namespace

// Declares the guard, the connection, the loop lock and the sink in the calling method's own
// scope, so both locks last until that method returns and the setters can send a second request
// under them. Any failure returns false from the calling method.
#define VXM_WITH_SINK(device, entry)                                    \
  std::lock_guard<std::mutex> guard(m_mutex);                           \
  zorvik::PulseConnection* connection = Connection();                   \
  if (!connection) return false;                                        \
  zorvik::PulseConnection::Lock lock(*connection);                      \
  SinkEntry entry;                                                      \
  if (!ReadSink(*connection, device, &entry)) return false

bool AudioSystem::DeviceUID(uint32_t device, std::string* uid) {
  VXM_WITH_SINK(device, sink);
  *uid = sink.name;
  return true;
}

// Reading the sink is the whole test: a sink that exists has a mute switch.
bool AudioSystem::HasMute(uint32_t device) {
  VXM_WITH_SINK(device, sink);
  return true;
}

// Averages the channels and scales by the normal volume, 65536: an average of 32768 gives 0.5.
// Sinks may be amplified beyond normal, so 98304, or 1.5, is reported as 1.0.
bool AudioSystem::GetVolume(uint32_t device, float* scalar) {
  VXM_WITH_SINK(device, sink);
  if (!pa_cvolume_valid(&sink.volume)) return false;
  *scalar = std::min(1.0f, static_cast<float>(pa_cvolume_avg(&sink.volume)) / PA_VOLUME_NORM);
  return true;
}

bool AudioSystem::GetMute(uint32_t device, uint32_t* mute) {
  VXM_WITH_SINK(device, sink);
  *mute = sink.mute;
  return true;
}

bool AudioSystem::SetVolume(uint32_t device, float scalar) {
  VXM_WITH_SINK(device, sink);
  // Out-of-range values go to the nearest end: 1.5 becomes 1.0 and -0.2 becomes 0. A scalar of 0.5
  // is sent as 32768.
  const double clamped = std::max(0.0, std::min(1.0, static_cast<double>(scalar)));
  pa_cvolume volume;
  // The same value goes to each channel, so a balance between left and right is evened out. A
  // volume needs at least one channel.
  pa_cvolume_set(&volume, sink.volume.channels ? sink.volume.channels : 1,
                 static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM)));
  Success done;
  return connection->WaitFor(pa_context_set_sink_volume_by_index(connection->context(), sink.index, &volume,
                                                                  &AudioSystemCallbacks::Done, &done),
                             kRequestTimeoutMs) &&
         done.ok;
}

// Succeeds only if the reply came in time and the server accepted the change. Listeners are not
// told from here; they hear of it through the sink event that follows.
bool AudioSystem::SetMute(uint32_t device, uint32_t mute) {
  VXM_WITH_SINK(device, sink);
  Success done;
  return connection->WaitFor(pa_context_set_sink_mute_by_index(connection->context(), sink.index, mute ? 1 : 0,
                                                                &AudioSystemCallbacks::Done, &done),
                             kRequestTimeoutMs) &&
         done.ok;
}

#undef VXM_WITH_SINK

// The listener is stored before connecting and stays stored if no server answers, so a later
// connection serves it too. The inner block releases the listener lock before Connection starts
// waiting.
void AudioSystem::AddListener(AudioProperty property, AudioObjectID device, AudioObjectPropertyListenerProc proc,
                              void* client) {
  {
    std::lock_guard<std::mutex> guard(m_listenersMutex);
    m_listeners.emplace(property, Listener{device, proc, client});
  }
  // Events come only while connected.
  std::lock_guard<std::mutex> guard(m_mutex);
  Connection();
}

void AudioSystem::RemoveListener(AudioProperty property, AudioObjectID device, AudioObjectPropertyListenerProc proc,
                                 void* client) {
  // A listener may remove itself from inside its own call; waiting there for that call to end
  // would never finish.
  bool on_notifier = false;
  {
    std::lock_guard<std::mutex> guard(m_notifierMutex);
    on_notifier = m_notifier && m_notifier->IsCurrent();
  }
  std::unique_lock<std::mutex> guard(m_listenersMutex);
  auto range = m_listeners.equal_range(property);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.device == device && it->second.proc == proc && it->second.client == client) {
      m_listeners.erase(it);
      break;
    }
  }
  // Once removed, never called: a call already under way is waited for,
  // unless it is the caller itself.
  if (on_notifier) return;
  // Waits only while exactly this listener is being called for this property; a call to another
  // one does not hold up the removal.
  m_callDone.wait(guard, [&] {
    return !m_calling || m_callingProperty != property || m_callingListener.device != device ||
           m_callingListener.proc != proc || m_callingListener.client != client;
  });
}

// Copies the matching listeners under the lock and posts one job for each. The listeners do not
// run here because this is the loop thread: one that made a device request would wait for a reply
// only this thread can deliver.
void AudioSystem::Fire(AudioProperty property, uint32_t device) {
  std::vector<Listener> calls;
  {
    std::lock_guard<std::mutex> guard(m_listenersMutex);
    auto range = m_listeners.equal_range(property);
    for (auto it = range.first; it != range.second; ++it) {
      if (!PerDevice(property) || it->second.device == device) calls.push_back(it->second);
    }
  }
  // Listeners of system-wide properties are given the system object, whatever device they
  // registered with.
  const AudioObjectID object = PerDevice(property) ? device : kAudioObjectSystemObject;
  for (const Listener& call : calls) {
    Post([this, property, call, object] {
      // A listener removed after the event was posted is not called.
      {
        std::lock_guard<std::mutex> guard(m_listenersMutex);
        auto range = m_listeners.equal_range(property);
        if (std::none_of(range.first, range.second, [&](const std::pair<const AudioProperty, Listener>& entry) {
              return entry.second.device == call.device && entry.second.proc == call.proc &&
                     entry.second.client == call.client;
            })) {
          return;
        }
        // Set under the same hold of the lock as the check above, so RemoveListener either takes
        // the listener out first and no call is made, or sees the call and waits for it.
        m_calling = true;
        m_callingProperty = property;
        m_callingListener = call;
      }
      const AudioObjectPropertyAddress address = AddressOf(property);
      // Called without the listener lock, so the listener may add or remove listeners itself.
      call.proc(object, 1, &address, call.client);
      {
        std::lock_guard<std::mutex> guard(m_listenersMutex);
        m_calling = false;
      }
      m_callDone.notify_all();
    });
  }
}

// The queue is made on first use. The single set of m_calling fields relies on it running one job
// at a time.
void AudioSystem::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> guard(m_notifierMutex);
  if (!m_notifier) m_notifier.reset(new vxrtc_client::SerialQueue("VXMShell notifier"));
  m_notifier->Async(std::move(job));
}

// Only one meter exists at a time, so a running one is stopped first. On failure the error text is
// set and the queue pointer is left alone.
bool AudioSystem::StartMeter(const std::string& source, AudioQueueInputCallback callback, void* client,
                             AudioQueueRef* queue, std::string* error) {
  std::lock_guard<std::mutex> guard(m_mutex);
  StopMeterLocked();
  zorvik::PulseConnection* connection = Connection();
  if (!connection) {
    *error = "no sound server";
    return false;
  }
  zorvik::PulseConnection::Lock lock(*connection);
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
  pa_stream* stream = pa_stream_new(connection->context(), "VXMShell level meter", &spec, nullptr);
  if (!stream) {
    *error = connection->LastError();
    return false;
  }
  std::unique_ptr<OpaqueAudioQueue> meter(new OpaqueAudioQueue);
  meter->stream = stream;
  meter->callback = callback;
  meter->client = client;
  // The value -1 leaves a limit to the server; only the fragment size is asked for, to get sound
  // about every 25 ms.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kMeterFragmentBytes;
  pa_stream_set_state_callback(stream, &AudioSystemCallbacks::StreamState, connection);
  // A null device name selects the server's default source.
  const char* device = source.empty() || source == "*" ? nullptr : source.c_str();
  bool ready = false;
  if (pa_stream_connect_record(stream, device, &attr, PA_STREAM_ADJUST_LATENCY) == 0) {
    connection->WaitUntil(
        [stream] {
          const pa_stream_state_t state = pa_stream_get_state(stream);
          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kRequestTimeoutMs);
    // The wait may also end by timeout or with a failed stream, so the state is tested once more.
    ready = pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  if (!ready) {
    *error = connection->LastError();
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return false;
  }
  // The meter is in place before the read callback is set, because MeterRead ignores a stream that
  // m_meter does not name.
  m_meter = std::move(meter);
  {
    std::lock_guard<std::mutex> level_guard(m_levelMutex);
    m_runningQueue = m_meter.get();
  }
  pa_stream_set_read_callback(stream, &AudioSystemCallbacks::MeterRead, this);
  *queue = m_meter.get();
  return true;
}

// Reads m_meter without m_mutex: the loop lock, held during callbacks, is also held where the
// meter is set or freed on a live connection.
void AudioSystem::MeterRead(pa_stream* stream) {
  OpaqueAudioQueue* meter = m_meter.get();
  if (!meter || meter->stream != stream) return;
  const void* data = nullptr;
  size_t length = 0;
  while (pa_stream_readable_size(stream) > 0) {
    // A length of zero means there is nothing to read. Null data with a length is a hole, which
    // must still be dropped or the loop would meet it again.
    if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
    // A hole carries no samples.
    if (data) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      meter->carry.insert(meter->carry.end(), bytes, bytes + length);
    }
    pa_stream_drop(stream);
  }
  size_t used = 0;
  // Cuts whole fragments off the front: 10000 carried bytes give two of 4800, and the last 400
  // wait for the next read.
  for (; meter->carry.size() - used >= kMeterFragmentBytes; used += kMeterFragmentBytes) {
    std::shared_ptr<std::vector<uint8_t>> buffer(new std::vector<uint8_t>(
        meter->carry.begin() + used, meter->carry.begin() + used + kMeterFragmentBytes));
    // Counted even for a fragment that is then skipped, so the start times 0, 1200, 2400 keep
    // following the recording.
    const uint64_t start = meter->frames;
    meter->frames += kMeterFragmentBytes / kMeterFrameBytes;
    {
      // While the one buffer is out, what is recorded has nowhere to go.
      std::lock_guard<std::mutex> guard(m_levelMutex);
      if (meter->buffer_out) continue;
      meter->buffer_out = true;
      meter->has_level = true;
      int16_t samples[kMeterFragmentBytes / 2];
      memcpy(samples, buffer->data(), kMeterFragmentBytes);
      meter->level_db = ChannelZeroPowerDb(samples, kMeterFragmentBytes / kMeterFrameBytes);
    }
    const AudioQueueInputCallback callback = meter->callback;
    void* client = meter->client;
    // The job shares ownership of the bytes, which keeps them alive until the callback returns.
    // The buffer record and time stamp live on the job's stack and must not be kept by the
    // callback.
    Post([callback, client, meter, buffer, start] {
      AudioQueueBuffer handed{static_cast<UInt32>(buffer->size()), buffer->data(),
                              static_cast<UInt32>(buffer->size())};
      const AudioTimeStamp time{static_cast<double>(start), 0};
      callback(client, meter, &handed, &time, static_cast<UInt32>(buffer->size() / kMeterFrameBytes), nullptr);
    });
  }
  meter->carry.erase(meter->carry.begin(), meter->carry.begin() + used);
}

// Lets MeterRead hand out the next fragment. The queue is compared with the running one before it
// is touched, since a stopped meter's memory is gone.
void AudioSystem::EnqueueBuffer(AudioQueueRef queue) {
  std::lock_guard<std::mutex> guard(m_levelMutex);
  if (queue && queue == m_runningQueue) queue->buffer_out = false;
}

// Fails until the first fragment has been measured and again once the meter is stopped. The level
// belongs to the last fragment handed out.
bool AudioSystem::MeterLevel(AudioQueueRef queue, float* level_db) {
  std::lock_guard<std::mutex> guard(m_levelMutex);
  if (!queue || queue != m_runningQueue || !queue->has_level) return false;
  *level_db = queue->level_db;
  return true;
}

void AudioSystem::StopMeter() {
  std::lock_guard<std::mutex> guard(m_mutex);
  StopMeterLocked();
}

bool AudioSystem::MeterRunning() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_meter != nullptr;
}

// The caller holds m_mutex. The running queue is cleared first, so EnqueueBuffer and MeterLevel
// turn the pointer away before the meter is freed.
void AudioSystem::StopMeterLocked() {
  {
    std::lock_guard<std::mutex> guard(m_levelMutex);
    m_runningQueue = nullptr;
  }
  if (!m_meter) return;
  if (m_connection) {
    zorvik::PulseConnection::Lock lock(*m_connection);
    // The callbacks go first, so that disconnecting does not call into a meter about to be freed.
    pa_stream_set_state_callback(m_meter->stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_meter->stream, nullptr, nullptr);
    pa_stream_disconnect(m_meter->stream);
    pa_stream_unref(m_meter->stream);
    m_meter.reset();
    return;
  }
  // The connection went with the stream's context.
  m_meter.reset();
}

void AudioSystem::Shutdown() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    StopMeterLocked();
    m_connection.reset();
  }
  // Jobs already posted still run; they may reconnect, so drop the
  // connection once more after them.
  std::unique_ptr<vxrtc_client::SerialQueue> notifier;
  {
    std::lock_guard<std::mutex> guard(m_notifierMutex);
    // Taken out under the lock but destroyed outside it, because jobs still running may need the
    // notifier lock, for instance to remove a listener.
    notifier = std::move(m_notifier);
  }
  notifier.reset();
  std::lock_guard<std::mutex> guard(m_mutex);
  StopMeterLocked();
  m_connection.reset();
}

float AudioSystem::ChannelZeroPowerDb(const int16_t* samples, size_t frames) {
  if (frames == 0) return -300.0f;
  double sum = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double value = samples[2 * i] / 32768.0;
    sum += value * value;
  }
  const double power = sum / frames;
  // Silence has no finite logarithm, so it gets the same floor of -300 as an empty block.
  if (power <= 0.0) return -300.0f;
  return static_cast<float>(10.0 * std::log10(power));
}

}  // namespace vxm
