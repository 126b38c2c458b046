// The host audio interface's types that the shell's listener and level
// functions are declared with. Listeners and the level meter's queue are the
// platform layer's own (audio_system.h); the capture-session objects only
// carry what the level reports read.
#ifndef MODULES_VXMSHELL_PLATFORM_AUDIO_TYPES_H_
#define MODULES_VXMSHELL_PLATFORM_AUDIO_TYPES_H_

#include <cstdint>
#include <vector>

typedef uint32_t AudioObjectID;
typedef uint32_t UInt32;
typedef int32_t OSStatus;

struct AudioObjectPropertyAddress {
  UInt32 mSelector;
  UInt32 mScope;
  UInt32 mElement;
};

typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID object, UInt32 count,
                                                      const AudioObjectPropertyAddress* addresses, void* client);

// A level meter's input queue: an identity the shell compares, never reads.
struct OpaqueAudioQueue;
typedef OpaqueAudioQueue* AudioQueueRef;

struct AudioQueueBuffer {
  UInt32 mAudioDataBytesCapacity;
  void* mAudioData;
  UInt32 mAudioDataByteSize;
};
typedef AudioQueueBuffer* AudioQueueBufferRef;

struct AudioTimeStamp {
  double mSampleTime;  // frames recorded before this buffer
  uint64_t mHostTime;
};

struct AudioStreamPacketDescription {
  int64_t mStartOffset;
  UInt32 mVariableFramesInPacket;
  UInt32 mDataByteSize;
};

typedef void (*AudioQueueInputCallback)(void* client, AudioQueueRef queue, AudioQueueBufferRef buffer,
                                        const AudioTimeStamp* start, UInt32 packets,
                                        const AudioStreamPacketDescription* descriptions);

// The capture session's objects.
struct OpaqueCMSampleBuffer;
typedef OpaqueCMSampleBuffer* CMSampleBufferRef;

struct AVCaptureAudioChannel {
  float averagePowerLevel;  // dB
  float peakHoldLevel;      // dB
};

struct AVCaptureConnection {
  std::vector<AVCaptureAudioChannel> audioChannels;
};

class NSObject;
struct dispatch_queue_s;
typedef dispatch_queue_s* dispatch_queue_t;

#endif  // MODULES_VXMSHELL_PLATFORM_AUDIO_TYPES_H_
