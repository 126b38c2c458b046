#include "modules/VXMShell/shell/vxm_shell.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "modules/VXMShell/shell/logger_line.h"
#include "modules/common/debug_print.h"
#include "modules/common/module_dir.h"

const char NAME_LIBLOGGER[] = "/../../Kernel/Dovra/libLogger.so";
const char NAME_LIBDOVRA[] = "/../../Kernel/Dovra/libDovra.so";
const char NAME_LIBVXRTC_CLIENT[] = "/../../Kernel/Dovra/libvxrtc_client.so";
const char NAME_SO_VERSION[] = "Kernel/Dovra/MACVERSION";

namespace {

extern "C" void dummyfunc() {}

typedef IDovraNetwork* (*CreateDovraNetworkObjectFn)();
typedef void (*ReleaseDovraNetworkObjectFn)(IDovraNetwork**);
typedef bool (*SetLogSinkFn)(void*);
typedef void* (*CreateFactoryFn)(RTCEventSink*);
typedef void (*DeleteFactoryFn)(void**);

void UninitStep(const char* step) { dprintf("VXMShell::Uninit ---> %s \n", step); }
void UninitStepEnd(const char* step) { dprintf("VXMShell::Uninit <--- %s \n", step); }

}  // namespace

void parseSoVersion(const char* path, std::string& version) {
  FILE* file = fopen(path, "re");
  if (!file) {
    dprintf("open version file fail, path : %s", path);
    return;
  }
  char line[26] = {};
  if (fgets(line, sizeof(line), file)) version = line;
  fclose(file);
}

ShellCall::ShellCall(VXMShell* shell) {
  if (shell->m_calls.TryEnter()) {
    m_shell = shell;
    return;
  }
  if (shell->CallingOnThisThread()) {
    dprintf("[VXMShell] a call from the shell's callable while the shell is set up or taken down: not run\n");
    return;
  }
  // Refused once the shell is ending.
  if (shell->m_calls.EnterWhenOpen()) m_shell = shell;
}

ShellCall::~ShellCall() {
  if (m_shell) m_shell->m_calls.Leave();
}

VXMShell::VXMShell()
    : m_audio(new vxm::AudioSystem) {
  dprintf("FUNCTION : %s%s", "VXMShell::VXMShell()", "() entry");
  dprintf("FUNCTION : %s%s", "VXMShell::VXMShell()", "() end");
}

VXMShell::~VXMShell() {
  dprintf("VXMShell::~VXMShell\n");
  // Entries inside finish first; those waiting, and every later one, are
  // turned away.
  m_calls.End();
  // What a notice asked for and the thread has not run is run below.
  m_teardown.Stop();
  // Level reports still queued reach this shell's callable.
  {
    PyAutoUnlock unlock;
    StopCaptureSession();
  }
  // Listener calls still queued reach this shell's callable.
  StopAudioSystem();
  {
    PyAutoUnlock unlock;
    // A hub the application left: Uninit keeps it, the shell's end does not.
    ReleaseAvenHub();
    RunDeferredLocked();
    // The session object and the factories hold this shell as context and
    // sink: they must not outlive it.
    if (m_pDovraNetwork || m_pLogger || m_spVideoFactory || m_spAudioFactory || m_hlibdovra.IsOpen() ||
        m_hlibvxrtc_client.IsOpen()) {
      UninitLocked();
    }
  }
  ReleaseFrames(m_csFrame, m_pMapYUVFrame);
  ReleaseFrames(m_csMirror, m_pMapYUVFrame4Mirror);
  SetCallback(nullptr);
}

void VXMShell::Drop(VXMShell* shell) {
  if (!shell) return;
  if (shell->InsideOwnCall()) {
    shell->DeferTeardown(kDeferDelete, "delete_VXMShell");
    return;
  }
  delete shell;
}

bool VXMShell::InsideOwnCall() { return CallingOnThisThread() || m_calls.InsideOnThisThread(); }

