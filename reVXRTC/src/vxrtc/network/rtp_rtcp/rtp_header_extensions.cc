#include "vxrtc/network/rtp_rtcp/rtp_header_extensions.h"

#include <cstring>

#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

// The http identifiers are matched as text only and never sent, so their
// host is our own.
const char TransmissionOffset::kUri[] = "urn:ietf:params:rtp-hdrext:toffset";
const char AudioLevel::kUri[] = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
const char AbsoluteSendTime::kUri[] =
    "http://www.vxrtc.org/experiments/rtp-hdrext/abs-send-time";
const char VideoOrientation::kUri[] = "urn:3gpp:video-orientation";
const char TransportSequenceNumber::kUri[] =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
const char PlayoutDelayLimits::kUri[] =
    "http://www.vxrtc.org/experiments/rtp-hdrext/playout-delay";
const char VideoContentTypeExtension::kUri[] =
    "http://www.vxrtc.org/experiments/rtp-hdrext/video-content-type";
const char RtpStreamId::kUri[] = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
const char RepairedRtpStreamId::kUri[] =
    "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";

namespace {

// The characters of a stream id, 1 to 16 of them.
bool WriteStreamId(uint8_t* data, const char* text, size_t size) {
  if (!data) return false;
  if (size == 0 || size > StreamId::kMaxSize) {
    VX_LOGF(LS_ERROR, "rsid.size is invalid = %d", static_cast<int>(size));
    return false;
  }
  memcpy(data, text, size);
  return true;
}

}  // namespace

bool StreamId::Set(const char* data, size_t size) {
  if (size > kMaxSize) {
    VX_LOGF(LS_ERROR, "size = %u is not valid", static_cast<unsigned>(size));
    return false;
  }
  if (size > 0) memcpy(value_, data, size);
  if (size < kMaxSize) value_[size] = 0;
  return true;
}

size_t StreamId::size() const {
  size_t n = 0;
  while (n < kMaxSize && value_[n] != 0) ++n;
  return n;
}

bool TransmissionOffset::Parse(const uint8_t* data, size_t size,
                               int32_t* rtp_time) {
  uint32_t value = 0;
  if (!rtp_time || size != kValueSizeBytes || !GetUint24(data, 0, &value)) {
    return false;
  }
  if (value & 0x800000) value |= 0xFF000000;
  *rtp_time = static_cast<int32_t>(value);
  return true;
}

bool TransmissionOffset::Write(uint8_t* data, int32_t rtp_time) {
  if (rtp_time >= (1 << 24)) {
    VX_LOGF(LS_ERROR, "rtp_time = %d is not expected.", rtp_time);
    return false;
  }
  return SetUint24(data, 0, static_cast<uint32_t>(rtp_time));
}

bool AudioLevel::Parse(const uint8_t* data, size_t size, bool* voice_activity,
                       uint8_t* audio_level) {
  if (!data || !voice_activity || !audio_level || size != kValueSizeBytes) {
    return false;
  }
  *voice_activity = (data[0] & 0x80) != 0;
  *audio_level = data[0] & 0x7F;
  return true;
}

bool AudioLevel::Write(uint8_t* data, bool voice_activity, uint8_t audio_level) {
  if (audio_level & 0x80) {
    VX_LOGF(LS_ERROR, "audio_level = %d is not expected.", audio_level);
    return false;
  }
  return SetUint8(data, 0, static_cast<uint8_t>((voice_activity ? 0x80 : 0) | audio_level));
}

bool AbsoluteSendTime::Parse(const uint8_t* data, size_t size,
                             uint32_t* time_24bits) {
  if (size != kValueSizeBytes) return false;
  return GetUint24(data, 0, time_24bits);
}

bool AbsoluteSendTime::Write(uint8_t* data, int64_t time_ms) {
  return SetUint24(data, 0, MsTo24Bits(time_ms));
}

bool VideoOrientation::Parse(const uint8_t* data, size_t size,
                             VideoRotation* rotation) {
  if (!data || !rotation || size != kValueSizeBytes) return false;
  *rotation = static_cast<VideoRotation>((data[0] & 0x03) * 90);
  return true;
}

bool VideoOrientation::Write(uint8_t* data, VideoRotation rotation) {
  uint8_t code = 0;
  switch (rotation) {
    case kVideoRotation_0:
      break;
    case kVideoRotation_90:
      code = 1;
      break;
    case kVideoRotation_180:
      code = 2;
      break;
    case kVideoRotation_270:
      code = 3;
      break;
    default:
      VX_LOG(LS_ERROR) << "unknown rotation = " << static_cast<int>(rotation);
      break;
  }
  return SetUint8(data, 0, code);
}

