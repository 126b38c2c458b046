#include "vxrtc/network/rtp_rtcp/rtp_header_extension.h"

#include <cstring>
#include <atomic>
#include <mutex>
#include <sstream>

#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

// The named types only: these index the id table.
bool IsKnownType(RTPExtensionType type) {
  return type > kRtpExtensionNone && type < kRtpExtensionNumberOfExtensions;
}

bool IsValidId(int id) {
  return id >= RtpHeaderExtensionMap::kMinId && id <= RtpHeaderExtensionMap::kMaxId;
}

}  // namespace

const char RtpExtension::kAudioLevelUri[] =
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
const char RtpExtension::kTimestampOffsetUri[] =
    "urn:ietf:params:rtp-hdrext:toffset";
const char RtpExtension::kAbsSendTimeUri[] =
    "http://www.vxrtc.org/experiments/rtp-hdrext/abs-send-time";
const char RtpExtension::kVideoRotationUri[] = "urn:3gpp:video-orientation";
const char RtpExtension::kTransportSequenceNumberUri[] =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
const char RtpExtension::kPlayoutDelayUri[] =
    "http://www.vxrtc.org/experiments/rtp-hdrext/playout-delay";

const ExtensionInfo kExtensions[9] = {
    {TransmissionOffset::kId, TransmissionOffset::kUri},
    {AudioLevel::kId, AudioLevel::kUri},
    {AbsoluteSendTime::kId, AbsoluteSendTime::kUri},
    {VideoOrientation::kId, VideoOrientation::kUri},
    {TransportSequenceNumber::kId, TransportSequenceNumber::kUri},
    {PlayoutDelayLimits::kId, PlayoutDelayLimits::kUri},
    {VideoContentTypeExtension::kId, VideoContentTypeExtension::kUri},
    {RtpStreamId::kId, RtpStreamId::kUri},
    {RepairedRtpStreamId::kId, RepairedRtpStreamId::kUri},
};

std::string RtpExtension::ToString() const {
  std::ostringstream ss;
  ss << "{uri: " << uri << ", id: " << id << "}";
  return ss.str();
}

bool RtpExtension::IsSupportedForAudio(const std::string& uri) {
  return uri == kAudioLevelUri || uri == kTransportSequenceNumberUri;
}

bool RtpExtension::IsSupportedForVideo(const std::string& uri) {
  return uri == kTimestampOffsetUri || uri == kAbsSendTimeUri ||
         uri == kVideoRotationUri || uri == kTransportSequenceNumberUri ||
         uri == kPlayoutDelayUri;
}

size_t Word32Align(size_t size) { return (size + 3) & ~static_cast<size_t>(3); }

RtpHeaderExtensionMap::RtpHeaderExtensionMap() {
  memset(types_, 0, sizeof(types_));
  memset(ids_, 0, sizeof(ids_));
}

RtpHeaderExtensionMap::RtpHeaderExtensionMap(const RtpExtension* extensions,
                                             size_t count)
    : RtpHeaderExtensionMap() {
  for (size_t i = 0; extensions && i < count; ++i) {
    RegisterByUri(extensions[i].id, extensions[i].uri);
  }
}

bool RtpHeaderExtensionMap::RegisterByType(int id, RTPExtensionType type) {
  for (const ExtensionInfo& info : kExtensions) {
    if (info.type == type) return Register(id, info.type, info.uri);
  }
  VX_LOG(LS_ERROR) << "unknown extension type = " << static_cast<int>(type)
                   << " id = " << id;
  return false;
}

bool RtpHeaderExtensionMap::RegisterByUri(int id, const std::string& uri) {
  for (const ExtensionInfo& info : kExtensions) {
    if (uri == info.uri) return Register(id, info.type, info.uri);
  }
  VX_LOG(LS_WARNING) << "Unknown extension uri:'" << uri << "', id: " << id
                     << ".";
  return false;
}

bool RtpHeaderExtensionMap::Register(int id, RTPExtensionType type,
                                     const char* uri) {
  if (!IsKnownType(type)) {
    VX_LOGF(LS_ERROR, "type is unknown = %d", static_cast<int>(type));
    return false;
  }
  const char* name = uri ? uri : "";
  if (!IsValidId(id)) {
    VX_LOG(LS_WARNING) << "Failed to register extension uri:'" << name
                       << "' with invalid id:" << id << ".";
    return false;
  }
  if (types_[id] == type) return true;
  if (types_[id] != kInvalidType) {
    VX_LOG(LS_WARNING) << "Failed to register extension uri:'" << name
                       << "', id:" << id
                       << ". Id already in use by extension type "
                       << static_cast<int>(types_[id]);
    return false;
  }
  types_[id] = type;
  ids_[type] = static_cast<uint8_t>(id);
  return true;
}

RTPExtensionType RtpHeaderExtensionMap::GetType(int id) const {
  if (!IsValidId(id)) {
    VX_LOGF(LS_ERROR, "id is invalid = %d", id);
    return kInvalidType;
  }
  return types_[id];
}

uint8_t RtpHeaderExtensionMap::GetId(RTPExtensionType type) const {
  if (!IsKnownType(type)) {
    VX_LOGF(LS_ERROR, "type is invalid = %d", static_cast<int>(type));
    return kInvalidId;
  }
  return ids_[type];
}

void RtpHeaderExtensionMap::Deregister(RTPExtensionType type) {
  if (!IsKnownType(type)) {
    return;
  }
  const uint8_t id = ids_[type];
  if (id == kInvalidId) return;
  types_[id] = kInvalidType;
  ids_[type] = kInvalidId;
}

size_t RtpHeaderExtensionMap::GetTotalLengthInBytes(
    const RtpExtensionSize* extensions, size_t count) const {
  size_t values_size = 0;
  for (size_t i = 0; extensions && i < count; ++i) {
    const RTPExtensionType type = extensions[i].type;
    if (!IsKnownType(type)) {
      continue;
    }
    if (ids_[type] != kInvalidId) values_size += extensions[i].value_size + 1;
  }
  if (values_size == 0) return 0;
  return Word32Align(4 + values_size);
}

namespace {

// Created once; a failed registration is retried by the next call. The
// registration runs under a lock so concurrent first callers never race on
// the map's arrays.
std::mutex g_process_map_mutex;

const RtpHeaderExtensionMap* GetProcessMap(RtpHeaderExtensionMap* map,
                                           std::atomic<bool>* registered,
                                           int id, RTPExtensionType type,
                                           const char* failure) {
  if (registered->load(std::memory_order_acquire)) return map;
  std::lock_guard<std::mutex> lock(g_process_map_mutex);
  if (registered->load(std::memory_order_relaxed)) return map;
  if (!map->RegisterByType(id, type)) {
    VX_LOG(LS_ERROR) << failure;
    return nullptr;
  }
  registered->store(true, std::memory_order_release);
  return map;
}

}  // namespace

const RtpHeaderExtensionMap* RtpHeaderExtensionMap::GetAudioExtensionMap() {
  static RtpHeaderExtensionMap audio_map;
  static std::atomic<bool> registered{false};
  return GetProcessMap(&audio_map, &registered, 1, kRtpExtensionAudioLevel,
                       "failed in audio_map.RegisterByType");
}

const RtpHeaderExtensionMap* RtpHeaderExtensionMap::GetVideoExtensionMap() {
  static RtpHeaderExtensionMap video_map;
  static std::atomic<bool> registered{false};
  return GetProcessMap(&video_map, &registered, 4, kRtpExtensionVideoRotation,
                       "failed in video_map.RegisterByType");
}

}  // namespace vxrtc
