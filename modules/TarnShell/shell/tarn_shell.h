// The live-stream shell: loads the kernel, builds and wires the live chain
// (encoding hub, screen and texture sources, two RTMP publishers), turns the
// kernel's notifications into calls of the application's callable, takes
// rendered frames as a render-texture sink, keeps the WebSocket side channel
// and offers the audio controls and statistics of a running chain.
#ifndef MODULES_TARNSHELL_SHELL_TARN_SHELL_H_
#define MODULES_TARNSHELL_SHELL_TARN_SHELL_H_

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "modules/TarnShell/threads/tarn_threads.h"
#include "modules/common/py_callback.h"
#include "modules/scenegl/api/render_texture_output.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/deca.h"
#include "zorvik/capture/kplayer.h"
#include "zorvik/net/websocket_wrapper_api.h"
#include "zorvik/rtmp/tarn_rtmp.h"

extern "C" __attribute__((visibility("default"))) char* ZORVIK_PATH;

namespace tarnshell {
class SharedGlContext;
}

class TarnShell : public PyCallback, public IRenderTextureOutput {
 public:
  TarnShell();
  // Runs only when the last reference goes (see Release).
  ~TarnShell() override;
  TarnShell(const TarnShell&) = delete;
  TarnShell& operator=(const TarnShell&) = delete;

  // Python's delete: releases every resource now; the object itself stays
  // until a render texture holding it as its sink lets go too. Asked inside
  // one of the shell's notifications, the release runs on a thread of its
  // own once that notification has returned.
  void Release();

  // IRenderTextureOutput: counted references; output takes a frame.
  int retain() override;
  int release() override;
  bool output(void* context, void* texture) override;
  IRenderTextureOutput* getRenderTextureOutput() { return this; }

  // Chain.
  void PreInitialize(void* device);
  void SetCallback(PyObject* callable);
  bool InitZorvik();
  bool ReleaseZorvik();
  bool InitAven(bool dual);
  bool InitDeca(unsigned width, unsigned height, unsigned fps, bool dual);
  bool InitKPlayer(bool dual);
  bool InitTarnRtmp();
  void __StartTarnRtmp(char* url, char* urlLow);
  void StartTarnRtmp(char* url, char* urlLow);
  void StartPanelistLive(char* url, char* urlLow, void* context);
  void StopPanelistLive();
  void StopTarnRtmp();
  void StopAndReleaseRtmp();
  void ReleaseTarnRtmpL();
  bool ReleaseTarnRtmp();
  bool StartAven();
  bool StopAven();
  bool ReleaseAven();
  bool StopDeca(int alsoStopHub);
  bool ReleaseDeca();
  void SetDetectFocus(bool, int) {}
  bool StopKPlayer();
  bool ReleaseKPlayer();
  void SwitchPanelistCaptureMode(int mode);
  bool SetDualEncodeMode(bool dual);
  void ReleaseResource();
  bool SetLogMode(wchar_t* path, bool writeMemory, bool writeDebugger);
  void SetDebugDestination(bool toFile);
  void UIdprintf(wchar_t* text);
  void UIdprintf2(wchar_t* text);
  void UIdprintf2(char* text);

  // Kernel notifications; the context is the shell.
  static int DecaCallback(void* context, EDeca_Notify_ID id, unsigned arg1, unsigned arg2, void* arg3);
  static void TarnRtmpCallback(void* context, zorvik::ETarnRtmp_Notify_ID id, zorvik::ETarnRtmp_ErrorCode code,
                               unsigned arg1);
  static void TarnRtmpLCallback(void* context, zorvik::ETarnRtmp_Notify_ID id, zorvik::ETarnRtmp_ErrorCode code,
                                unsigned arg1);
  static int AvenCallback(void* context, zorvik::EAven_Notify_ID id, unsigned arg1, unsigned arg2, void* data);

  // Rendered-texture push.
  void EnableTextureThread(bool enable);
  void AbortTexturePushThread(bool abort);
  void CreateTexturePushThread();
  void ReleaseTexturePushThread();
  void ReleaseTextures();
  void TexturePushThreadFunc();

  // Side channel.
  bool InitWSWrapper();
  bool ConnectWS(char* url);
  bool SendDataWS(PyObject* payload);
  int GetWSState() const { return m_nWebSocketState; }
  int CloseConnectWS_UI();
  int CloseConnectWS();
  bool ReleaseWSWrapper();
  static void WebSocketWrapperCallback(void* context, EWebSocketWrapper_NotifyID id, unsigned value1,
                                       unsigned value2, void* data);

  // Audio controls and statistics.
  void MuteAudio(bool mute);
  bool SwitchMicDeviceOnLive(wchar_t* id);
  bool SwitchSpkOnLive(wchar_t* id);
  bool SetMicrophoneAndSpeaker(wchar_t* mic, wchar_t* speaker);
  bool SetAudioDeviceMute(wchar_t* device, bool mute);
  float GetCaptureRate();
  bool SetCaptureRate(unsigned fps);
  double GetStreamingFPS();
  double GetStreamingBitrate(int index);
  PyObject* GetAbnormalCount(bool flag);
  void SetProxyInfo(char* host, unsigned port, char* user, char* password);
  void DeviceLost() {}
  void DeviceRestore(void*) {}
  void SetDeviceLost(int) {}
  void SetForceAvenSW(bool force) { m_bForceAvenSW = force; }

  // The command threads, for the code that queues kernel notifications.
  tarnshell::CAsyncThread* UIThread() { return m_pUIThread; }
  tarnshell::CAsyncThread* CBThread() { return m_pCBThread; }
  // On the CB thread: the stop or release asked for inside a notification.
  void RunDeferredRequests();

