#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_HEADER_EXTENSIONS_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_HEADER_EXTENSIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vxrtc/api/video_types.h"

namespace vxrtc {

enum RTPExtensionType : int32_t {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAudioLevel = 2,
  kRtpExtensionAbsoluteSendTime = 3,
  kRtpExtensionVideoRotation = 4,
  kRtpExtensionTransportSequenceNumber = 5,
  kRtpExtensionPlayoutDelay = 6,
  kRtpExtensionVideoContentType = 7,
  kRtpExtensionRtpStreamId = 8,
  kRtpExtensionRepairedRtpStreamId = 9,
  kRtpExtensionNumberOfExtensions = 10,
};

// Up to 16 characters, zero-terminated only when shorter.
class StreamId {
 public:
  static constexpr size_t kMaxSize = 16;

  StreamId() { value_[0] = 0; }
  explicit StreamId(const std::string& value) : StreamId() {
    Set(value.data(), value.size());
  }

  // Refuses (logged, value unchanged) more than kMaxSize characters.
  bool Set(const char* data, size_t size);
  bool empty() const { return value_[0] == 0; }
  size_t size() const;
  const char* data() const { return value_; }
  std::string str() const { return std::string(value_, size()); }

  bool operator==(const StreamId& other) const {
    return str() == other.str();
  }

 private:
  char value_[kMaxSize];
};

// Value codecs. Parse refuses a value whose length is not the one the
// extension defines and then leaves the output untouched.
class TransmissionOffset {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionTransmissionTimeOffset;
  static constexpr uint8_t kValueSizeBytes = 3;
  static const char kUri[];
  static bool Parse(const uint8_t* data, size_t size, int32_t* rtp_time);
  static bool Write(uint8_t* data, int32_t rtp_time);
};

class AudioLevel {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionAudioLevel;
  static constexpr uint8_t kValueSizeBytes = 1;
  static const char kUri[];
  static bool Parse(const uint8_t* data, size_t size, bool* voice_activity,
                    uint8_t* audio_level);
  static bool Write(uint8_t* data, bool voice_activity, uint8_t audio_level);
};

class AbsoluteSendTime {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionAbsoluteSendTime;
  static constexpr uint8_t kValueSizeBytes = 3;
  static const char kUri[];
  static bool Parse(const uint8_t* data, size_t size, uint32_t* time_24bits);
  static bool Write(uint8_t* data, int64_t time_ms);
  static uint32_t MsTo24Bits(int64_t time_ms) {
    // A multiplication, not a shift: a shift of a negative value is undefined.
    return static_cast<uint32_t>((((time_ms * (int64_t{1} << 18)) + 500) / 1000) &
                                 0x00FFFFFF);
  }
};

class VideoOrientation {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionVideoRotation;
  static constexpr uint8_t kValueSizeBytes = 1;
  static const char kUri[];
  static bool Parse(const uint8_t* data, size_t size, VideoRotation* rotation);
  static bool Write(uint8_t* data, VideoRotation rotation);
  static bool Parse(const uint8_t* data, size_t size, uint8_t* value);
  static bool Write(uint8_t* data, uint8_t value);
};

class TransportSequenceNumber {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionTransportSequenceNumber;
  static constexpr uint8_t kValueSizeBytes = 2;
  static const char kUri[];
  static bool Parse(const uint8_t* data, size_t size, uint16_t* value);
  static bool Write(uint8_t* data, uint16_t value);
};

class PlayoutDelayLimits {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionPlayoutDelay;
  static constexpr uint8_t kValueSizeBytes = 3;
  static const char kUri[];
  static constexpr int kGranularityMs = 10;
  static constexpr int kMaxMs = 0xFFF * kGranularityMs;
  static bool Parse(const uint8_t* data, size_t size,
                    PlayoutDelay* playout_delay);
  static bool Write(uint8_t* data, const PlayoutDelay& playout_delay);
};

class VideoContentTypeExtension {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionVideoContentType;
  static constexpr uint8_t kValueSizeBytes = 1;
  static const char kUri[];
  static bool Parse(const uint8_t* data, size_t size,
                    VideoContentType* content_type);
  static bool Write(uint8_t* data, VideoContentType content_type);
};

// Shared by the two stream-id extensions, which differ only in id and URI.
class BaseRtpStringExtension {
 public:
  static bool Parse(const uint8_t* data, size_t size, StreamId* id);
  static bool Parse(const uint8_t* data, size_t size, std::string* id);
  static size_t ValueSize(const StreamId& id) { return id.size(); }
  static size_t ValueSize(const std::string& id) { return id.size(); }
  static bool Write(uint8_t* data, const StreamId& id);
  static bool Write(uint8_t* data, const std::string& id);
};

class RtpStreamId : public BaseRtpStringExtension {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionRtpStreamId;
  static const char kUri[];
};

class RepairedRtpStreamId : public BaseRtpStringExtension {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionRepairedRtpStreamId;
  static const char kUri[];
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_HEADER_EXTENSIONS_H_
