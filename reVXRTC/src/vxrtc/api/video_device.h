#ifndef VXRTC_API_VIDEO_DEVICE_H_
#define VXRTC_API_VIDEO_DEVICE_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/video_codec.h"
#include "vxrtc/api/video_frame.h"
#include "vxrtc/api/video_types.h"

namespace vxrtc {

// The engine reaches cameras, screen capture, encoders, decoders and
// renderers only through these interfaces; the media device library
// implements them. Both sides call by table position, so the declaration
// order below is binding.

class VideoCapture {
 public:
  enum CaptureState : int32_t {
    CS_STOPPED = 0,
    CS_STARTING = 1,
    CS_RUNNING = 2,
    CS_FAILED = 3,
  };

  // 0..13 are passed on to the conductor unchanged; only 0 and 5 have a
  // meaning the engine knows of.
  enum CaptureDeviceCondition : int32_t {
    CAPTURE_SESSION_STARTED = 0,
    CAPTURE_SESSION_RUNTIME_ERROR = 5,
    CAPTURE_DEVICE_CONDITION_COUNT = 14,
  };

  using VideoCaptureDataCallack = VideoSinkInterface;

  class VideoCaptureStateChangeCallback {
   public:
    virtual ~VideoCaptureStateChangeCallback() = default;
    virtual void OnStateChange(CaptureState state) = 0;
  };

  class VideoCaptureDeviceConditionCallback {
   public:
    virtual ~VideoCaptureDeviceConditionCallback() = default;
    virtual void OnDeviceConditionChange(CaptureDeviceCondition condition, void* data) = 0;
  };

  virtual ~VideoCapture() = default;

  virtual bool SelectCapturer(const char* unique_name, void* window) = 0;
  virtual void RegisterCaptureStateChangeCallback(VideoCaptureStateChangeCallback* callback) = 0;
  virtual void RegisterCaptureDeviceConditionCallback(
      VideoCaptureDeviceConditionCallback* callback) = 0;
  virtual const char* GetId() = 0;
  virtual bool GetSupportedFormats(VideoFormat* formats, uint32_t* count) const = 0;
  virtual bool GetBestCaptureFormat(const VideoFormat* desired, VideoFormat* best) = 0;
  virtual CaptureState Start(const VideoFormat* capture_format,
                             const VideoFormat* desired_format) = 0;
  virtual bool ChangePrefer(const VideoFormat* preferred) = 0;
  virtual const VideoFormat* GetCaptureFormat() const = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() = 0;
  virtual CaptureState GetCaptureState() const = 0;
  virtual bool ApplyRotation() = 0;
  virtual bool IsScreencast() const = 0;
  virtual bool GetInputSize(int* width, int* height) = 0;
  virtual void AddOrUpdateSink(VideoCaptureDataCallack* sink, const VideoSinkWants* wants) = 0;
  virtual void RemoveSink(VideoCaptureDataCallack* sink) = 0;
  virtual bool GetPreferredFourccs(uint32_t* fourccs, uint32_t* count) = 0;
  virtual void SetVirtualBK(int state, const char* path) = 0;
};

class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  virtual void OnFrame(const VideoFrame* frame) = 0;
  virtual bool Flush() = 0;
  virtual void Enable(bool enable) = 0;
};

class VideoEncoder {
 public:
  class EncodedImageCallback {
   public:
    struct Result {
      enum Error : int32_t {
        OK = 0,
        ERROR_SEND_FAILED = 1,
      };
      Error error = OK;
      uint32_t frame_id = 0;
    };

    virtual ~EncodedImageCallback() = default;
    virtual Result OnEncodedImage(const EncodedImage* image, const CodecSpecificInfo* info,
                                  const RTPFragmentationHeader* fragmentation) = 0;
    virtual void OnDroppedFrame() = 0;
  };

  virtual ~VideoEncoder() = default;

  virtual int32_t InitEncode(const VideoCodec* settings, int32_t number_of_cores,
                             size_t max_payload_size) = 0;
  virtual int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t Encode(const VideoFrame* frame, const CodecSpecificInfo* info,
                         const FrameType* frame_types, int32_t frame_type_count) = 0;
  virtual int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) = 0;
  virtual int32_t ConfigEncode(const VideoCodec* settings) = 0;
  virtual ScalingSettings GetScalingSettings() const = 0;
  virtual int32_t SetPeriodicKeyFrames(bool enable) = 0;
  virtual bool SupportsNativeHandle() const = 0;
  virtual const char* ImplementationName() const = 0;
  virtual int ImplementationId() const = 0;
  virtual void SetPreferHWEnc(bool prefer) = 0;
  virtual void GetEncType(int* type) = 0;
};

class VideoDecoder {
 public:
  class DecodedImageCallback {
   public:
    virtual ~DecodedImageCallback() = default;
    virtual int32_t Decoded(VideoFrame* frame) = 0;
    virtual int32_t Decoded(VideoFrame* frame, int64_t decode_time_ms) = 0;
    virtual int32_t ReceivedDecodedReferenceFrame(uint64_t picture_id) = 0;
    virtual int32_t ReceivedDecodedFrame(uint64_t picture_id) = 0;
  };

  virtual ~VideoDecoder() = default;

  virtual int32_t InitDecode(const VideoCodec* settings, int32_t number_of_cores) = 0;
  virtual int32_t Decode(const EncodedImage* image, bool missing_frames,
                         const RTPFragmentationHeader* fragmentation,
                         const CodecSpecificInfo* info, int64_t render_time_ms) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual bool PrefersLateDecoding() const = 0;
  virtual const char* ImplementationName() const = 0;
  virtual bool Flush() = 0;
};

// Every object made by a Create operation goes back to the matching Release
// operation of the same factory.
class VideoFactory {
 public:
  enum VideoCapturerType : int32_t {
    kCamera = 0,
    kDesktop = 1,
    kRemoteVideoSource = 2,
  };
  enum VideoRendererType : int32_t {
    kLocalRenderer = 0,
    kRemoteRenderer = 1,
  };
  enum VideoEncoderType : int32_t {
    kEncoderDefault = 0,
    kEncoderCamera = 1,
    kEncoderDesktop = 2,
    kEncoderRemoteVideoSource = 3,
  };
  enum VideoDecoderType : int32_t {
    kDecoderDefault = 0,
  };

  virtual ~VideoFactory() = default;

  virtual bool CreateVideoRenderer(VideoRenderer** out, const char* name,
                                   VideoRendererType type) = 0;
  virtual bool ReleaseVideoRenderer(VideoRenderer* renderer) = 0;
  virtual bool GetVideoCapturerCount(VideoCapturerType type, uint32_t* count) = 0;
  virtual bool GetVideoCapturerInfo(VideoCapturerType type, uint32_t index, char* friendly_name,
                                    char* unique_name, uint32_t* friendly_name_length,
                                    uint32_t* unique_name_length) = 0;
  virtual bool CreateVideoCapture(VideoCapture** out, const char* stream_id,
                                  VideoCapturerType type, const char* unique_name, void* window,
                                  uint32_t width, uint32_t height) = 0;
  virtual bool ReleaseVideoCapture(VideoCapture* capture) = 0;
  virtual bool CreateVideoEncoder(VideoEncoder** out, const char* name,
                                  VideoEncoderType type) = 0;
  virtual bool ReleaseVideoEncoder(VideoEncoder* encoder) = 0;
  virtual bool CreateVideoDecoder(VideoDecoder** out, const char* name,
                                  VideoDecoderType type) = 0;
  virtual bool ReleaseVideoDecoder(VideoDecoder* decoder) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_API_VIDEO_DEVICE_H_
