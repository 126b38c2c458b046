// The player's audio output queue: buffers of one packet each (an AAC frame
// or a PCM chunk) are played on a sound-server stream and come back to the
// owner once the stream's played position has passed them, so the owner's
// buffer count bounds how far output runs ahead of what is heard. Nothing
// calls the owner back: it collects played buffers with Reap.
#ifndef ZORVIK_PLAYBACK_AUDIO_OUTPUT_QUEUE_H_
#define ZORVIK_PLAYBACK_AUDIO_OUTPUT_QUEUE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/platform/pulse_playback.h"
#include "zorvik/playback/platform/aac_decoder.h"

namespace zorvik {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}
constexpr uint32_t kAudioFormatLinearPCM = FourCC('l', 'p', 'c', 'm');
constexpr uint32_t kAudioFormatMPEG4AAC = FourCC('a', 'a', 'c', ' ');

struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  // The AAC object type for AAC; sample flags for PCM.
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
};

// 16-bit stereo PCM at 48 kHz, interleaved, with the sample flags the
// device-check path gives (12: signed integer, packed).
inline AudioStreamBasicDescription StereoPcm48k() {
  AudioStreamBasicDescription format;
  format.mSampleRate = 48000.0;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = 12;
  format.mBytesPerPacket = 4;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = 16;
  return format;
}

struct AudioOutputBuffer {
  static constexpr uint32_t kCapacity = 65536;
  std::vector<uint8_t> data = std::vector<uint8_t>(kCapacity);
  uint32_t size = 0;
};

class AudioOutputQueue {
 public:
  // An AAC stream or 16-bit PCM, played on the sink named |device| (null
  // or "*": the default). Null with error filled when the server, the sink
  // or the decoder is missing.
  static std::shared_ptr<AudioOutputQueue> Create(const AudioStreamBasicDescription& format, const char* device,
                                                  bool muted, std::string* error);

  // Plays the buffer's packet; *startSeconds is the stream time at which it
  // starts. The buffer comes back through Reap, Reset or Stop. False when
  // the packet could not be played (the buffer still comes back). With
  // |joined|, a decoded packet is played shorter by a join that keeps its
  // sound whole, to catch up; *joined is the frames it took out.
  bool Enqueue(AudioOutputBuffer* buffer, double* startSeconds, size_t* joined = nullptr);
  // Appends the buffers whose packets have played.
  void Reap(std::vector<AudioOutputBuffer*>* done);
  // Seconds played on the stream's clock.
  double CurrentTime();
  void Start();
  void Pause();
  // Drops what has not played; every queued buffer comes back.
  void Reset(std::vector<AudioOutputBuffer*>* returned);
  // Immediate: drops what has not played, every buffer comes back.
  // Otherwise plays out what is queued and then stops running.
  void Stop(bool immediate, std::vector<AudioOutputBuffer*>* returned);
  bool IsRunning();
  void SetVolume(float volume);

 private:
  AudioOutputQueue(std::unique_ptr<PulsePlayback> output, std::unique_ptr<AacDecoder> decoder);
  void TakeAll(std::vector<AudioOutputBuffer*>* returned);

  std::unique_ptr<PulsePlayback> m_output;
  std::unique_ptr<AacDecoder> m_decoder;
  std::vector<float> m_decoded;
  std::mutex m_mutex;
  // Whether the stream had data since it was opened, reset or stopped;
  // only Enqueue's thread writes it true. A stream's clock runs on while
  // it has nothing to play, and the server's clock, which counts only what
  // played, then stays behind it: the packets written next would come back
  // only once the stream ran dry, again and again until the server's clock
  // caught up. So the first packet goes to a stream of its own.
  std::atomic<bool> m_bHasData{false};
  // Buffers written to the stream, with the stream time (µs) at which
  // they have played.
  std::deque<std::pair<AudioOutputBuffer*, int64_t>> m_inFlight;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_AUDIO_OUTPUT_QUEUE_H_
