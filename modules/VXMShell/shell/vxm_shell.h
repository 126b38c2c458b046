// The object through which the Python application drives a meeting: loads
// the logger, meeting network and device libraries, creates and wires their
// objects, passes joins and leaves on, and turns rendered frames into
// per-stream image buffers.
#ifndef MODULES_VXMSHELL_SHELL_VXM_SHELL_H_
#define MODULES_VXMSHELL_SHELL_VXM_SHELL_H_

#include <map>
#include <mutex>
#include <string>

#include "dovra/session/api/dovra_network.h"
#include "modules/VXMShell/api/logger_object.h"
#include "modules/VXMShell/image/yuv_frame.h"
#include "modules/VXMShell/shell/shared_library.h"
#include "modules/common/py_callback.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace vxrtc {
class VideoFrame;
}

// Paths of the libraries relative to the module's directory, and of the
// version file relative to the current directory.
extern const char NAME_LIBLOGGER[];
extern const char NAME_LIBDOVRA[];
extern const char NAME_LIBVXRTC_CLIENT[];
extern const char NAME_SO_VERSION[];

class VXMShell : public PyCallback, public RTCEventSink {
 public:
  // What the shell keeps of a stream's last announced frame.
  struct FrameInfo {
    YUVFrame* frame = nullptr;
    int width = 0;
    int height = 0;
    int rotation = 0;
    int device_type = 0;
    unsigned int user_id = 0;
    bool update_requested = false;
  };
  using FrameMap = std::map<std::string, FrameInfo>;

  VXMShell();
  ~VXMShell() override;
  VXMShell(const VXMShell&) = delete;
  VXMShell& operator=(const VXMShell&) = delete;

  // Called with the interpreter lock held.
  void DoInit(int video_mode, PyObject* callback, const char* pipe_name, bool beta_server = false,
              bool second_flag = false, void* reserved = nullptr);
  void Uninit();
  void SetLogFilePath(const char* path);
  void SetZorvikLogFilePath(const char* path);
  void setFaceIdTmpPath(const char* path);
  void ReplaceEventCallback(PyObject* callback);
  void UnregCallback();
  bool PreparePreview();
  bool JoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                 const char* user_name, const char* join_text, int join_flags, int event_type, int company_id,
                 const char* user_info);
  bool PreJoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                    const char* user_name, const char* join_text, int join_flags, int event_type, int company_id,
                    const char* user_info);
  bool ConfirmJoin();
  bool LeaveEvent();

  // Session events, on the session object's threads.
  static void onDovraCallback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                              unsigned int number2, void* payload);
  void onCallback(Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1, unsigned int number2,
                  void* payload);
  // One line into the logger, prefixed with the process id; dropped without
  // a logger.
  void dumpLog2Logger(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Frames from the device layer's render threads.
  bool OnNotify(RTCEvent event, void* data) override;
  bool OnFrame(const char* stream_name, vxrtc::VideoFrame* frame);
  YUVFrame* GetYUVFrame(const char* stream_name);
  YUVFrame* GetYUVFrame4Mirror(const char* stream_name);
  // The next frame of every stream announces itself again.
  void RequestFrameInfoUpdate();

  IDovraNetwork* session() const { return m_pDovraNetwork; }

 private:
  bool InitLogger();
  bool InitDovra();
  bool InitRTCMedia(int video_mode);
  // Hands the device library the logger (or null); false when it has no
  // entry for it.
  bool SetDeviceLogSink(void* sink, const char* step);
  bool ReleaseRTCMedia();
  bool ReleaseDovra();
  bool ReleaseLogger();
  void ReleaseFrames(std::recursive_mutex& lock, FrameMap& frames);
  void CloseLibrary(SharedLibrary& library, const char* what);

  std::recursive_mutex m_csListener;
  IDovraNetwork* m_pDovraNetwork = nullptr;
  ILoggerObject* m_pLogger = nullptr;
  std::string m_logFilePath;
  std::string m_zorvikLogFilePath;
  SharedLibrary m_hlibdovra;
  SharedLibrary m_hlibvxrtc_client;
  SharedLibrary m_hliblogger;
  void* m_spVideoFactory = nullptr;
  void* m_spAudioFactory = nullptr;
  std::recursive_mutex m_csMirror;
  FrameMap m_pMapYUVFrame4Mirror;
  std::string m_faceIdTmpPath;
  std::recursive_mutex m_csFrame;
  FrameMap m_pMapYUVFrame;
};

// Reads the first line of the version file (at most 25 characters, the line
// end included when it fits); leaves |version| untouched when it cannot.
void parseSoVersion(const char* path, std::string& version);

#endif  // MODULES_VXMSHELL_SHELL_VXM_SHELL_H_
