// The transcoder behind the Python class: inspects a source, transcodes it
// on a worker thread while the Python caller waits with the interpreter
// lock released, and reports progress and cancel to the Python callable.
#ifndef MODULES_PYRECODE_AVF_TRANSCODER_H_
#define MODULES_PYRECODE_AVF_TRANSCODER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "modules/PyRecode/transcoder.h"
#include "modules/common/py_callback.h"

namespace pyrecode {

class AVFTranscoder : public ITranscoder, public PyCallback {
 public:
  AVFTranscoder();
  // Stops a running transcoding and waits for its end.
  ~AVFTranscoder() override;

  long AddRef() override { return 0; }
  long Release() override { return 0; }
  bool OpenFile(const wchar_t* path) override;
  bool EncodeFile(const wchar_t* path) override;
  void SetMaxSize(int width) override;
  void Stop() override;
  const MediaInfo& GetMediaInfo() override { return m_info; }
  void SetCallback(PyObject* callable) override { PyCallback::SetCallback(callable); }

 private:
  struct Job {
    std::string source;
    std::string output;
    int64_t fileSize;
    MediaInfo info;
    int32_t maxWidth;
  };
  // The main task: set-up, pumping and the finish task. True on success.
  bool RunMainTask(const Job& job);
  void ReportProgress(double seconds, uint64_t duration);
  void LogSourceInfo() const;

  std::string m_sourcePath;  // set once a source was given: the asset
  bool m_hasAsset = false;
  std::atomic<bool> m_cancel{false};
  std::mutex m_running;  // held by the EncodeFile that runs
  int64_t m_fileSize = 0;
  MediaInfo m_info;
  int32_t m_lastProgress = 0;
  int32_t m_maxWidth = 1280;
};

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_AVF_TRANSCODER_H_
