/*
 * Answers questions about PulseAudio sinks and sources and passes on their events, over one
 * connection. A query takes the connection's lock, starts an asynchronous operation with a Query
 * on its own stack and waits; the callbacks fill the Query and signal. WaitFor tells whether the
 * operation completed and found whether it brought a result, so single lookups check both. Ids
 * given out are PulseAudio's index plus 1, which leaves 0 free to mean the default device.
 */
#include "vxrtc_client/platform/pulse/audio_devices.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <algorithm>
#include <utility>

#include "zorvik/platform/pulse_connection.h"

namespace vxrtc_client {
namespace {

constexpr char kClientName[] = "vxrtc_client";

// Collects list or single-item answers; signals the loop at the end.
struct Query {
  explicit Query(zorvik::PulseConnection* c) : connection(c) {}
  zorvik::PulseConnection* connection;
  std::vector<PulseDevice>* devices = nullptr;
  std::string* text = nullptr;
  bool found = false;
  uint32_t index = 0;
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
  bool bluetooth = false;
};

// PulseAudio gives a sink a monitor source that records what it plays; this recognises the one
// belonging to kVirtualDeviceName, which listings show as an input.
bool IsMonitorOfVirtualDevice(const pa_source_info* info) {
  return info->monitor_of_sink != PA_INVALID_INDEX && info->name &&
         std::string(info->name) == std::string(kVirtualDeviceName) + ".monitor";
}

std::string Property(const pa_proplist* properties, const char* key) {
  const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
  return value ? value : "";
}

// Sink and source answers carry the same fields; a device enters the
// table only when listed says so.
template <typename Info>
void Take(Query* query, const Info* info, int eol, bool output, bool listed) {
  // PulseAudio calls once per item and once more with eol set, negative on failure. Signalling at
  // that last call lets a list complete before the waiter reads it; a failed lookup leaves found
  // false.
  if (eol || !info) {
    query->connection->Signal();
    return;
  }
  // Filled for unlisted devices as well, so lookups by name or id also work for monitor sources.
  // In a listing each item overwrites the one before.
  query->found = true;
  query->index = info->index;
  query->name = info->name ? info->name : "";
  query->volume = info->volume;
  query->muted = info->mute != 0;
  const char* bus = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS) : nullptr;
  query->bluetooth = bus && std::string(bus) == "bluetooth";
  if (query->devices && listed) {
    PulseDevice device;
    device.id = info->index + 1;
    device.output = output;
    device.name = query->name;
    device.description = info->description ? info->description : "";
    device.channels = info->channel_map.channels;
    device.bus = Property(info->proplist, PA_PROP_DEVICE_BUS);
    device.vendor_id = Property(info->proplist, PA_PROP_DEVICE_VENDOR_ID);
    device.product_id = Property(info->proplist, PA_PROP_DEVICE_PRODUCT_ID);
    device.bus_path = Property(info->proplist, PA_PROP_DEVICE_BUS_PATH);
    // The 64-bit type leaves room for -1, no card, beside the full range of unsigned indexes.
    device.card = info->card == PA_INVALID_INDEX ? -1 : static_cast<int64_t>(info->card);
    query->devices->push_back(std::move(device));
  }
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  Take(static_cast<Query*>(userdata), info, eol, true, true);
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  // Monitors of other sinks are held back from listings, since they carry playback and not a
  // microphone. The closing call may have a null info, so that is tested first.
  const bool microphone = info && (info->monitor_of_sink == PA_INVALID_INDEX || IsMonitorOfVirtualDevice(info));
  Take(static_cast<Query*>(userdata), info, eol, false, microphone);
}

void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (info && info->default_sink_name) {
    query->found = true;
    query->name = info->default_sink_name;
  }
  // This answer comes once, without a closing eol call, so the waiter is woken here even if there
  // was no default sink.
  query->connection->Signal();
}

void OnSuccess(pa_context*, int success, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  query->found = success != 0;
  query->connection->Signal();
}

// A sink or source by id; 0 asks for the default one.
pa_operation* QuerySink(pa_context* context, uint32_t id, Query* query) {
  // Index 0 is a real sink to PulseAudio: id 1 asks for index 0, id 5 for index 4.
  return id == 0 ? pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", &OnSink, query)
                 : pa_context_get_sink_info_by_index(context, id - 1, &OnSink, query);
}

pa_operation* QuerySource(pa_context* context, uint32_t id, Query* query) {
  return id == 0 ? pa_context_get_source_info_by_name(context, "@DEFAULT_SOURCE@", &OnSource, query)
                 : pa_context_get_source_info_by_index(context, id - 1, &OnSource, query);
}

