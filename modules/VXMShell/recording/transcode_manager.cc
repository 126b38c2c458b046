/*
 * Drives a speaker-record transcoder that lives in separately loaded libraries and forwards its
 * events to a Python callable. InitTranscodeManager opens the libraries, connects their logging
 * and creates a factory and a transcoder; the control methods then work on that transcoder and
 * report failure while there is none. The log paths must be set before initialisation, which is
 * when they are applied. ReleaseTranscodeManager releases the objects first and closes the
 * libraries last.
 */
#include "modules/VXMShell/recording/transcode_manager.h"

#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"
#include "modules/common/module_dir.h"

// These are appended to this module's directory as they stand, hence the leading slash: from
// /opt/a/b they lead to /opt/Kernel/Dovra.
const char NAME_LIBRECMUX_MC[] = "/../../Kernel/Dovra/librecmux_mc.so";
const char NAME_LIBRECMUX[] = "/../../Kernel/Dovra/librecmux.so";
const char ZORVIK_PATH[] = "/../../Kernel/Dovra/Zorvik.so";

namespace {

typedef bool (*SetLogSinkFn)(vx_utility::LogSink*);
typedef bool (*CreateObjectFn)(void**);
typedef bool (*ReleaseObjectFn)(void*);

void Here() {}

}  // namespace

// Only the callback is dropped here; the objects and libraries are released by
// ReleaseTranscodeManager.
TranscodeManager::~TranscodeManager() { SetCallback(nullptr); }

// A library that is already open counts as success, so initialisation can be repeated, or retried
// after a later library failed to load. |failure| goes to the log alone, while the loader's own
// error text goes only to the debug print.
bool TranscodeManager::OpenLibrary(SharedLibrary& library, const char* path, const char* failure) {
  if (library.IsOpen()) return true;
  std::string error;
  if (library.Open(ModuleDirectoryOf(reinterpret_cast<const void*>(&Here)) + path, &error)) return true;
  Log("%s", failure);
  dprintf("%s: %s\n", failure, error.c_str());
  return false;
}

// The outcome is only logged: a library without the entry, or one that refuses the sink, does not
// stop initialisation.
void TranscodeManager::SetSink(SharedLibrary& library, const char* success, const char* failure,
                               const char* missing) {
  std::string error;
  auto set_sink = reinterpret_cast<SetLogSinkFn>(library.Find("SetLogSink", &error));
  if (!set_sink) {
    Log("%s", missing);
    return;
  }
  Log("%s", set_sink(logger()) ? success : failure);
}

