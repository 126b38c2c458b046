#ifndef AURIVOX_AUDIOUTILITY_ECHO_DUMP_H_
#define AURIVOX_AUDIOUTILITY_ECHO_DUMP_H_

#include <cstdint>
#include <memory>

#include "aurivox/AudioUtility/ring_buffer.h"
#include "aurivox/api/IEchoDumpBuffer.h"

namespace aurivox {

// The last two minutes of an instance's render, capture and processed
// capture, and its last 121 delay values, kept while a dump provider is set
// and copied into the provider's buffers on request. Owned by the instance
// and used only under the instance's lock.
class EchoDump {
 public:
  // 120 s of 48 kHz 16-bit stereo.
  static constexpr int kStreamBytes = 23040000;
  static constexpr int kDelayValues = 121;
  static constexpr int kDelayBytes = kDelayValues * 2;

  // name: the instance name for the log lines; kept by pointer.
  explicit EchoDump(const char* name) : name_(name) {}

  // Null stops the dump and drops the rings; a first provider starts it with
  // empty rings; a further one replaces the provider and keeps the content.
  void set_echo_dump(IEchoDumpBuffer* provider);
  // Copies the rings into the provider's buffers; each stream whose buffer
  // comes back null is skipped.
  void get_echo_dump();

  // A call's capture and render blocks (length bytes each; no render block,
  // no put). Counts the call for the delay record.
  void RecordInput(const uint8_t* capture, const uint8_t* render, int length);
  void RecordOutput(const uint8_t* out, int bytes);
  // One delay step's value (ms); restarts the count of calls since.
  void RecordDelay(int delay_ms);

  bool active() const { return provider_ && render_ && capture_ && result_ && delay_; }
  int16_t frames_since_delay_record() const { return frames_since_delay_record_; }

 private:
  void Drop();

  const char* name_;
  IEchoDumpBuffer* provider_ = nullptr;
  std::unique_ptr<RingBuffer> render_;
  std::unique_ptr<RingBuffer> capture_;
  std::unique_ptr<RingBuffer> result_;
  std::unique_ptr<RingBuffer> delay_;
  int16_t frames_since_delay_record_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_ECHO_DUMP_H_
