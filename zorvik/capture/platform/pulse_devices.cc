#include "zorvik/capture/platform/pulse_devices.h"

#include <pulse/context.h>
#include <pulse/proplist.h>

#include <cstdlib>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include "zorvik/platform/pulse_connection.h"

namespace zorvik {
namespace {

struct ListJob {
  PulseConnection* connection;
  std::vector<PulseDevice>* out;
  bool done = false;
};

struct ResultJob {
  PulseConnection* connection;
  bool done = false;
  bool ok = false;
};

void AddKindOf(const pa_source_info* info, PulseDevice* device) {
  device->input = true;
  if (info->monitor_of_sink != PA_INVALID_INDEX)
    device->monitorOf = info->monitor_of_sink_name ? info->monitor_of_sink_name : "?";
}

void AddKindOf(const pa_sink_info* info, PulseDevice* device) {
  const char* mode = info->proplist ? pa_proplist_gets(info->proplist, "yorn.use_mode") : nullptr;
  if (mode) device->useMode = atoi(mode);
}

// One entry of a source or sink list; the end of the list wakes the waiter.
template <typename Info>
void OnDevice(pa_context*, const Info* info, int eol, void* userdata) {
  auto* job = static_cast<ListJob*>(userdata);
  if (eol != 0 || !info) {
    job->done = true;
    job->connection->Signal();
    return;
  }
  PulseDevice device;
  device.name = info->name ? info->name : "";
  device.description = info->description ? info->description : device.name;
  device.index = info->index;
  AddKindOf(info, &device);
  device.volume = pa_cvolume_avg(&info->volume);
  device.channels = info->volume.channels;
  device.mute = info->mute != 0;
  job->out->push_back(std::move(device));
}

struct DefaultsJob {
  PulseConnection* connection;
  std::string source;
  std::string sink;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* job = static_cast<DefaultsJob*>(userdata);
  if (info && info->default_source_name) job->source = info->default_source_name;
  if (info && info->default_sink_name) job->sink = info->default_sink_name;
  job->connection->Signal();
}

void OnResult(pa_context*, int success, void* userdata) {
  auto* job = static_cast<ResultJob*>(userdata);
  job->ok = success != 0;
  job->done = true;
  job->connection->Signal();
}

}  // namespace

const uint32_t PulseDevices::kNormVolume = PA_VOLUME_NORM;

PulseDevices::PulseDevices(std::unique_ptr<PulseConnection> connection) : m_connection(std::move(connection)) {}

PulseDevices::~PulseDevices() = default;

std::unique_ptr<PulseDevices> PulseDevices::Open(std::string* error) {
  std::unique_ptr<PulseConnection> connection = PulseConnection::Connect("Zorvik", kConnectTimeoutMs, error);
  if (!connection) return nullptr;
  return std::unique_ptr<PulseDevices>(new PulseDevices(std::move(connection)));
}

bool PulseDevices::Sources(std::vector<PulseDevice>* out) {
  out->clear();
  ListJob job{m_connection.get(), out};
  PulseConnection::Lock lock(*m_connection);
  pa_operation* operation = pa_context_get_source_info_list(m_connection->context(), &OnDevice<pa_source_info>, &job);
  return m_connection->WaitFor(operation, kOperationTimeoutMs) && job.done;
}

bool PulseDevices::Sinks(std::vector<PulseDevice>* out) {
  out->clear();
  ListJob job{m_connection.get(), out};
  PulseConnection::Lock lock(*m_connection);
  pa_operation* operation = pa_context_get_sink_info_list(m_connection->context(), &OnDevice<pa_sink_info>, &job);
  return m_connection->WaitFor(operation, kOperationTimeoutMs) && job.done;
}

std::string PulseDevices::DefaultSource() { return Defaults(true); }

std::string PulseDevices::DefaultSink() { return Defaults(false); }

std::string PulseDevices::Defaults(bool source) {
  DefaultsJob job{m_connection.get(), std::string(), std::string()};
  PulseConnection::Lock lock(*m_connection);
  pa_operation* operation = pa_context_get_server_info(m_connection->context(), &OnServerInfo, &job);
  if (!m_connection->WaitFor(operation, kOperationTimeoutMs)) return std::string();
  return source ? job.source : job.sink;
}

bool PulseDevices::Find(const std::string& name, PulseDevice* out) {
  std::vector<PulseDevice> devices;
  for (int pass = 0; pass < 2; ++pass) {
    if (!(pass == 0 ? Sources(&devices) : Sinks(&devices))) return false;
    for (PulseDevice& device : devices) {
      if (device.name == name) {
        *out = std::move(device);
        return true;
      }
    }
  }
  return false;
}

bool PulseDevices::SetVolume(const PulseDevice& device, uint32_t volume) {
  if (device.channels == 0 || volume > PA_VOLUME_MAX) return false;
  pa_cvolume levels;
  pa_cvolume_set(&levels, device.channels, volume);
  ResultJob job{m_connection.get()};
  PulseConnection::Lock lock(*m_connection);
  pa_context* context = m_connection->context();
  pa_operation* operation =
      device.input ? pa_context_set_source_volume_by_index(context, device.index, &levels, &OnResult, &job)
                   : pa_context_set_sink_volume_by_index(context, device.index, &levels, &OnResult, &job);
  return m_connection->WaitFor(operation, kOperationTimeoutMs) && job.done && job.ok;
}

bool PulseDevices::SetMute(const PulseDevice& device, bool mute) {
  ResultJob job{m_connection.get()};
  PulseConnection::Lock lock(*m_connection);
  pa_context* context = m_connection->context();
  pa_operation* operation =
      device.input ? pa_context_set_source_mute_by_index(context, device.index, mute, &OnResult, &job)
                   : pa_context_set_sink_mute_by_index(context, device.index, mute, &OnResult, &job);
  return m_connection->WaitFor(operation, kOperationTimeoutMs) && job.done && job.ok;
}

bool PulseDevices::SetDefaultSink(const std::string& name) {
  ResultJob job{m_connection.get()};
  PulseConnection::Lock lock(*m_connection);
  pa_operation* operation = pa_context_set_default_sink(m_connection->context(), name.c_str(), &OnResult, &job);
  return m_connection->WaitFor(operation, kOperationTimeoutMs) && job.done && job.ok;
}

}  // namespace zorvik