bool TranscodeManager::InitTranscodeManager(void* device_manager, bool prefer_hw) {
  InitLogger();
  dprintf("[TranscodeManager] InitTranscodeManager");
  // Stops at the first library that fails; those opened before it stay open for the next attempt.
  if (!OpenLibrary(m_hRecmuxMc, NAME_LIBRECMUX_MC, "[TranscodeManager] Load librecmux_mc failed") ||
      !OpenLibrary(m_hRecmux, NAME_LIBRECMUX, "[TranscodeManager] Load librecmux failed") ||
      !OpenLibrary(m_hZorvik, ZORVIK_PATH, "[TranscodeManager] Load zorvik failed")) {
    return false;
  }
  // A failed InitLogger is not fatal: without a logger object the sinks are skipped and Log drops
  // its lines.
  if (logger()) {
    SetSink(m_hRecmuxMc, "[TranscodeManager][InitRTCMedia] set Logger Success\n",
            "[TranscodeManager][InitRTCMedia] set Logger Failed\n", "!![ERROR] RTCMedia::SetLogSink entry not found\n");
    SetSink(m_hRecmux, "[TranscodeManager][vxrtc] set Logger Success\n", "[TranscodeManager][vxrtc] set Logger Failed\n",
            "!![ERROR] vxrtc::SetLogSink entry not found\n");
  }
  std::string version;
  parseSoVersion(NAME_SO_VERSION, version);
  Log("[TranscodeManager] Dovra Version = %s\n", version.c_str());
  dprintf("[TranscodeManager] Load RTCMedia successed");
  // A second initialisation must not leak the first objects.
  ReleaseObjects();
  std::string error;
  auto create_factory = reinterpret_cast<CreateObjectFn>(m_hRecmuxMc.Find("CreateMediaComponentFactory", &error));
  if (!create_factory) {
    Log("[TranscodeManager] CreateMediaComponentFactory not found");
    return false;
  }
  dprintf("[TranscodeManager] CreateMediaComponentFactory found");
  // The entry writes through a void**, so a plain void* receives the result. The cast back adjusts
  // nothing, so the library must have stored a pointer of exactly this type.
  void* factory = nullptr;
  create_factory(&factory);
  m_pFactory = static_cast<vxrtc::MediaComponentFactory*>(factory);
  if (!m_pFactory) {
    Log("[TranscodeManager] CreateMediaComponentFactory failed");
    dprintf("[TranscodeManager] CreateMediaComponentFactory failed");
    return false;
  }
  auto create_transcoder = reinterpret_cast<CreateObjectFn>(m_hRecmux.Find("CreateSpeakerRecordTranscoder", &error));
  if (!create_transcoder) {
    Log("[TranscodeManager] CreateSpeakerRecordTranscoder not found");
    return false;
  }
  void* transcoder = nullptr;
  create_transcoder(&transcoder);
  m_pTranscoder = static_cast<vxrtc::SpeakerRecordTranscoder*>(transcoder);
  // On failure the factory stays in m_pFactory until the next ReleaseObjects; the control methods
  // refuse because there is no transcoder.
  if (!m_pTranscoder) {
    Log("[TranscodeManager] CreateSpeakerRecordTranscoder failed");
    return false;
  }
  m_pTranscoder->SetZorviklogPath(m_zorvikLogPath.c_str());
  // SetPreferHW and SetD3dManger are called inside the Log arguments, so they run even without a
  // logger, and removing a log line would remove the call. With hardware preferred but no device
  // manager, neither is called and the transcoder keeps its own setting.
  if (!prefer_hw) {
    Log("[TranscodeManager] SetPreferSW: %d, ret: %d", 0, m_pTranscoder->SetPreferHW(false) ? 1 : 0);
  } else if (device_manager) {
    Log("[TranscodeManager] bPreferHW: %d, ret: %d", 1, m_pTranscoder->SetPreferHW(true) ? 1 : 0);
    Log("[TranscodeManager] SetD3dManger D3D9 ret: %d", m_pTranscoder->SetD3dManger(nullptr, device_manager) ? 1 : 0);
  }
  dprintf("[TranscodeManager] InitTranscodeManager Successed");
  return true;
}

// The transcoder goes first because StartTranscoding hands it the factory. Each pointer is cleared
// even when its release entry is not found, so a repeated call does nothing.
void TranscodeManager::ReleaseObjects() {
  std::string error;
  if (m_pTranscoder) {
    if (auto release = reinterpret_cast<ReleaseObjectFn>(m_hRecmux.Find("ReleaseSpeakerRecordTranscoder", &error))) {
      release(m_pTranscoder);
    }
    m_pTranscoder = nullptr;
  }
  if (m_pFactory) {
    if (auto release = reinterpret_cast<ReleaseObjectFn>(m_hRecmuxMc.Find("ReleaseMediaComponentFactory", &error))) {
      release(m_pFactory);
    }
    m_pFactory = nullptr;
  }
}

void TranscodeManager::ReleaseTranscodeManager() {
  PyAutoUnlock unlock;
  // Logged before ReleaseLogger, after which there is normally no object to write to.
  Log("[TranscodeManager] Release Transcoder");
  // Must come before the libraries are closed, since the release entries are looked up in them.
  ReleaseObjects();
  ReleaseLogger();
  std::string error;
  m_hRecmuxMc.Close(&error);
  m_hRecmux.Close(&error);
  m_hZorvik.Close(&error);
}

bool TranscodeManager::SetKernelCallback(PyObject* callable) {
  SetCallback(callable);
  return true;
}

// Only stored; the transcoder receives it during InitTranscodeManager, so a later change waits for
// the next initialisation.
void TranscodeManager::SetZorvikLogFilePath(const char* path) { m_zorvikLogPath = path ? path : ""; }

