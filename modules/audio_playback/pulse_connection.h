// A connection to the sound server on a threaded main loop of its own, and
// the sink queries the players need. Every wait is bounded, so a missing or
// stuck server gives an error instead of a hang.
#ifndef MODULES_AUDIO_PLAYBACK_PULSE_CONNECTION_H_
#define MODULES_AUDIO_PLAYBACK_PULSE_CONNECTION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace audio_playback {

struct SinkInfo {
  uint32_t index;
  std::string name;
};

class PulseConnection {
 public:
  static std::unique_ptr<PulseConnection> Connect(const char* client_name, std::string* error);
  // Disconnects and stops the loop thread; callbacks of streams made on this
  // connection have returned when it does.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  bool ListSinks(std::vector<SinkInfo>* sinks);
  bool DefaultSinkName(std::string* name);

  // With the loop locked: a corked 16-bit playback stream on |sink| (empty:
  // the default sink), connected and ready, or null with |error|.
  // |on_writable| runs on the loop thread with the bytes the server asks for.
  // Underruns stop the stream until a frame is there again, so a late refill
  // pauses the sound instead of skipping samples.
  pa_stream* ConnectPlayback(const char* name, int rate, int channels, const std::string& sink,
                             float volume, unsigned extra_flags,
                             void (*on_writable)(pa_stream*, size_t, void*), void* user,
                             std::string* error);
  // With the loop locked: no callback comes after it returns.
  static void DisposeStream(pa_stream* stream);

  // Waits, with the loop locked, for |operation| to finish (and unrefs it).
  bool WaitOperation(pa_operation* operation);
  // Waits, with the loop locked, until |done| holds; false when the
  // connection fails or the wait runs out. Callbacks signal the loop.
  bool WaitUntil(const std::function<bool()>& done);

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool timed_out_ = false;
};

// Holds the main loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop);
  ~LoopLock();
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_PULSE_CONNECTION_H_