void VXMShell::DeferTeardown(int request, const char* entry) {
  if (m_teardown.Ask(request)) {
    dprintf("[VXMShell] %s asked inside the shell's callable: a thread of its own runs it once the callable has "
            "returned\n",
            entry);
  } else if (request == kDeferDelete) {
    dprintf("[VXMShell] %s asked inside the shell's callable: no thread to run it, the shell is kept\n", entry);
  } else {
    dprintf("[VXMShell] %s asked inside the shell's callable: no thread to run it, the next DoInit, Uninit or "
            "the shell's end runs it\n",
            entry);
  }
}

bool VXMShell::RunDeferredTeardown(void* context) {
  auto* shell = static_cast<VXMShell*>(context);
  if (shell->m_teardown.Noted() & kDeferDelete) {
    // Freed with the interpreter lock held, as a delete from Python is:
    // an entry that read the shell's address before it went reaches the
    // gate only with that lock, and finds it ended.
    PyAutoLock lock;
    delete shell;
    return false;
  }
  CallGate::Closed closed(shell->m_calls);
  // Ending: the shell's end runs what is noted.
  if (!closed) return false;
  shell->RunDeferredLocked();
  return true;
}

void VXMShell::RunDeferredLocked() {
  const int requests = m_teardown.Take(kDeferLeave | kDeferUninit);
  if ((requests & kDeferLeave) && m_pDovraNetwork) {
    UnregisterSessionCallback();
    m_pDovraNetwork->LeaveEvent();
  }
  if (requests & kDeferUninit) UninitLocked();
}

void VXMShell::DoInit(int video_mode, PyObject* callback, const char* pipe_name, bool beta_server,
                      bool /*second_flag*/, void* /*reserved*/) {
  dprintf("VXMShell::DoInit (videoMode, PyCallbackFunction, p_pipname, isBetaServer)=(%d, %p, %s, %d)\n",
          video_mode, static_cast<void*>(callback), pipe_name ? pipe_name : "", beta_server ? 1 : 0);
  // The shell's libraries may be on this thread's stack, or its set-up may
  // wait for this very thread.
  if (InsideOwnCall()) {
    dprintf("[VXMShell] DoInit inside the shell's callable: not run\n");
    return;
  }
  CallGate::Closed closed(m_calls);
  if (!closed) return;
  {
    // A teardown a notice asked for comes first.
    PyAutoUnlock unlock;
    RunDeferredLocked();
  }
  const std::string dir = ModuleDirectoryOf(reinterpret_cast<const void*>(&dummyfunc));
  std::string error;
  const std::string logger_path = dir + NAME_LIBLOGGER;
  if (m_hliblogger.Open(logger_path, &error)) {
    dprintf("[SUCCESS][%s] libLogger path=%s\n", "DoInit", logger_path.c_str());
  } else {
    dprintf("[ERROR][%s][%s] %s\n", "DoInit", logger_path.c_str(), error.c_str());
  }
  const std::string dovra_path = dir + NAME_LIBDOVRA;
  if (!m_hlibdovra.Open(dovra_path, &error)) {
    dprintf("[ERROR][%s][%s] %s\n", "DoInit", dovra_path.c_str(), error.c_str());
    return;
  }
  dprintf("[SUCCESS][%s] libDovra path=%s\n", "DoInit", dovra_path.c_str());
  const std::string client_path = dir + NAME_LIBVXRTC_CLIENT;
  if (!m_hlibvxrtc_client.Open(client_path, &error)) {
    dprintf("[ERROR][%s][%s] %s\n", "DoInit", client_path.c_str(), error.c_str());
    return;
  }
  SetCallback(callback);
  // The libraries' threads call back into Python while they start.
  PyAutoUnlock unlock;
  addDefaultSpeakerChangeListener();
  addDefaultMicChangeListener();
  InitLogger();
  InitDovra();
  std::string version;
  parseSoVersion(NAME_SO_VERSION, version);
  dumpLog2Logger("[VXMShell] Dovra Version = %s\n", version.c_str());
  InitRTCMedia(video_mode);
}

