/*
 * Loads the two recording libraries with dlopen and gives tests typed access to their entries,
 * with one LineSink per library to capture its log. The library objects are built on first use and
 * live until the process ends, while LibraryTranscoder owns one factory and one transcoder made
 * through them. LineSink and WriterStates guard their records with a mutex, as lines and errors
 * can arrive on another thread than the test's. PushSource feeds a prepared source to a writer in
 * time order.
 */
#include "recmux/tests/recmux_libraries.h"
#include "testing/support/test_paths.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdint>

namespace recmux_test {
namespace {

// On failure the dlerror text is saved at once, because a later dl call may replace it.
void* Open(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) *error = dlerror();
  return handle;
}

// A library that did not load yields null entries, so callers test the entry and not the handle.
template <typename Fn>
Fn Find(void* handle, const char* name) {
  return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

}  // namespace

void LineSink::OnLogMessage(const char* text, vx_utility::LoggingSeverity) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(text);
}

// Returns a copy, so the caller can walk the lines while new ones are being logged.
std::vector<std::string> LineSink::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int LineSink::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const std::string& line : lines_) count += line.find(text) != std::string::npos;
  return count;
}

void LineSink::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

WriterLibrary::WriterLibrary(const std::string& directory) {
  handle = Open(directory + "/librecmux_mc.so", &error);
  set_log_sink = Find<SetLogSinkFn>(handle, "SetLogSink");
  create_factory = Find<CreateFn>(handle, "CreateMediaComponentFactory");
  release_factory = Find<ReleaseFn>(handle, "ReleaseMediaComponentFactory");
  // The library keeps the address of this member, so the object must neither move nor be destroyed
  // while the library can still log.
  if (set_log_sink) set_log_sink(&sink);
}

// Gives null both when the entry is missing and when the library refuses.
vxrtc::MediaComponentFactory* WriterLibrary::CreateFactory() const {
  void* factory = nullptr;
  if (!create_factory || !create_factory(&factory)) return nullptr;
  return static_cast<vxrtc::MediaComponentFactory*>(factory);
}

TranscoderLibrary::TranscoderLibrary() {
  handle = Open(vx_testing::BinaryPath(RECMUX_LIBRARY_DIR) + "/librecmux.so", &error);
  set_log_sink = Find<SetLogSinkFn>(handle, "SetLogSink");
  create_transcoder = Find<CreateFn>(handle, "CreateSpeakerRecordTranscoder");
  release_transcoder = Find<ReleaseFn>(handle, "ReleaseSpeakerRecordTranscoder");
  if (set_log_sink) set_log_sink(&sink);
}

WriterLibrary& BuildWriterLibrary() {
  // Allocated once and never deleted, so the sink inside outlives the exit handlers, which may
  // still log.
  static WriterLibrary* library = new WriterLibrary(vx_testing::BinaryPath(RECMUX_LIBRARY_DIR));
  return *library;
}

TranscoderLibrary& BuildTranscoderLibrary() {
  static TranscoderLibrary* library = new TranscoderLibrary();
  return *library;
}

// Either pointer stays null if its library or its create call fails, and the destructor skips what
// was not made.
LibraryTranscoder::LibraryTranscoder() {
  factory_ = BuildWriterLibrary().CreateFactory();
  TranscoderLibrary& library = BuildTranscoderLibrary();
  void* made = nullptr;
  if (library.create_transcoder && library.create_transcoder(&made)) {
    transcoder_ = static_cast<vxrtc::SpeakerRecordTranscoder*>(made);
  }
}

LibraryTranscoder::~LibraryTranscoder() {
  // The transcoder goes first, since it may have been started with this factory and still hold a
  // writer made by it.
  if (transcoder_) BuildTranscoderLibrary().release_transcoder(transcoder_);
  if (factory_) BuildWriterLibrary().release_factory(factory_);
}

void WriterStates::OnStateChanged(vxrtc::MediaComponentState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.push_back(state);
}

void WriterStates::OnError(Mp4SinkWriterErrorCode code) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(code);
}

std::vector<int> WriterStates::States() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_;
}

std::vector<int> WriterStates::Errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

// Merges both streams by timestamp and returns how many samples the writer refused; a refused
// sample is not pushed again. Video runs at 24 frames a second, audio at 1024 samples a frame and
// 48000 Hz. The order begins with video 0, audio 0, audio 21333, video 41666, audio 42666 (in us).
int PushSource(vxrtc::Mp4SinkWriter* writer, const zorvik::testing::Source& source) {
  int refused = 0;
  size_t v = 0;
  size_t a = 0;
  while (v < source.video.size() || a < source.audio.size()) {
    // A stream that has run out gets the largest time, so the other one always compares as earlier
    // and drains to its end.
    const int64_t vt = v < source.video.size() ? static_cast<int64_t>(v) * 1000000 / 24 : INT64_MAX;
    const int64_t at = a < source.audio.size() ? static_cast<int64_t>(a) * 1024 * 1000000 / 48000 : INT64_MAX;
    // On equal times video goes first, as with the two samples at 0.
    if (vt <= at) {
      const std::vector<uint8_t>& unit = source.video[v++].bytes;
      refused += !writer->PushVideoSample(vt, unit.data(), static_cast<uint32_t>(unit.size()));
    } else {
      const std::vector<uint8_t>& frame = source.audio[a++];
      refused += !writer->PushAudioSample(at, frame.data(), static_cast<uint32_t>(frame.size()));
    }
  }
  return refused;
}

}  // namespace recmux_test
