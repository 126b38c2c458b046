// The live transcoder's faces: IShadowMe takes a live H.264 stream with
// AAC audio and writes an MP4 file at another size and bit rate;
// IMinime is the file-shrinking face, which only reports readiness.
#ifndef ZORVIK_PLAYBACK_MINIME_H_
#define ZORVIK_PLAYBACK_MINIME_H_

#include "zorvik/foundation/export.h"

namespace zorvik {

enum EMinime_Notify_ID {
  MINIME_NOTIFY_NONE = 0,
};

// 1: the generator found the disk full (value 112); 0: any other generator
// event with its value.
enum EShadowMe_Notify_ID {
  SHADOWME_NOTIFY_GENERATOR_EVENT = 0,
  SHADOWME_NOTIFY_DISK_FULL = 1,
};

enum EMinimeMode {
  MINIME_MODE_SHRINK = 0,
  MINIME_MODE_SHADOWME = 1,
  MINIME_MODE_SHADOWME_SECOND_MANAGER = 2,
};

typedef void (*MinimeCallback)(void* context, EMinime_Notify_ID id, unsigned value, unsigned, void*);
typedef void (*ShadowMeCallback)(void* context, EShadowMe_Notify_ID id, unsigned value, unsigned, void*);

class IMinime {
 public:
  virtual void SetCallback(MinimeCallback callback, void* context) = 0;
  virtual bool ShrinkVideo(wchar_t* inFiles, wchar_t* outFiles) = 0;
  virtual bool Halt() = 0;
  virtual bool IsReady() = 0;
  virtual unsigned GetProgress() = 0;
  // Destroys the object.
  virtual void CLoseMinime() = 0;

 protected:
  ~IMinime() = default;
};

class IShadowMe {
 public:
  virtual void SetShadowMeCallback(ShadowMeCallback callback, void* context) = 0;
  // Applies from the first picture after the last fed unit; angle in
  // degrees, a multiple of 90.
  virtual bool SetVideoZoomRect(unsigned x, unsigned y, unsigned width, unsigned height, unsigned angle) = 0;
  // One Annex-B access unit; pts in 100 ns.
  virtual bool FeedH264(unsigned char* data, unsigned size, long long pts) = 0;
  // One ADTS frame; pts in 100 ns.
  virtual bool FeedAAC(unsigned char* data, unsigned size, long long pts) = 0;
  // Finishes the file and destroys the object.
  virtual void CloseShadowMe() = 0;
  virtual int GetDx9CapsType() = 0;

 protected:
  ~IShadowMe() = default;
};

}  // namespace zorvik

ZORVIK_EXPORT zorvik::IShadowMe* CreateShadowMe(unsigned outWidth, unsigned outHeight, unsigned kbps, bool hasVideo,
                                                bool hasAudio, void* manager, wchar_t* outFilename);
ZORVIK_EXPORT zorvik::IShadowMe* CreateShadowMe2(unsigned outWidth, unsigned outHeight, unsigned kbps,
                                                 unsigned channels, bool hasVideo, bool hasAudio, void* manager1,
                                                 void* manager2, wchar_t* outFilename, bool preferHardware);
// Exported under its type-encoded name only.
__attribute__((visibility("default"))) zorvik::IMinime* CreateMinime(unsigned inWidth, unsigned inHeight,
                                                                     unsigned outWidth, unsigned outHeight,
                                                                     unsigned kbps, void* manager,
                                                                     bool preferHardware);

#endif  // ZORVIK_PLAYBACK_MINIME_H_
