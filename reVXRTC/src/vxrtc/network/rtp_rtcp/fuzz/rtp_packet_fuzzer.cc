#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/logging.h"
#include "vx_utility/raw_buffer.h"

// Every reader of received RTP bytes: the packet parser with both process
// maps, the header getters, the raw helpers and the custom header word.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    vx_utility::LogMessage::LogToDebug(vx_utility::LS_NONE);
    return true;
  }();
  (void)quiet;

  for (const vxrtc::RtpHeaderExtensionMap* map :
       {vxrtc::RtpHeaderExtensionMap::GetAudioExtensionMap(),
        vxrtc::RtpHeaderExtensionMap::GetVideoExtensionMap()}) {
    vxrtc::RTPPacket packet(map);
    if (packet.Parse(data, size)) {
      vxrtc::RTPHeader header;
      packet.GetHeader(&header);
      uint8_t length = 0;
      for (int id = 1; id <= 14; ++id) packet.GetRawExtension(id, &length);
      (void)packet.size();
    }
  }

  unsigned int header_length = 0;
  vxrtc::GetRtpHeaderLen(data, static_cast<unsigned int>(size), &header_length);
  vxrtc::RtpHeader rtp_header;
  vxrtc::GetRtpHeader(data, static_cast<unsigned int>(size), &rtp_header);

  std::vector<uint8_t> copy(data, data + size);
  vxrtc::UpdateRtpAbsSendTimeExtension(copy.data(), static_cast<unsigned int>(copy.size()),
                                       3, 123456789);
  static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  vx_utility::RawBuffer key(kKey, sizeof(kKey));
  vxrtc::DecyrptCustomRtpPacket(copy.data(), copy.size(), key);
  vxrtc::CustomRtpAttribute attribute;
  vxrtc::UncustomizeRTPPacket(copy.data(), copy.size(), &attribute);
  return 0;
}
