#ifndef VXRTC_RECORDING_SPEAKER_RECORD_TRANSCODER_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_TRANSCODER_H_

#include <cstdint>

// Public interface of the speaker-record transcoder: turns a speaker-record
// file set into one MP4 file. Called by slot from another library.
namespace vxrtc {

class MediaComponentFactory;

enum SpeakerRecordTranscoderErrorCode : int32_t {
  kOpenSpeakerRecordFailed = 1,
  kMp4SinkWriterError = 2,
  kCreateMp4SinkWriterFailed = 3,
  kTranscodeFailed = 4,
};

class SpeakerRecordTranscoderObserver {
 public:
  virtual void OnProgressUpdate(uint32_t percent, uint32_t position) = 0;
  virtual void OnFinish() = 0;
  virtual void OnError(SpeakerRecordTranscoderErrorCode error_code) = 0;
  virtual ~SpeakerRecordTranscoderObserver() {}
};

class SpeakerRecordTranscoder {
 public:
  virtual bool EstimateOutputSize(const char* folder, int64_t* size) = 0;
  // The folder ends with a path separator. The observer and the factory must
  // outlive the transcoding (until StopTranscoding or destruction).
  virtual bool StartTranscoding(const char* folder, const char* output_path,
                                SpeakerRecordTranscoderObserver* observer,
                                MediaComponentFactory* factory) = 0;
  virtual bool PauseTranscoding() = 0;
  virtual bool ResumeTranscoding() = 0;
  virtual bool StopTranscoding() = 0;
  virtual bool SetZorviklogPath(const char* path) = 0;
  virtual bool SetD3dManger(void* d3d11_manager, void* d3d9_manager) = 0;
  virtual bool SetPreferHW(bool prefer) = 0;
  virtual bool SetDx9Caps(int caps) = 0;
  virtual bool GetDx9Caps(int* caps) = 0;
  virtual bool GetDx9CapsType(int* type) = 0;
  virtual ~SpeakerRecordTranscoder() {}
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_TRANSCODER_H_