  // Marks the calling thread as delivering a notification of |shell| for
  // its life, and holds a reference. A stop or release asked for there
  // cannot wait for the chain (it may wait for this very thread): it goes to
  // the CB thread instead.
  class NoticeScope {
   public:
    explicit NoticeScope(TarnShell* shell);
    ~NoticeScope();
    NoticeScope(const NoticeScope&) = delete;
    NoticeScope& operator=(const NoticeScope&) = delete;

   private:
    TarnShell* m_shell;
    const NoticeScope* m_outer;
    friend class TarnShell;
  };

  // The shell's log lines: console and, once loaded, the kernel's log.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogW(const wchar_t* format, ...);
  void LogVerbatim(const char* text);
  void LogVerbatimW(const wchar_t* text);

 private:
  // The kernel entry |name|, looked up at every use; null without one.
  void* Entry(const char* name);
  void WriteLine(const char* line);
  void WriteLineW(const wchar_t* line);
  // The destructor's clean-up, run once (Release or the last reference).
  void Teardown();
  // Release's body on the thread Release started inside a notification.
  static void* ReleaseThread(void* shell);
  // Under m_csPush: starts a texture source that went live before the shared
  // context existed.
  void StartPendingTextureSource(void* context);
  // Stops the texture source and detaches it from the hub, under m_cs.
  void StopTextureSource();
  // Whether the calling thread is delivering one of this shell's notifications.
  bool InNotice() const;
  // Takes m_cs for the application's entry |entry| on a running chain.
  // Inside a notification, whose thread a stop holding m_cs may be waiting
  // for, it gives up (false, logged) once a stop is under way instead of
  // waiting.
  bool LockChainForEntry(std::unique_lock<std::recursive_mutex>& lock, const char* entry);
  // Queues |request| (one of the kDefer values), asked for by |entry|, for
  // the CB thread.
  void Defer(int request, const char* entry);
  // The road of the application's entry |entry|: inside a notification it
  // is queued as |request| for the CB thread; otherwise, with the
  // interpreter let go and under m_csLive, what is still pending runs first
  // and then |locked|.
  void RunOrDefer(int request, const char* entry, void (TarnShell::*locked)());
  // Under m_csLive: a stop or release still pending from a notification.
  void RunDeferredLocked();
  // The bodies of StopPanelistLive, ReleaseResource, StopAndReleaseRtmp and
  // ReleaseTarnRtmpL, under m_csLive.
  void StopChainLocked();
  void ReleaseResourceLocked();
  void StopAndReleaseRtmpLocked();
  void ReleaseTarnRtmpLLocked();
  void DeleteTexturesLocked();

  unsigned char m_wsData[2048];
  tarnshell::CAsyncThread* m_pUIThread = nullptr;
  tarnshell::CAsyncThread* m_pCBThread = nullptr;
  std::recursive_mutex m_cs;
  // Serialises the roads of going live, stopping and releasing, so that one
  // deferred from a notification runs before the next the application asks for.
  std::mutex m_csLive;
  static constexpr int kDeferStop = 1;
  static constexpr int kDeferRelease = 2;
  static constexpr int kDeferRtmpRelease = 4;
  static constexpr int kDeferLowRelease = 8;
  std::atomic<int> m_nDeferred{0};
  // Roads under way that hold m_cs while they wait for the chain's threads.
  std::atomic<int> m_nStopping{0};
  class StoppingScope {
   public:
    explicit StoppingScope(TarnShell* shell) : m_count(shell->m_nStopping) { ++m_count; }
    ~StoppingScope() { --m_count; }
    StoppingScope(const StoppingScope&) = delete;
    StoppingScope& operator=(const StoppingScope&) = delete;

   private:
    std::atomic<int>& m_count;
  };
  std::mutex m_csWS;
  std::mutex m_csPush;
  std::mutex m_csThread;
  std::mutex m_csTexture;
  zorvik::IAven* m_pAven = nullptr;
  IDeca* m_pDeca = nullptr;
  IKPlayer* m_pKPlayer = nullptr;
  zorvik::ITarnRtmp* m_pTarnRtmp = nullptr;
  zorvik::ITarnRtmp* m_pTarnRtmpL = nullptr;
  IWebSocketWrapper* m_pWebsocket = nullptr;
  std::atomic<void*> m_hZorvik{nullptr};
  // Held shared while a log line is in the kernel's log entry, which a
  // release on another thread must not close under it.
  std::shared_mutex m_csKernel;
  void* m_hWnd = nullptr;

  unsigned m_texRendered = 0;
  unsigned m_texPushed = 0;
  tarnshell::SharedGlContext* m_glCtxObjShared = nullptr;
  pthread_t m_hPushThread{};
  bool m_bPushThread = false;
  tarnshell::_TarnThreadEvent m_evFrame;
  tarnshell::_TarnThreadEvent m_evEnable;
  std::atomic<bool> m_bPushEnabled{false};
  std::atomic<bool> m_bPushAbort{false};
  // Live in texture mode while the texture source still waits for the
  // shared context (guarded by m_csPush).
  bool m_bTextureStartPending = false;

  // Also set inside a notification, read by a go-live on another thread.
  std::atomic<bool> m_bMute{false};
  int m_nCaptureMode = 0;
  bool m_bForceAvenSW = false;
  std::atomic<int> m_nWebSocketState{0};
  std::atomic<bool> m_bStopWS{false};

  std::atomic<int> m_nRef{1};
  std::atomic<bool> m_bTornDown{false};
  bool m_bReleased = false;  // guarded by m_csTexture
};

#endif  // MODULES_TARNSHELL_SHELL_TARN_SHELL_H_
