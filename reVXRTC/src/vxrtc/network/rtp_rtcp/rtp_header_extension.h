#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_HEADER_EXTENSION_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_HEADER_EXTENSION_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vxrtc/network/rtp_rtcp/rtp_header_extensions.h"

namespace vxrtc {

struct RtpExtension {
  static const char kAudioLevelUri[];
  static const char kTimestampOffsetUri[];
  static const char kAbsSendTimeUri[];
  static const char kVideoRotationUri[];
  static const char kTransportSequenceNumberUri[];
  static const char kPlayoutDelayUri[];
  static constexpr int kMinId = 1;
  static constexpr int kMaxId = 14;

  RtpExtension() = default;
  RtpExtension(const std::string& uri, int id) : uri(uri), id(id) {}

  std::string ToString() const;
  static bool IsSupportedForAudio(const std::string& uri);
  static bool IsSupportedForVideo(const std::string& uri);

  std::string uri;
  int id = 0;
};

struct RtpExtensionSize {
  RTPExtensionType type;
  uint8_t value_size;
};

struct ExtensionInfo {
  RTPExtensionType type;
  const char* uri;
};

// Every known type with its identifier, types 1 to 9 in order.
extern const ExtensionInfo kExtensions[9];

size_t Word32Align(size_t size);

// Both directions of the id <-> type mapping of the one-byte form.
class RtpHeaderExtensionMap {
 public:
  static constexpr RTPExtensionType kInvalidType = kRtpExtensionNone;
  static constexpr uint8_t kInvalidId = 0;
  static constexpr int kMinId = 1;
  static constexpr int kMaxId = 14;

  RtpHeaderExtensionMap();
  RtpHeaderExtensionMap(const RtpExtension* extensions, size_t count);

  bool RegisterByType(int id, RTPExtensionType type);
  bool RegisterByUri(int id, const std::string& uri);
  bool Register(int id, RTPExtensionType type, const char* uri);

  RTPExtensionType GetType(int id) const;
  uint8_t GetId(RTPExtensionType type) const;
  void Deregister(RTPExtensionType type);

  size_t GetTotalLengthInBytes(const RtpExtensionSize* extensions,
                               size_t count) const;

  // Process-wide maps: audio level on id 1, video orientation on id 4. Null
  // when the registration failed; the next call retries.
  static const RtpHeaderExtensionMap* GetAudioExtensionMap();
  static const RtpHeaderExtensionMap* GetVideoExtensionMap();

 private:
  RTPExtensionType types_[kMaxId + 1];
  uint8_t ids_[kRtpExtensionNumberOfExtensions];
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_HEADER_EXTENSION_H_