float AverageVolume(const pa_cvolume& volume) {
  // A volume with zero channels, as in a Query not yet filled, is invalid and reads as 0.
  if (!pa_cvolume_valid(&volume)) return 0.0f;
  // Channels at 65536 (PA_VOLUME_NORM) and 32768 average 49152, giving 0.75. Volumes amplified
  // above the norm read as 1.
  return std::min(1.0f, static_cast<float>(pa_cvolume_avg(&volume)) / static_cast<float>(PA_VOLUME_NORM));
}

}  // namespace

PulseAudioDevices::PulseAudioDevices(std::unique_ptr<zorvik::PulseConnection> connection)
    : m_connection(std::move(connection)) {}

std::unique_ptr<PulseAudioDevices> PulseAudioDevices::Connect(std::string* error) {
  auto connection = zorvik::PulseConnection::Connect(kClientName, kConnectTimeoutMs, error);
  if (!connection) return nullptr;
  return std::unique_ptr<PulseAudioDevices>(new PulseAudioDevices(std::move(connection)));
}

PulseAudioDevices::~PulseAudioDevices() {
  // The subscription callback carries this object's address, so it is taken off under the lock
  // before the members go. The lock is released at the end of the body, while m_connection still
  // exists.
  zorvik::PulseConnection::Lock lock(*m_connection);
  pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
}

bool PulseAudioDevices::Connected() const {
  zorvik::PulseConnection::Lock lock(*m_connection);
  return pa_context_get_state(m_connection->context()) == PA_CONTEXT_READY;
}

bool PulseAudioDevices::ListDevices(std::vector<PulseDevice>* devices) {
  devices->clear();
  zorvik::PulseConnection::Lock lock(*m_connection);
  pa_context* context = m_connection->context();
  // Sinks come first in the table, then sources. An empty list is a success, so found is not
  // looked at. If the second query fails, the sinks already collected stay in the vector.
  Query sinks(m_connection.get());
  sinks.devices = devices;
  if (!m_connection->WaitFor(pa_context_get_sink_info_list(context, &OnSink, &sinks), kQueryTimeoutMs))
    return false;
  Query sources(m_connection.get());
  sources.devices = devices;
  return m_connection->WaitFor(pa_context_get_source_info_list(context, &OnSource, &sources), kQueryTimeoutMs);
}

bool PulseAudioDevices::FindSource(const std::string& name, uint32_t* id) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  if (!m_connection->WaitFor(
          pa_context_get_source_info_by_name(m_connection->context(), name.c_str(), &OnSource, &query),
          kQueryTimeoutMs) ||
      !query.found)
    return false;
  *id = query.index + 1;
  return true;
}

bool PulseAudioDevices::SourceName(uint32_t id, std::string* name) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  pa_context* context = m_connection->context();
  pa_operation* operation = QuerySource(context, id, &query);
  if (!m_connection->WaitFor(operation, kQueryTimeoutMs) || !query.found) return false;
  *name = query.name;
  return true;
}

bool PulseAudioDevices::DefaultSinkMonitor(std::string* name) {
  std::string sink;
  // DefaultSinkName takes the lock itself. The monitor's name is built by PulseAudio's naming rule
  // and not looked up: sink "x" gives "x.monitor".
  if (!DefaultSinkName(&sink)) return false;
  *name = sink + ".monitor";
  return true;
}

bool PulseAudioDevices::DefaultSinkName(std::string* name) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  pa_context* context = m_connection->context();
  // The server gives the default sink's name, then that sink is looked up, so one that has gone in
  // between gives false and not a stale name.
  Query server(m_connection.get());
  if (!m_connection->WaitFor(pa_context_get_server_info(context, &OnServer, &server), kQueryTimeoutMs) ||
      !server.found)
    return false;
  Query sink(m_connection.get());
  if (!m_connection->WaitFor(pa_context_get_sink_info_by_name(context, server.name.c_str(), &OnSink, &sink),
                             kQueryTimeoutMs) ||
      !sink.found)
    return false;
  *name = sink.name;
  return true;
}

bool PulseAudioDevices::DefaultSink(uint32_t* id, std::string* name) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  // Id and name come from one answer, so they belong to the same sink even if the default changes
  // meanwhile.
  Query query(m_connection.get());
  if (!m_connection->WaitFor(QuerySink(m_connection->context(), 0, &query), kQueryTimeoutMs) || !query.found)
    return false;
  *id = query.index + 1;
  *name = query.name;
  return true;
}

