// The recording transcoder libraries as the meeting shell sees them: loaded
// from the build's Kernel/Dovra folder with lazy binding and local symbols,
// their entries found by name.
#ifndef RECMUX_TESTS_RECMUX_LIBRARIES_H_
#define RECMUX_TESTS_RECMUX_LIBRARIES_H_

#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/recording/media_component_factory.h"
#include "vxrtc/recording/speaker_record_transcoder.h"
#include "zorvik/playback/tests/minime_fixture.h"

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

// A transcoder from librecmux with a factory from librecmux_mc, wired as the
// meeting shell wires them; both given back at the end.
class LibraryTranscoder {
 public:
  LibraryTranscoder();
  ~LibraryTranscoder();
  LibraryTranscoder(const LibraryTranscoder&) = delete;
  LibraryTranscoder& operator=(const LibraryTranscoder&) = delete;
  bool ready() const { return transcoder_ != nullptr && factory_ != nullptr; }
  vxrtc::SpeakerRecordTranscoder* operator->() const { return transcoder_; }
  vxrtc::MediaComponentFactory* factory() const { return factory_; }

 private:
  vxrtc::SpeakerRecordTranscoder* transcoder_ = nullptr;
  vxrtc::MediaComponentFactory* factory_ = nullptr;
};

// The observer of one writer.
class WriterStates : public vxrtc::Mp4SinkWriterObserver {
 public:
  void OnStateChanged(vxrtc::MediaComponentState state) override;
  void OnError(Mp4SinkWriterErrorCode code) override;
  void OnEvent(int32_t, void*, void*) override {}
  std::vector<int> States() const;
  std::vector<int> Errors() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int> states_;
  std::vector<int> errors_;
};

// Pushes the source's units with microsecond times, in time order; the
// number of refused pushes.
int PushSource(vxrtc::Mp4SinkWriter* writer, const zorvik::testing::Source& source);

}  // namespace recmux_test

#endif  // RECMUX_TESTS_RECMUX_LIBRARIES_H_
