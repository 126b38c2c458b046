/*
 * Loads the media engine at construction, creates its conductor on the first initialisation and
 * keeps that conductor until destruction, across any number of finalise and initialise rounds.
 * Calls go down through the conductor pointer, and a forwarder returns false while it is null;
 * engine callbacks come up through the observer into Deliver and on to the installed message
 * callback. m_engineLock guards the device table, the names it points into, and the initialised
 * and relay flags. Streaming needs relay information accepted since the last initialisation or
 * reinitialisation.
 */
#include "dovra/session/rtc_handler.h"

#include <dlfcn.h>

#include <cstring>

#include "dovra/session/library_directory.h"
#include "dovra/session/log_output.h"

namespace {

constexpr const char* kWebinarWebcam = "webinar_webcam_source";
constexpr const char* kWebinarPresentation = "webinar_presentation_source";

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Updates an owned name and the row that points into it; true when it changed.
bool UpdateName(const char* requested, std::string* owned, vxrtc::DeviceParameter* row) {
  const char* name = OrEmpty(requested);
  const bool changed = *owned != name;
  if (changed) *owned = name;
  // Set even when the name is unchanged: an assignment may move the string's buffer, and a cleared
  // row holds null although its owned string is already empty.
  row->device_name = owned->c_str();
  return changed;
}

}  // namespace

CRTCHandler::CRTCHandler(const std::string& library_directory) { m_bLoadStatus = LoadEngine(library_directory); }

CRTCHandler::~CRTCHandler() {
  // The order matters: the engine is finalised, then its instance is released through a function
  // inside the library, and only then is the library handle closed. The observer goes last, so it
  // outlives everything that was given its address.
  UninitPeerConnection();
  if (m_pConductor && m_pReleaseInstance) m_pReleaseInstance(m_pConductor.load());
  m_pConductor = nullptr;
  if (m_hLibrary) dlclose(m_hLibrary);
  m_pObserver.reset();
}

bool CRTCHandler::LoadEngine(const std::string& library_directory) {
  // An open failure ends the load with the loader's text kept in m_dll_load_status, which
  // InitPeerConnection logs when it refuses to run.
  if (!m_hLibrary) {
    printlogger("Load libVXRTC.so...\n");
    m_dll_path = library_directory + "/" + kLibraryName;
    std::string error;
    m_hLibrary = dovra::OpenBesideLibrary(library_directory, kLibraryName, &error);
    printlogger("Load libVXRTC.so finished.\n");
    if (!m_hLibrary) {
      printlogger("Error! libVXRTC.so load failed. : %s\n", error.c_str());
      m_dll_load_status = "Error! libVXRTC.so load failed. : " + error;
      return false;
    }
  }
  std::string error;
  m_pCreateInstance = reinterpret_cast<CreateInstanceFn>(dovra::LookupEntry(m_hLibrary, "CreateInstance", &error));
  if (!m_pCreateInstance) {
    printlogger("Error! libVXRTC.so CreateInstance function get failed. : %s\n", error.c_str());
    m_dll_load_status = "Error! libVXRTC.so CreateInstance function get failed. : " + error;
    return false;
  }
  m_pReleaseInstance = reinterpret_cast<ReleaseInstanceFn>(dovra::LookupEntry(m_hLibrary, "ReleaseInstance", &error));
  if (!m_pReleaseInstance) {
    printlogger("Error! libVXRTC.so ReleaseInstance function get failed. : %s\n", error.c_str());
    m_dll_load_status = "Error! libVXRTC.so ReleaseInstance function get failed. : " + error;
    return false;
  }
  m_pSetLogSink = reinterpret_cast<SetLogSinkFn>(dovra::LookupEntry(m_hLibrary, "SetLogSink", &error));
  // The log entry is optional, unlike the two before it: loading still succeeds, the status text
  // holds a warning, and SetLoggerSinkInterface returns false from then on.
  if (!m_pSetLogSink) {
    printlogger("Warning! libVXRTC.so SetLogSinkFn function get failed. : %s\n", error.c_str());
    m_dll_load_status = "Warning! libVXRTC.so SetLogSinkFn function get failed. :  " + error;
  }
  return true;
}