bool VideoOrientation::Parse(const uint8_t* data, size_t size, uint8_t* value) {
  if (!data || !value || size != kValueSizeBytes) return false;
  *value = data[0];
  return true;
}

bool VideoOrientation::Write(uint8_t* data, uint8_t value) {
  return SetUint8(data, 0, value);
}

bool TransportSequenceNumber::Parse(const uint8_t* data, size_t size,
                                    uint16_t* value) {
  if (size != kValueSizeBytes) return false;
  return GetUint16(data, 0, value);
}

bool TransportSequenceNumber::Write(uint8_t* data, uint16_t value) {
  return SetUint16(data, 0, value);
}

bool PlayoutDelayLimits::Parse(const uint8_t* data, size_t size,
                               PlayoutDelay* playout_delay) {
  if (!playout_delay) {
    VX_LOG(LS_ERROR) << "playout_delay is nullptr";
    return false;
  }
  uint32_t raw = 0;
  if (size != kValueSizeBytes || !GetUint24(data, 0, &raw)) return false;
  const int32_t min_raw = static_cast<int32_t>(raw >> 12);
  const int32_t max_raw = static_cast<int32_t>(raw & 0xFFF);
  if (max_raw < min_raw) return false;
  playout_delay->min_ms = min_raw * kGranularityMs;
  playout_delay->max_ms = max_raw * kGranularityMs;
  return true;
}

bool PlayoutDelayLimits::Write(uint8_t* data, const PlayoutDelay& playout_delay) {
  if (playout_delay.min_ms < 0) {
    VX_LOGF(LS_ERROR, "invalid playout_delay.min_ms = %d", playout_delay.min_ms);
    return false;
  }
  if (playout_delay.max_ms < playout_delay.min_ms) {
    VX_LOGF(LS_ERROR,
            "invalid playout_delay.min_ms = %d & playout_delay.max_ms = %d",
            playout_delay.min_ms, playout_delay.max_ms);
    return false;
  }
  if (playout_delay.max_ms > kMaxMs) {
    VX_LOGF(LS_ERROR, "invalid playout_delay.max_ms = %d", playout_delay.max_ms);
    return false;
  }
  const uint32_t min_delay = static_cast<uint32_t>(playout_delay.min_ms / kGranularityMs);
  const uint32_t max_delay = static_cast<uint32_t>(playout_delay.max_ms / kGranularityMs);
  return SetUint24(data, 0, (min_delay << 12) | max_delay);
}

bool VideoContentTypeExtension::Parse(const uint8_t* data, size_t size,
                                      VideoContentType* content_type) {
  if (!data || !content_type || size != kValueSizeBytes || data[0] > 1) {
    return false;
  }
  *content_type = static_cast<VideoContentType>(data[0]);
  return true;
}

bool VideoContentTypeExtension::Write(uint8_t* data,
                                      VideoContentType content_type) {
  return SetUint8(data, 0, static_cast<uint8_t>(content_type));
}

bool BaseRtpStringExtension::Parse(const uint8_t* data, size_t size,
                                   StreamId* id) {
  if (!data || !id || size == 0 || data[0] == 0) return false;
  // A value too long for a StreamId leaves it empty, which is refused below.
  StreamId parsed;
  parsed.Set(reinterpret_cast<const char*>(data), size);
  if (parsed.empty()) {
    VX_LOG(LS_ERROR) << "rsid is empty";
    return false;
  }
  *id = parsed;
  return true;
}

bool BaseRtpStringExtension::Parse(const uint8_t* data, size_t size,
                                   std::string* id) {
  if (!data || !id || size == 0 || data[0] == 0) return false;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t length = strnlen(text, size);
  if (length == 0) {
    VX_LOG(LS_ERROR) << "rsid is empty";
    return false;
  }
  id->assign(text, length);
  return true;
}

bool BaseRtpStringExtension::Write(uint8_t* data, const StreamId& id) {
  return WriteStreamId(data, id.data(), id.size());
}

bool BaseRtpStringExtension::Write(uint8_t* data, const std::string& id) {
  return WriteStreamId(data, id.c_str(), strnlen(id.c_str(), StreamId::kMaxSize + 1));
}

}  // namespace vxrtc