bool VXMShell::InitLogger() {
  if (m_pLogger) return false;
  std::string error;
  auto create = reinterpret_cast<CreateILoggerObjectFn>(m_hliblogger.Find("CreateILoggerObject", &error));
  if (!create) {
    dprintf("[ERROR][%s][dlsym(CreateILoggerObject)] %s\n", "InitLogger", error.c_str());
    return false;
  }
  m_pLogger = create();
  if (!m_pLogger) {
    dprintf("[ERROR][%s][fCLO] %s\n", "InitLogger", "no logger object");
    return false;
  }
  if (!m_pLogger->SetLogFilePath(m_logFilePath.c_str())) dprintf("[ERROR][%s] set Logger Fail\n", "InitLogger");
  return true;
}

bool VXMShell::InitDovra() {
  if (m_pDovraNetwork) return false;
  std::string error;
  auto create =
      reinterpret_cast<CreateDovraNetworkObjectFn>(m_hlibdovra.Find("CreateDovraNetworkObject", &error));
  if (!create) {
    dprintf("[ERROR][%s][dlsym(CreateDovraNetworkObject)] %s\n", "InitDovra", error.c_str());
    return false;
  }
  m_pDovraNetwork = create();
  if (!m_pDovraNetwork) {
    dprintf("[ERROR][%s][fCreateDovraNetworkObject] %s\n", "InitDovra", "no session object");
    return false;
  }
  if (m_pLogger) m_pDovraNetwork->SetVideoParam(Dovra_SetDebugLoggerinterface, static_cast<vx_utility::LogSink*>(m_pLogger));
  m_pDovraNetwork->SetDovraNetworkCallback(&VXMShell::onDovraCallback, this);
  return true;
}

bool VXMShell::InitRTCMedia(int /*video_mode*/) {
  if (!m_pDovraNetwork || !m_hlibvxrtc_client.IsOpen() || m_spVideoFactory || m_spAudioFactory) return false;
  std::string error;
  if (m_pLogger && !SetDeviceLogSink(static_cast<vx_utility::LogSink*>(m_pLogger), "InitRTCMedia")) return false;
  auto create_video =
      reinterpret_cast<CreateFactoryFn>(m_hlibvxrtc_client.Find("CreateVXRTCVideoFactory", &error));
  if (!create_video) {
    dumpLog2Logger("[ERROR][%s][dlsym(CreateVXRTCVideoFactory)] %s\n", "InitRTCMedia", error.c_str());
    return false;
  }
  auto create_audio =
      reinterpret_cast<CreateFactoryFn>(m_hlibvxrtc_client.Find("CreateVXRTCAudioFactory", &error));
  if (!create_audio) {
    dumpLog2Logger("[ERROR][%s][dlsym(CreateVXRTCAudioFactory)] %s\n", "InitRTCMedia", error.c_str());
    return false;
  }
  m_spVideoFactory = create_video(this);
  m_spAudioFactory = create_audio(this);
  if (!m_spVideoFactory || !m_spAudioFactory) {
    dumpLog2Logger("[ERROR][%s][fCVF||fCAF] %s\n", "InitRTCMedia", "no factory");
    return false;
  }
  dprintf("[SUCCESS][%s] m_spVideoFactory=%p, m_spAudioFactory=%p\n", "InitRTCMedia", m_spVideoFactory,
          m_spAudioFactory);
  m_pDovraNetwork->SetMediaFactory(m_spVideoFactory, m_spAudioFactory);
  return true;
}

void VXMShell::dumpLog2Logger(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vxm::WriteLoggerLine(m_pLogger, format, args);
  va_end(args);
}

void VXMShell::Uninit() {
  if (InsideOwnCall()) {
    DeferTeardown(kDeferUninit, "Uninit");
    return;
  }
  // Entries inside read the session object and the logger: they finish
  // before either goes.
  CallGate::Closed closed(m_calls);
  if (!closed) return;
  PyAutoUnlock unlock;
  // A leave a notice asked for comes first; an Uninit it asked for is this one.
  m_teardown.Take(kDeferUninit);
  RunDeferredLocked();
  UninitLocked();
}

