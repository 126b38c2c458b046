// Turns a meeting's speaker recording into an MP4 file through the two
// recording transcoder libraries, reporting progress, end and errors to a
// Python callable from the transcoder's thread.
#ifndef MODULES_VXMSHELL_RECORDING_TRANSCODE_MANAGER_H_
#define MODULES_VXMSHELL_RECORDING_TRANSCODE_MANAGER_H_

#include <cstdint>
#include <string>

#include "modules/VXMShell/recording/logger_base.h"
#include "modules/VXMShell/shell/shared_library.h"
#include "modules/common/py_callback.h"
#include "vxrtc/recording/speaker_record_transcoder.h"

namespace vxrtc {
class MediaComponentFactory;
}

// Paths of the transcoder libraries and the kernel, relative to the
// module's directory.
extern const char NAME_LIBRECMUX_MC[];
extern const char NAME_LIBRECMUX[];
extern const char ZORVIK_PATH[];

class TranscodeManager : public PyCallback, public vxrtc::SpeakerRecordTranscoderObserver, public LoggerBase {
 public:
  // What GetEstimateOutputSize answers when there is no estimate.
  static constexpr int64_t kUnknownSize = 4000000000LL;

  TranscodeManager() = default;
  // Drops the callable only: ReleaseTranscodeManager releases the rest.
  ~TranscodeManager() override;

  // Interpreter lock held. |device_manager| is handed on as the encoder's
  // device (no manager of this system is one).
  bool InitTranscodeManager(void* device_manager = nullptr, bool prefer_hw = true);
  void ReleaseTranscodeManager();
  bool SetKernelCallback(PyObject* callable);
  void SetZorvikLogFilePath(const char* path);
  bool StartTranscoding(const char* folder, const char* output_path);
  bool PauseTranscoding();
  bool ResumeTranscoding();
  bool StopTranscoding();
  long long GetEstimateOutputSize(const char* folder);
  int GetDx9Caps();

  // The transcoder's reports, on its thread (or from Python).
  void OnProgressUpdate(uint32_t percent, uint32_t position) override;
  void OnFinish() override;
  void OnError(vxrtc::SpeakerRecordTranscoderErrorCode code) override;

 private:
  bool OpenLibrary(SharedLibrary& library, const char* path, const char* failure);
  void SetSink(SharedLibrary& library, const char* success, const char* failure, const char* missing);
  // Releases the transcoder and the factory through their libraries.
  void ReleaseObjects();

  SharedLibrary m_hRecmuxMc;
  SharedLibrary m_hRecmux;
  SharedLibrary m_hZorvik;
  vxrtc::MediaComponentFactory* m_pFactory = nullptr;
  vxrtc::SpeakerRecordTranscoder* m_pTranscoder = nullptr;
  std::string m_zorvikLogPath;
};

#endif  // MODULES_VXMSHELL_RECORDING_TRANSCODE_MANAGER_H_
