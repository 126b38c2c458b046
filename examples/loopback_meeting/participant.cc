/*
 * Takes one engine conductor through its life and turns its callbacks into steps that can be
 * waited for. Initialize comes first, as EnableDevices and Connect need the conductor it makes;
 * each of those two makes its request and then blocks in WaitFor. The observer methods store what
 * the engine reports under mutex_ and signal changed_ where a step may be waiting for it. Finish
 * releases the conductor, and the destructor calls it as well.
 */
#include "examples/loopback_meeting/participant.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

namespace loopback_meeting {

namespace {

constexpr int32_t kMicrophone = 1;
constexpr int32_t kWebcam = 2;

std::string Prefix(int number) { return "p" + std::to_string(number); }

}  // namespace

// Members are built in the header's order and destroyed in reverse, so the received files outlive
// the device factories that are given pointers to them.
Participant::Participant(int number, const std::string& folder, double tone_hz, int camera_width,
                         int camera_height, EngineLibrary* engine, OutputErrors* errors, ThreadOwners* owners)
    : number_(number),
      tone_hz_(tone_hz),
      recording_folder_(folder + "/" + Prefix(number) + "_recording"),
      engine_(engine),
      received_video_(folder, Prefix(number), errors),
      received_audio_(folder, Prefix(number), errors),
      video_devices_(&received_video_, camera_width, camera_height, owners, number),
      audio_devices_(&received_audio_, tone_hz, owners, number) {}

Participant::~Participant() { Finish(); }

bool Participant::Initialize(std::string* error) {
  conductor_ = engine_->CreateConductor();
  if (conductor_ == nullptr) {
    *error = "the engine made no conductor";
    return false;
  }
  // A folder left from an earlier run is accepted. mkdir makes only the last level, so the parent
  // folder must exist.
  if (mkdir(recording_folder_.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "cannot create " + recording_folder_ + ": " + ErrnoText(errno);
    return false;
  }
  // The engine appends its file names to the folder as given.
  const std::string folder = recording_folder_ + "/";
  if (!conductor_->InitializePeerConnection(this, &video_devices_, &audio_devices_, nullptr, folder.c_str(),
                                            nullptr, nullptr, nullptr, 0)) {
    *error = "InitializePeerConnection refused";
    return false;
  }
  // Set only on success: Finish finalises only an initialised conductor but releases it in either
  // case.
  initialized_ = true;
  return true;
}

bool Participant::EnableDevices(int timeout_ms, std::string* error) {
  const vxrtc::DeviceParameter rows[] = {
      {kMicrophone, true, "sine-tone", nullptr},
      {kWebcam, true, "test-pattern", nullptr},
  };
  if (!conductor_->ChangeDeviceState(rows, 2)) {
    *error = "ChangeDeviceState refused";
    return false;
  }
  // media_reported_ stays set, so a report that arrives before the wait starts is not missed.
  if (!WaitFor([&] { return media_reported_; }, timeout_ms)) {
    *error = "no device state reported";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const vxrtc::DeviceStatus& status : devices_) {
    if (!status.is_enable) {
      *error = "device type " + std::to_string(status.device_type) + " could not be enabled";
      return false;
    }
  }
  return true;
}

bool Participant::Connect(uint16_t port, const std::string& relay_user, const std::string& relay_password,
                          int timeout_ms, std::string* error) {
  if (!conductor_->SetRelayServerInfo("127.0.0.1", port, relay_user.c_str(), relay_password.c_str()) ||
      !conductor_->StartStreaming()) {
    *error = "the conductor refused the relay";
    return false;
  }
  // Needs both flags, which come from two callbacks: connected_ from OnEvent, streaming_ from
  // OnUpdateParticipantSuccess. A failure ends the wait early instead of running out the timeout.
  if (!WaitFor([&] { return (connected_ && streaming_) || !failure_.empty(); }, timeout_ms)) {
    *error = "not connected to the relay within " + std::to_string(timeout_ms / 1000) + " s";
    return false;
  }
  // WaitFor has released the lock, so it is taken again; a failure counts even when both flags are
  // set.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_.empty()) {
    *error = failure_;
    return false;
  }
  return true;
}

bool Participant::SetUserId(uint32_t user_id) { return conductor_ != nullptr && conductor_->UpdateClientUserId(user_id); }

bool Participant::SetDownloadCounts(uint32_t video, uint32_t audio) {
  return conductor_ != nullptr && conductor_->UpdateDownloadCount(video, audio);
}

bool Participant::EnableSpeakerRecording(bool enable) {
  return conductor_ != nullptr && conductor_->EnableFileRecording(enable);
}

// The conductor is released before the video file is closed. Clearing conductor_ lets a second
// call skip straight to Close.
void Participant::Finish() {
  if (conductor_ != nullptr) {
    if (initialized_) conductor_->FinalizePeerConnection();
    engine_->ReleaseConductor(conductor_);
    conductor_ = nullptr;
    initialized_ = false;
  }
  received_video_.Close();
}

std::string Participant::local_user() {
  std::lock_guard<std::mutex> lock(mutex_);
  return local_user_;
}

std::string Participant::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

Participant::Quality Participant::quality() {
  std::lock_guard<std::mutex> lock(mutex_);
  return quality_;
}

// done runs with mutex_ held, so it may read the fields directly but must not lock. The result is
// what done last returned, so a condition met just at the timeout still counts.
bool Participant::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// Only the relay failure is kept; other codes are ignored. Nothing clears failure_, so it also
// shows a loss that comes after Connect has returned.
bool Participant::OnError(vxrtc::PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void*, void*) {
  if (code == vxrtc::PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CONNECT_TO_RELAY_SERVER) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = "the relay connection failed (error " + std::to_string(code) + ")";
    changed_.notify_all();
  }
  return true;
}

bool Participant::OnEvent(vxrtc::PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void*, void*) {
  if (id == vxrtc::PEER_CONNECTION_CONDUCTOR_EVENT_ID_RELAY_CONNECTED) {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    changed_.notify_all();
  }
  return true;
}

bool Participant::OnMediaAttributeChanged(const char* user, const char*, const char*,
                                          const vxrtc::DeviceStatus* status, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_user_ = user ? user : "";
  // A null status with a count of 3 gives an empty range instead of a read from null. The rows are
  // copied into devices_.
  devices_.assign(status, status + (status ? count : 0));
  media_reported_ = true;
  changed_.notify_all();
  return true;
}

bool Participant::OnUpdateParticipantSuccess() {
  std::lock_guard<std::mutex> lock(mutex_);
  streaming_ = true;
  changed_.notify_all();
  return true;
}

bool Participant::OnVideoRelayMapChange(const uint32_t*, const uint32_t*, const vxrtc::media_type*, uint32_t) {
  return true;
}

bool Participant::OnNetworkQualityLevelChanged(vxrtc::NETWORK_QUALITY_LEVEL upload_level,
                                               vxrtc::NETWORK_QUALITY_LEVEL download_level, uint32_t upload_kbps,
                                               uint32_t download_kbps, uint32_t target_upload_kbps) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Filled by position, so this list must follow the order of Quality's fields; the leading true
  // marks that a report has come.
  quality_ = {true, upload_level, download_level, upload_kbps, download_kbps, target_upload_kbps};
  return true;
}

}  // namespace loopback_meeting