void VXMShell::UninitLocked() {
  // Its thread takes m_csListener for the listener calls: joined first.
  StopAudioSystem();
  KAutoLock hold(m_csListener);
  dprintf("VXMShell::Uninit >>>>>> \n");
  UninitStep("removeCurrentMuteListener");
  m_audio->RemoveListener(vxm::AudioProperty::kMute, m_muteListenDevice, &VXMShell::audioOutputMuteChange, this);
  UninitStep("removeDefaultSpeakerChangeListener");
  removeDefaultSpeakerChangeListener();
  UninitStep("removeDefaultMicChangeListener");
  removeDefaultMicChangeListener();
  UninitStep("SetCallback(NULL)");
  {
    PyAutoLock lock;
    SetCallback(nullptr);
  }
  // The session object leaves a running meeting and stops the engine when
  // released: the factories it uses must still exist then.
  UninitStep("ReleaseDovra");
  ReleaseDovra();
  UninitStepEnd("ReleaseDovra");
  UninitStep("ReleaseRTCMedia");
  ReleaseRTCMedia();
  UninitStepEnd("ReleaseRTCMedia");
  UninitStep("ReleaseLogger");
  ReleaseLogger();
  UninitStepEnd("ReleaseLogger");
  UninitStep("uninitMicRecoder");
  UninitStep("stopVolumeObserver");
  stopVolumeObserver();
  UninitStep("m_pMapYUVFrame");
  ReleaseFrames(m_csFrame, m_pMapYUVFrame);
  UninitStepEnd("m_pMapYUVFrame");
  UninitStep("m_pMapAudioData");
  UninitStep("m_pMapYUVFrame4Mirror");
  ReleaseFrames(m_csMirror, m_pMapYUVFrame4Mirror);
  UninitStepEnd("m_pMapYUVFrame4Mirror");
  CloseLibrary(m_hlibvxrtc_client, "dlclose(m_hlibvxrtc_client");
  CloseLibrary(m_hlibdovra, "dlclose(m_hlibdovra");
  dprintf("VXMShell::Uninit <<<<<< \n");
}

void VXMShell::ReleaseFrames(std::recursive_mutex& lock, FrameMap& frames) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (auto& entry : frames) {
    dprintf("delete pYUVFrame >>> %s\n", entry.first.c_str());
    delete entry.second.frame;
    dprintf("delete pYUVFrame <<< %s\n", entry.first.c_str());
  }
  frames.clear();
}

void VXMShell::CloseLibrary(SharedLibrary& library, const char* what) {
  if (!library.IsOpen()) return;
  UninitStep(what);
  std::string error;
  if (!library.Close(&error)) {
    printf("[ERROR][%s] dlclose(%s)\n", "Uninit", error.c_str());
    fflush(stdout);
  }
  UninitStepEnd(what);
}

bool VXMShell::SetDeviceLogSink(void* sink, const char* step) {
  std::string error;
  auto set_sink = reinterpret_cast<SetLogSinkFn>(m_hlibvxrtc_client.Find("SetLogSink", &error));
  if (!set_sink) {
    // A device library without it counts as missing.
    dprintf("[ERROR] RTCMedia::SetLogSink entry not found\n");
    return false;
  }
  bool ok = set_sink(sink);
  dprintf("[SUCCESS][%s][%s] set Logger ret=%d\n", step, step, ok ? 1 : 0);
  return true;
}

bool VXMShell::ReleaseRTCMedia() {
  dprintf("VXMShell::ReleaseRTCMedia >>>>>> \n");
  // A lone factory is released as well: it must not outlive its library.
  if (!m_hlibvxrtc_client.IsOpen() || (!m_spVideoFactory && !m_spAudioFactory)) return false;
  std::string error;
  if (m_pLogger && !SetDeviceLogSink(nullptr, "ReleaseRTCMedia")) return false;
  auto delete_video =
      reinterpret_cast<DeleteFactoryFn>(m_hlibvxrtc_client.Find("DeleteVXRTCVideoFactory", &error));
  if (!delete_video) {
    dprintf("[ERROR][%s][dlsym(DeleteVXRTCVideoFactory)] %s\n", "ReleaseRTCMedia", error.c_str());
    return false;
  }
  auto delete_audio =
      reinterpret_cast<DeleteFactoryFn>(m_hlibvxrtc_client.Find("DeleteVXRTCAudioFactory", &error));
  if (!delete_audio) {
    dprintf("[ERROR][%s][dlsym(DeleteVXRTCAudioFactory)] %s\n", "ReleaseRTCMedia", error.c_str());
    return false;
  }
  if (m_spVideoFactory) delete_video(&m_spVideoFactory);
  m_spVideoFactory = nullptr;
  if (m_spAudioFactory) {
    ReleaseDefaultDeviceCangeCallback();
    delete_audio(&m_spAudioFactory);
  }
  m_spAudioFactory = nullptr;
  dprintf("VXMShell::ReleaseRTCMedia <<<<<< \n");
  return true;
}

