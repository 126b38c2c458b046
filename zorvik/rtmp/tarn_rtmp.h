// The live publisher's interface as its callers see it; slots are called by
// position across libraries. The publisher itself lives behind
// CreateTarnRtmp.
#ifndef ZORVIK_RTMP_TARN_RTMP_H_
#define ZORVIK_RTMP_TARN_RTMP_H_

#include <cstdint>

#include "zorvik/rtmp/quality.h"

namespace zorvik {

enum ETarnRtmp_Notify_ID : uint32_t {
  ETarnRtmp_Notify_Connected = 0,
  ETarnRtmp_Notify_Disconnected = 1,
  ETarnRtmp_Notify_QualityChanged = 2,
  ETarnRtmp_Notify_LackOfData = 3,
};

enum ETarnRtmp_ErrorCode : uint32_t {
  ETarnRtmp_Error_None = 0,
  ETarnRtmp_Error_ConnectFailed = 9,
  ETarnRtmp_Error_SendFailed = 10,
  ETarnRtmp_Error_LackOfAudio = 11,
};

typedef void (*TarnRtmpCallback)(void* context, ETarnRtmp_Notify_ID id, ETarnRtmp_ErrorCode code, unsigned value);

// No virtual destructor: ReleaseTarnRtmp destroys the publisher.
class ITarnRtmp {
 public:
  virtual void ReleaseTarnRtmp() = 0;
  virtual void SetCallbackFunc(void* context, TarnRtmpCallback callback) = 0;
  virtual bool StartLive(char* url) = 0;
  virtual bool StopLive(bool waitForConnectionFlag) = 0;
  virtual void ReleaseRtmp() = 0;
  virtual double GetStreamingFPS() = 0;
  virtual float GetStreamingBitrate() = 0;
  virtual void setConnectionFlag(bool connected) = 0;
  virtual bool StartSpeedTest(char* url, uint32_t kbps) = 0;
  virtual uint32_t GetTestSpeed() = 0;
  virtual void StopSpeedTest() = 0;
  virtual void SetVideoFormat(uint32_t width, uint32_t height, uint32_t fps, uint32_t kbps) = 0;
  virtual void SetAudioFormat(uint32_t sampleRate, uint32_t channels, uint32_t sampleSize, uint32_t kbps) = 0;
  // One Annex-B access unit / one ADTS frame, time in 100-ns units.
  virtual bool FeedVideo(uint8_t* frame, uint32_t size, int64_t pts) = 0;
  virtual bool FeedAudio(uint8_t* frame, uint32_t size, int64_t pts) = 0;
  virtual void SetNoAudio() = 0;
  virtual void ResyncBaseTime() = 0;
  virtual IQuality* GetQualityInterface() = 0;
  virtual int64_t GetLatestPTS(int kind) = 0;
  virtual bool SetProxy(char* host, uint32_t port, char* user, char* password) = 0;

 protected:
  ~ITarnRtmp() = default;
};

}  // namespace zorvik

#endif  // ZORVIK_RTMP_TARN_RTMP_H_
