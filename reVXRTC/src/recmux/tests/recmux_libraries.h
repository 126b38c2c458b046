// The recording transcoder libraries as the meeting shell sees them: loaded
// from the build's Kernel/Dovra folder with lazy binding and local symbols,
// their entries found by name.
#ifndef RECMUX_TESTS_RECMUX_LIBRARIES_H_
#define RECMUX_TESTS_RECMUX_LIBRARIES_H_

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/recording/media_component_factory.h"

namespace recmux_test {

typedef bool (*SetLogSinkFn)(void*);
typedef bool (*CreateFn)(void**);
typedef bool (*ReleaseFn)(void*);

// Every line one library logs.
class LineSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override;
  void SetDumpScopeLog(bool) override {}
  std::vector<std::string> Lines() const;
  // Lines holding `text`.
  int Count(const std::string& text) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// librecmux_mc loaded from `directory`, its sink registered.
struct WriterLibrary {
  explicit WriterLibrary(const std::string& directory);
  bool loaded() const { return handle != nullptr; }
  vxrtc::MediaComponentFactory* CreateFactory() const;

  void* handle = nullptr;
  SetLogSinkFn set_log_sink = nullptr;
  CreateFn create_factory = nullptr;
  ReleaseFn release_factory = nullptr;
  LineSink sink;
  std::string error;
};

// librecmux loaded from the build's folder, its sink registered.
struct TranscoderLibrary {
  TranscoderLibrary();
  bool loaded() const { return handle != nullptr; }

  void* handle = nullptr;
  SetLogSinkFn set_log_sink = nullptr;
  CreateFn create_transcoder = nullptr;
  ReleaseFn release_transcoder = nullptr;
  LineSink sink;
  std::string error;
};

// The build's copies, loaded once per process and never unloaded, as the
// kernel binding stays for the life of the process.
WriterLibrary& BuildWriterLibrary();
TranscoderLibrary& BuildTranscoderLibrary();

// The observer of one writer.
class WriterStates : public vxrtc::Mp4SinkWriterObserver {
 public:
  void OnStateChanged(vxrtc::MediaComponentState state) override;
  void OnError(Mp4SinkWriterErrorCode code) override;
  void OnEvent(int32_t, void*, void*) override {}
  std::vector<int> States() const;
  std::vector<int> Errors() const;
  // True once an error arrived, within the bound.
  bool WaitForError(int seconds);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> states_;
  std::vector<int> errors_;
};

}  // namespace recmux_test

#endif  // RECMUX_TESTS_RECMUX_LIBRARIES_H_