bool VXMShell::ReleaseDovra() {
  if (!m_pDovraNetwork) return false;
  m_pDovraNetwork->SetDovraNetworkCallback(nullptr, nullptr);
  m_pDovraNetwork->SetVideoParam(Dovra_SetDebugLoggerinterface, nullptr);
  std::string error;
  auto release =
      reinterpret_cast<ReleaseDovraNetworkObjectFn>(m_hlibdovra.Find("ReleaseDovraNetworkObject", &error));
  if (!release) {
    dprintf("[ERROR][%s][dlsym(ReleaseDovraNetworkObject)] %s\n", "ReleaseDovra", error.c_str());
    return false;
  }
  release(&m_pDovraNetwork);
  m_pDovraNetwork = nullptr;
  return true;
}

bool VXMShell::ReleaseLogger() {
  if (!m_pLogger) return false;
  std::string error;
  auto release = reinterpret_cast<ReleaseILoggerObjectFn>(m_hliblogger.Find("ReleaseILoggerObject", &error));
  if (!release) {
    dprintf("[ERROR][%s][dlsym(ReleaseILoggerObject)] %s\n", "ReleaseLogger", error.c_str());
    return false;
  }
  release(&m_pLogger);
  m_pLogger = nullptr;
  return true;
}

void VXMShell::SetLogFilePath(const char* path) { m_logFilePath = path ? path : ""; }
void VXMShell::SetZorvikLogFilePath(const char* path) { m_zorvikLogFilePath = path ? path : ""; }
void VXMShell::setFaceIdTmpPath(const char* path) { m_faceIdTmpPath = path ? path : ""; }

void VXMShell::ReplaceEventCallback(PyObject* callback) { SetCallback(callback); }

void VXMShell::UnregCallback() {
  SetCallback(nullptr);
  UnregisterSessionCallback();
}

void VXMShell::UnregisterSessionCallback() {
  if (!m_pDovraNetwork) return;
  // The session waits for notifications already running, and those wait for
  // the interpreter lock: it must be free meanwhile.
  PyAutoUnlock unlock;
  m_pDovraNetwork->SetDovraNetworkCallback(nullptr, nullptr);
}

bool VXMShell::PreparePreview() {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->PreviewTest();
}

bool VXMShell::JoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                         const char* user_name, const char* join_text, int join_flags, int event_type,
                         int company_id, const char* user_info) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork &&
         m_pDovraNetwork->JoinEvent(server_url, join_token, account, event_id, user_name, join_text, join_flags,
                                    static_cast<Dovra_Event_Type>(event_type), company_id, user_info);
}

bool VXMShell::PreJoinEvent(const char* server_url, const char* join_token, const char* account,
                            const char* event_id, const char* user_name, const char* join_text, int join_flags,
                            int event_type, int company_id, const char* user_info) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork &&
         m_pDovraNetwork->PreJoinEvent(server_url, join_token, account, event_id, user_name, join_text,
                                       join_flags, static_cast<Dovra_Event_Type>(event_type), company_id,
                                       user_info);
}

bool VXMShell::ConfirmJoin() {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->ConfirmJoin();
}

bool VXMShell::LeaveEvent() {
  SetCallback(nullptr);
  if (!m_pDovraNetwork) return false;
  // The session object leaves by waiting for its own threads, this one
  // among them; no notice reaches Python meanwhile (the callable is gone).
  if (CallingOnThisThread()) {
    DeferTeardown(kDeferLeave, "LeaveEvent");
    return true;
  }
  UnregisterSessionCallback();
  PyAutoUnlock unlock;
  return m_pDovraNetwork->LeaveEvent();
}