bool CRTCHandler::InitPeerConnection(void* video_factory, void* audio_factory, void* key_holder, char* recording_path,
                                     char* proxy_host, char* proxy_user, char* proxy_password, unsigned proxy_port) {
  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    // Both resets happen even when the call is then refused because the engine is already
    // initialised. After such a refusal StartStreaming returns false until SetSServerInformation
    // succeeds again, and the device table is blank.
    m_bRelayInfo = false;
    ClearDeviceCacheLocked();
    // The engine keeps the observer it was initialised with; replacing it
    // now would free what the engine still calls.
    if (m_bInitialized) {
      printlogger("Failed in pc->InitializePeerConnection.\n");
      return false;
    }
  }
  m_pObserver.reset();
  if (!m_bLoadStatus) {
    printlogger("Error! VXRTC load failed. m_dll_path = %s, m_dll_load_status = %s\n", m_dll_path.c_str(),
                m_dll_load_status.c_str());
    return false;
  }
  // Finalising does not release the conductor, so a later initialisation skips this block and uses
  // the same instance again.
  if (!m_pConductor) {
    vxrtc::PeerConnectionConductor* conductor = nullptr;
    if (!m_pCreateInstance || !m_pCreateInstance(&conductor) || !conductor) {
      printlogger("Failed to create pc.\n");
      return false;
    }
    m_pConductor = conductor;
  }
  m_pObserver.reset(new PeerConnectionConductorObserverImp(this));
  // Runs without m_engineLock, which was released at the end of the block above. The initialised
  // flag is set only after success, so until then ChangeDeviceState records settings without
  // sending them.
  const bool ok =
      m_pConductor.load()->InitializePeerConnection(m_pObserver.get(), video_factory, audio_factory, key_holder,
                                                    recording_path, proxy_host, proxy_user, proxy_password, proxy_port);
  if (!ok) {
    printlogger("Failed in pc->InitializePeerConnection.\n");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_engineLock);
  m_bInitialized = true;
  return true;
}

bool CRTCHandler::ReInitPeerConnection() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  // With the table blank, the next ChangeDeviceState compares against disabled devices and empty
  // names, so an enabled device or a non-empty name counts as a change and is sent again.
  ClearDeviceCacheLocked();
  m_bRelayInfo = false;
  return m_pConductor && m_pConductor.load()->ReinitializePeerConnection();
}

void CRTCHandler::UninitPeerConnection() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  ClearDeviceCacheLocked();
  // The flag makes repeated calls harmless: when the destructor runs after an explicit call, the
  // engine is not finalised a second time.
  if (m_pConductor && m_bInitialized) {
    printlogger("FinalizePeerConnection.\n");
    m_pConductor.load()->FinalizePeerConnection();
    m_bInitialized = false;
  }
}

// Compares the request with the cached table, stores the differences and sends the whole table
// when something changed or force is set. Row order is fixed as microphone, webcam, desktop, and
// the engine receives all three rows even if one changed.
bool CRTCHandler::ChangeDeviceState(bool webcam_on, char* webcam_name, bool desktop_on, char* desktop_name,
                                    void* window, bool microphone_on, char* microphone_name, bool force) {
  if (!m_pConductor) return false;
  std::lock_guard<std::mutex> lock(m_engineLock);
  bool changed = false;
  vxrtc::DeviceParameter& mic = m_devices[0];
  vxrtc::DeviceParameter& webcam = m_devices[1];
  vxrtc::DeviceParameter& desktop = m_devices[2];

  mic.device_type = 1;
  if (mic.is_enable != microphone_on) {
    mic.is_enable = microphone_on;
    changed = true;
  }
  changed |= UpdateName(microphone_name, &m_szMicName, &mic);
  mic.device_data = nullptr;

  // The name selects the type: the webinar source name gives 5, anything else, null included,
  // gives 2. The type needs no change check of its own, because switching between the two means a
  // different name, which UpdateName reports.
  webcam.device_type = std::strcmp(OrEmpty(webcam_name), kWebinarWebcam) == 0 ? 5 : 2;
  if (webcam.is_enable != webcam_on) {
    webcam.is_enable = webcam_on;
    changed = true;
  }
  changed |= UpdateName(webcam_name, &m_szWebcamName, &webcam);
  webcam.device_data = nullptr;

  desktop.device_type = std::strcmp(OrEmpty(desktop_name), kWebinarPresentation) == 0 ? 5 : 3;
  if (desktop.is_enable != desktop_on) {
    desktop.is_enable = desktop_on;
    changed = true;
  }
  changed |= UpdateName(desktop_name, &m_szDesktopName, &desktop);
  // Only the desktop row carries a window, compared by pointer value, so another window under the
  // same name still counts as a change.
  if (desktop.device_data != window) {
    desktop.device_data = window;
    changed = true;
  }

  if (m_bInitialized && (changed || force)) return m_pConductor.load()->ChangeDeviceState(m_devices, 3);
  // Reached when nothing was sent. An unchanged, unforced request is a success, as there was
  // nothing to do. Before initialisation, turning the microphone on updates the table but returns
  // false, since the engine was not told.
  return !changed && !force;
}