bool PulseAudioDevices::SinkInfo(uint32_t id, std::string* name, bool* bluetooth) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  if (!m_connection->WaitFor(QuerySink(m_connection->context(), id, &query), kQueryTimeoutMs) || !query.found)
    return false;
  *name = query.name;
  *bluetooth = query.bluetooth;
  return true;
}

bool PulseAudioDevices::SourceInfo(uint32_t id, std::string* name, bool* bluetooth) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  if (!m_connection->WaitFor(QuerySource(m_connection->context(), id, &query), kQueryTimeoutMs) || !query.found)
    return false;
  *name = query.name;
  *bluetooth = query.bluetooth;
  return true;
}

bool PulseAudioDevices::GetSourceVolume(uint32_t id, float* volume) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  pa_context* context = m_connection->context();
  pa_operation* operation = QuerySource(context, id, &query);
  if (!m_connection->WaitFor(operation, kQueryTimeoutMs) || !query.found) return false;
  *volume = AverageVolume(query.volume);
  return true;
}

bool PulseAudioDevices::SetSourceVolume(uint32_t id, float volume) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  pa_context* context = m_connection->context();
  pa_operation* operation = QuerySource(context, id, &query);
  // The source is read first for its channel count and real index: id 0 carries no index of its
  // own, and pa_cvolume_set needs at least one channel.
  if (!m_connection->WaitFor(operation, kQueryTimeoutMs) || !query.found || query.volume.channels == 0) return false;
  pa_cvolume target;
  // The argument order also turns NaN into 0, because comparing 0.0f with it is false.
  const float clamped = std::min(1.0f, std::max(0.0f, volume));
  // All channels get one value, so differences between them are lost. Adding 0.5 rounds to the
  // nearest step: a volume of 0.5 becomes 32768.5 and is cut to 32768.
  pa_cvolume_set(&target, query.volume.channels,
                 static_cast<pa_volume_t>(static_cast<double>(clamped) * PA_VOLUME_NORM + 0.5));
  // A fresh Query, because found is already true from the read and must now report whether the
  // server accepted the change.
  Query set(m_connection.get());
  return m_connection->WaitFor(
             pa_context_set_source_volume_by_index(context, query.index, &target, &OnSuccess, &set),
             kQueryTimeoutMs) &&
         set.found;
}

// The volume is the level as set, even while the sink is muted, so a caller needs both values to
// know what is heard.
bool PulseAudioDevices::GetSinkVolume(uint32_t id, float* volume, bool* muted) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  Query query(m_connection.get());
  pa_context* context = m_connection->context();
  pa_operation* operation = QuerySink(context, id, &query);
  if (!m_connection->WaitFor(operation, kQueryTimeoutMs) || !query.found) return false;
  *volume = AverageVolume(query.volume);
  *muted = query.muted;
  return true;
}

// Removals and server changes are filtered out here. The callback slot is shared with
// SubscribeDevices, so a later call to either replaces it.
bool PulseAudioDevices::Subscribe(EventCallback callback) {
  return SubscribeDevices([callback](PulseDeviceEvent event, bool output, uint32_t id) {
    if (event == PulseDeviceEvent::kChanged && callback) callback(output, id);
  });
}

bool PulseAudioDevices::SubscribeDevices(DeviceEventCallback callback) {
  zorvik::PulseConnection::Lock lock(*m_connection);
  // The callback is in place before the subscription starts, so early events find it. It runs
  // inside PulseAudio's event loop: calling a query method from it would wait for an answer that
  // this same loop has to deliver.
  m_callback = std::move(callback);
  pa_context_set_subscribe_callback(
      m_connection->context(),
      [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
        auto* self = static_cast<PulseAudioDevices*>(userdata);
        if (!self->m_callback) return;
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
          // A server change has no direction or device; true and 0 just fill the arguments.
          if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) self->m_callback(PulseDeviceEvent::kServerChanged, true, 0);
          return;
        }
        if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
        const bool output = facility == PA_SUBSCRIPTION_EVENT_SINK;
        // Change and removal are passed on with the id the queries use; a new device raises no
        // callback of its own.
        if (kind == PA_SUBSCRIPTION_EVENT_CHANGE)
          self->m_callback(PulseDeviceEvent::kChanged, output, index + 1);
        else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
          self->m_callback(PulseDeviceEvent::kRemoved, output, index + 1);
      },
      this);
  Query query(m_connection.get());
  return m_connection->WaitFor(
             pa_context_subscribe(m_connection->context(),
                                  static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                      PA_SUBSCRIPTION_MASK_SOURCE |
                                                                      PA_SUBSCRIPTION_MASK_SERVER),
                                  &OnSuccess, &query),
             kQueryTimeoutMs) &&
         query.found;
}

}  // namespace vxrtc_client
