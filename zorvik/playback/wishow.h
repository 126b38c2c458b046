// The kernel's decoder and renderer interface: every part of the kernel
// that plays or decodes H.264, AAC or PCM hands its data to an IWiShow.
// All times are 100 ns units unless a line says seconds. The creator gives
// the object up with CloseWiShow.
#ifndef ZORVIK_PLAYBACK_WISHOW_H_
#define ZORVIK_PLAYBACK_WISHOW_H_

#include <cstddef>
#include <cstdint>

#include "zorvik/foundation/export.h"
#include "zorvik/playback/player_notify.h"

namespace zorvik {

// {format: 15 AAC in ADTS frames, 1 PCM; sample rate; bits per sample;
// channels}.
struct SAudioDescriptor {
  uint32_t format;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t channels;
};
static_assert(sizeof(SAudioDescriptor) == 16, "four uint32");

constexpr uint32_t kAudioFormatAdtsAac = 15;
constexpr uint32_t kAudioFormatPcm = 1;
constexpr SAudioDescriptor kDefaultAudioDescriptor = {kAudioFormatAdtsAac, 48000, 16, 2};

// Video format numbers (MPEG-2 transport stream types).
constexpr unsigned kVideoFormatNone = 0;
constexpr unsigned kVideoFormatDecoderMode = 0x1A;
constexpr unsigned kVideoFormatH264 = 0x1B;

// (context, 0, null, 0, picture, time): picture is a
// vxrtc::PlatformPixelBuffer*, released after the call (retain to keep it);
// time in 100 ns in decoder mode, in whole seconds otherwise.
typedef void (*WiShowFrameCallback)(void* context, unsigned int, void*, unsigned int, unsigned char* picture,
                                    long long time);

enum WiShowOptions : int {
  // value: a PlayerEventCallback.
  kWiShowOptionEventCallback = 4,
  // value: a record of the recording-set player; accepted, no effect.
  kWiShowOptionMienly = 5,
  // value: points to a const char* holding the output sink's name ("*":
  // the default); opens the PCM output on it.
  kWiShowOptionOutputDevice = 8,
  // value: points to a bool; true: the stream is live (the network
  // player's live kinds), played at its live edge rather than from all
  // that was queued before it started or while it was held.
  kWiShowOptionLiveStream = 9,
};

class IWiShow {
 public:
  virtual bool StartStreaming() = 0;
  virtual int FlushData(long long unused) = 0;
  virtual void Run() = 0;
  virtual void Pause() = 0;
  virtual bool StopStreaming() = 0;
  virtual void CloseWiShow() = 0;
  virtual long long GetDemuxPosition() = 0;
  virtual long long GetPlayingPosition() = 0;
  // One Annex-B access unit; null marks the end of the video.
  virtual bool FeedVideoData(unsigned char* data, unsigned int size, long long pts) = 0;
  virtual bool FeedVideoDataEx(unsigned char*, int, int, unsigned int, long long) = 0;
  // One ADTS AAC frame; null marks the end of the audio.
  virtual bool FeedAudioData(unsigned char* data, unsigned int size, long long pts) = 0;
  // 16-bit stereo PCM at 48000 Hz, after option 8.
  virtual bool FeedAudioData(unsigned int stream, unsigned char* data, unsigned int size, long long pts) = 0;
  virtual long AddAudioStream(unsigned int) = 0;
  virtual bool GetDShowEvent(long*) = 0;
  virtual void UpdateDisplayRectangle() = 0;
  virtual bool SeekToPosition(long long position) = 0;
  virtual long Snapshot(wchar_t* path) = 0;
  virtual void Mute() = 0;
  virtual void Unmute() = 0;
  virtual bool IsMute() = 0;
  virtual void RepaintVideo() = 0;
  virtual long ResetVideoRenderer(void*, void*, void*) = 0;
  virtual bool SetWiShowOption(WiShowOptions option, void* value) = 0;

 protected:
  // Given up with CloseWiShow, never deleted through this face.
  ~IWiShow() = default;
};

}  // namespace zorvik

// The window, the second argument, the two trailing pointers and flags are
// not used. video != 0: H.264 with AAC, the descriptor ignored; 0: audio
// only. Null when the object cannot be made.
ZORVIK_EXPORT zorvik::IWiShow* CreateWiShow(void* window, unsigned int audio, unsigned int video,
                                            zorvik::SAudioDescriptor* descriptor, zorvik::WiShowFrameCallback callback,
                                            void* context, void*, void*, bool, bool);
// The same, the audio thread at the highest realtime priority when
// raisedPriority is true.
ZORVIK_EXPORT zorvik::IWiShow* CreateWiShow2(void* window, unsigned int audio, unsigned int video,
                                             zorvik::SAudioDescriptor* descriptor,
                                             zorvik::WiShowFrameCallback callback, void* context, void*, void*, bool,
                                             bool, bool raisedPriority);

#endif  // ZORVIK_PLAYBACK_WISHOW_H_