bool CRTCHandler::SetDesktopEncodeParameters(int count, const int* widths, const int* heights, const int* bitrates,
                                             const int* frame_rates, const int* key_frame_intervals, const int& index) {
  if (!m_pConductor) return false;
  // Only a full set of six entries with all five arrays present is forwarded. A count of 5, or one
  // null array, takes the path below, which passes no rows and just the index.
  if (count == 6 && widths && heights && bitrates && frame_rates && key_frame_intervals) {
    vxrtc::EncodeParameter rows[6];
    for (int i = 0; i < 6; ++i) {
      // The row takes the frame rate before the bitrate, the reverse of the parameter order, so
      // keep the positions when editing.
      rows[i] = {static_cast<uint32_t>(widths[i]), static_cast<uint32_t>(heights[i]),
                 static_cast<uint32_t>(frame_rates[i]), static_cast<uint32_t>(bitrates[i]),
                 static_cast<uint32_t>(key_frame_intervals[i])};
    }
    return m_pConductor.load()->SetDesktopEncodeParameters(rows, 6, static_cast<uint32_t>(index));
  }
  return m_pConductor.load()->SetDesktopEncodeParameters(nullptr, 0, static_cast<uint32_t>(index));
}

void CRTCHandler::ClearDeviceCache() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  ClearDeviceCacheLocked();
}

void CRTCHandler::ClearDeviceCacheLocked() {
  // Rows and strings are cleared together under the same lock, as each device_name points into one
  // of these strings.
  for (vxrtc::DeviceParameter& row : m_devices) row = vxrtc::DeviceParameter{0, false, nullptr, nullptr};
  m_szMicName.clear();
  m_szWebcamName.clear();
  m_szDesktopName.clear();
}

bool CRTCHandler::SetRTCOfferCallback(RTCMessageCallback callback) {
  m_callback.Set(callback);
  return true;
}

bool CRTCHandler::Deliver(RTCMessageType type, void* payload, unsigned long length) {
  return m_callback.Call([&](RTCMessageCallback callback) { callback(type, payload, length); });
}

bool CRTCHandler::SetSServerInformation(const std::string& address, const std::string& text_one,
                                        const std::string& text_two, unsigned port) {
  std::lock_guard<std::mutex> lock(m_engineLock);
  // The flag takes the result either way, so a failed call also withdraws an earlier success and
  // StartStreaming refuses again.
  m_bRelayInfo = m_pConductor &&
                 m_pConductor.load()->SetRelayServerInfo(address.c_str(), port, text_one.c_str(), text_two.c_str());
  return m_bRelayInfo;
}

bool CRTCHandler::UpdateDownloadCount(unsigned count, unsigned value) {
  return m_pConductor && m_pConductor.load()->UpdateDownloadCount(count, value);
}

bool CRTCHandler::SetMyClientID(unsigned id) { return m_pConductor && m_pConductor.load()->UpdateClientUserId(id); }

bool CRTCHandler::Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second, void* third) {
  return m_pConductor && m_pConductor.load()->Backdoor(id, first, second, third);
}

bool CRTCHandler::EnablePinkNoise(bool enable, int max_db, int min_db) {
  return m_pConductor && m_pConductor.load()->EnablePinkNoise(enable, max_db, min_db);
}

bool CRTCHandler::EnablePoorConnectionAudioIndicator(bool enable, int max_db, int min_db) {
  return m_pConductor && m_pConductor.load()->EnablePoorConnectionAudioIndicator(enable, max_db, min_db);
}

bool CRTCHandler::UpdateSystemVolume(int percent) {
  return m_pConductor && m_pConductor.load()->UpdateSystemVolume(percent);
}

// Goes to the library's own entry rather than the conductor, so it works before the first
// initialisation.
bool CRTCHandler::SetLoggerSinkInterface(void* sink) { return m_pSetLogSink && m_pSetLogSink(sink); }

bool CRTCHandler::StartStreaming() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  // Without accepted relay information the engine is not asked to start at all.
  return m_pConductor && m_bRelayInfo && m_pConductor.load()->StartStreaming();
}

bool CRTCHandler::EnableE2EE(bool enable) { return m_pConductor && m_pConductor.load()->EnableE2EE(enable); }

bool CRTCHandler::SendUserMsg(int user_id, const char* data, unsigned length) {
  return m_pConductor && m_pConductor.load()->SendUserMsg(static_cast<uint32_t>(user_id),
                                                          reinterpret_cast<const uint8_t*>(data), length);
}

bool CRTCHandler::EnableRecording(bool on, int mode) {
  if (!m_pConductor) return false;
  // Mode 1 selects packet recording; every other value, such as 0 or 2, selects file recording.
  // Switching off needs the same mode as switching on to reach the same recorder.
  return mode == 1 ? m_pConductor.load()->EnablePacketRecording(on) : m_pConductor.load()->EnableFileRecording(on);
}

bool CRTCHandler::SendUIMsg(unsigned msg) { return m_pConductor && m_pConductor.load()->SendUIMsg(msg); }