bool TranscodeManager::StartTranscoding(const char* folder, const char* output_path) {
  // Stays in scope until the return value has been computed, so the transcoder call below runs
  // under it; the other control methods do the same.
  PyAutoUnlock unlock;
  if (!m_pTranscoder) {
    Log("[TranscodeManager] Transcoder is not exist");
    return false;
  }
  dprintf("[TranscodeManager] StartTranscoding %s %s\n", folder ? folder : "", output_path ? output_path : "");
  // The empty text replaces null only in the log lines; the transcoder gets the pointers as
  // passed.
  Log("[TranscodeManager] StartTranscoding %s %s\n", folder ? folder : "", output_path ? output_path : "");
  // A refusal at once is a failure the caller can see; later ones come as
  // TM_Error.
  return m_pTranscoder->StartTranscoding(folder, output_path, this, m_pFactory);
}

bool TranscodeManager::PauseTranscoding() {
  PyAutoUnlock unlock;
  if (!m_pTranscoder) {
    Log("[TranscodeManager] Transcoder is not exist");
    return false;
  }
  dprintf("[TranscodeManager] PauseTranscoding\n");
  m_pTranscoder->PauseTranscoding();
  return true;
}

bool TranscodeManager::ResumeTranscoding() {
  PyAutoUnlock unlock;
  if (!m_pTranscoder) {
    Log("[TranscodeManager] Transcoder is not exist");
    return false;
  }
  dprintf("[TranscodeManager] ResumeTranscoding\n");
  m_pTranscoder->ResumeTranscoding();
  return true;
}

bool TranscodeManager::StopTranscoding() {
  PyAutoUnlock unlock;
  if (!m_pTranscoder) {
    Log("[TranscodeManager] Transcoder is not exist");
    return false;
  }
  Log("[TranscodeManager] StopTranscoding");
  m_pTranscoder->StopTranscoding();
  Log("[TranscodeManager] StopTranscoding end");
  return true;
}

long long TranscodeManager::GetEstimateOutputSize(const char* folder) {
  PyAutoUnlock unlock;
  dprintf("[TranscodeManager] GetEstimateOutputSize from %s\n", folder ? folder : "");
  Log("[TranscodeManager] GetEstimateOutputSize from %s\n", folder ? folder : "");
  if (!m_pTranscoder) {
    dprintf("[TranscodeManager][GetEstimateOutputSize] Transcoder is not exist");
    Log("[TranscodeManager][GetEstimateOutputSize] Transcoder is not exist");
    return kUnknownSize;
  }
  int64_t size = 0;
  // A failed estimate gives kUnknownSize, the same answer as having no transcoder.
  return m_pTranscoder->EstimateOutputSize(folder, &size) ? size : kUnknownSize;
}

int TranscodeManager::GetDx9Caps() {
  PyAutoUnlock unlock;
  // Remains -1 when there is no transcoder.
  int type = -1;
  if (m_pTranscoder) m_pTranscoder->GetDx9CapsType(&type);
  return type;
}

void TranscodeManager::OnProgressUpdate(uint32_t percent, uint32_t position) {
  dprintf("[TranscodeManager] OnProgressUpdate:%d, %d\n", static_cast<int>(percent), static_cast<int>(position));
  // The format has one letter for each int that follows, and the event kind comes first: 40
  // percent at position 12000 is passed as TM_ProgressUpdate, 40, 12000.
  CallBack("iii", static_cast<int>(TM_ProgressUpdate), static_cast<int>(percent), static_cast<int>(position));
}

void TranscodeManager::OnFinish() {
  dprintf("[TranscodeManager] OnFinish");
  CallBack("i", static_cast<int>(TM_Finish));
}

void TranscodeManager::OnError(vxrtc::SpeakerRecordTranscoderErrorCode code) {
  dprintf("[TranscodeManager] OnError %d", static_cast<int>(code));
  // The numeric error code follows the event kind, whereas TM_Finish is sent alone.
  CallBack("ii", static_cast<int>(TM_Error), static_cast<int>(code));
}
