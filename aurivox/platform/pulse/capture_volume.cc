#include "aurivox/platform/pulse/capture_volume.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "zorvik/platform/pulse_connection.h"

#define PULSE_LOG(sev, ...) \
  ::aurivox::LogZorvik("../AudioUtility/platform/pulse", __LINE__, ::vx_utility::sev, __VA_ARGS__)

namespace aurivox {

namespace {

struct SourceQuery {
  zorvik::PulseConnection* connection;
  bool found = false;
  uint8_t channels = 0;
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<SourceQuery*>(userdata);
  if (!eol && info) {
    query->found = true;
    query->channels = info->channel_map.channels;
  }
  if (eol) query->connection->Signal();
}

struct Outcome {
  zorvik::PulseConnection* connection;
  bool ok = false;
};

void OnSuccess(pa_context*, int success, void* userdata) {
  auto* outcome = static_cast<Outcome*>(userdata);
  outcome->ok = success != 0;
  outcome->connection->Signal();
}

}  // namespace

PulseCaptureVolume::PulseCaptureVolume() = default;

PulseCaptureVolume::~PulseCaptureVolume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PulseCaptureVolume::Set(const std::string& source, int volume) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_.source = source == "*" ? "@DEFAULT_SOURCE@" : source;
    job_.volume = std::min(std::max(volume, 0), 100);
    has_job_ = true;
    ++requests_;
    if (!thread_.joinable()) thread_ = std::thread(&PulseCaptureVolume::Run, this);
  }
  wake_.notify_all();
}

uint64_t PulseCaptureVolume::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool PulseCaptureVolume::WaitIdle(unsigned timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !has_job_ && !busy_; });
}

uint64_t PulseCaptureVolume::writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void PulseCaptureVolume::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || has_job_; });
    if (stop_) break;
    const Job job = job_;
    has_job_ = false;
    busy_ = true;
    lock.unlock();
    const bool written = Apply(job);
    lock.lock();
    busy_ = false;
    if (written) ++writes_;
    if (!has_job_) idle_.notify_all();
  }
  lock.unlock();
  connection_.reset();
}

bool PulseCaptureVolume::Connected() {
  if (connection_ && pa_context_get_state(connection_->context()) == PA_CONTEXT_READY) return true;
  connection_.reset();
  std::string error;
  connection_ = zorvik::PulseConnection::Connect("Aurivox", kConnectTimeoutMs, &error);
  if (connection_) {
    no_server_logged_ = false;
    return true;
  }
  if (!no_server_logged_) {
    PULSE_LOG(LS_ERROR, "no sound server (%s): capture volume is not set", error.c_str());
    no_server_logged_ = true;
  }
  return false;
}

bool PulseCaptureVolume::Apply(const Job& job) {
  if (!Connected()) return false;
  zorvik::PulseConnection::Lock lock(*connection_);
  pa_context* context = connection_->context();
  SourceQuery query{connection_.get()};
  if (!connection_->WaitFor(
          pa_context_get_source_info_by_name(context, job.source.c_str(), &OnSourceInfo, &query),
          kOperationTimeoutMs) ||
      !query.found || query.channels == 0) {
    PULSE_LOG(LS_ERROR, "capture source %s not found", job.source.c_str());
    return false;
  }
  pa_cvolume volume;
  pa_cvolume_set(&volume, query.channels,
                 static_cast<pa_volume_t>(static_cast<uint64_t>(PA_VOLUME_NORM) * job.volume / 100));
  Outcome set_volume{connection_.get()};
  Outcome set_mute{connection_.get()};
  const bool done =
      connection_->WaitFor(pa_context_set_source_volume_by_name(context, job.source.c_str(), &volume, &OnSuccess,
                                                                &set_volume),
                           kOperationTimeoutMs) &&
      connection_->WaitFor(pa_context_set_source_mute_by_name(context, job.source.c_str(), job.volume == 0 ? 1 : 0,
                                                              &OnSuccess, &set_mute),
                           kOperationTimeoutMs);
  if (!done || !set_volume.ok || !set_mute.ok) {
    PULSE_LOG(LS_ERROR, "capture volume of %s not set: %s", job.source.c_str(), connection_->LastError().c_str());
    return false;
  }
  return true;
}

}  // namespace aurivox
