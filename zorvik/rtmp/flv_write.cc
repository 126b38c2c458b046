// Publishing from FLV bytes: each tag becomes one message, metadata led by
// "@setDataFrame". Input may be cut anywhere; the partial tag waits in the
// session's write packet.
#include <algorithm>
#include <cstring>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/rtmp.h"

namespace {

constexpr uint32_t kTagHeader = 11;
constexpr uint32_t kFileHeader = 13;  // with the first previous-tag-size
constexpr uint8_t kReadingHeader = 0;
// "@setDataFrame" as an AMF string.
constexpr char kSetDataFrame[] = {0x02, 0x00, 0x0d, '@', 's', 'e', 't', 'D', 'a',
                                  't',  'a',  'F',  'r', 'a', 'm', 'e'};

}  // namespace

// The write packet holds, between calls: no body and a count of bytes to
// skip; a tag header being gathered (type kReadingHeader); or a message
// body being filled.
int RTMP_Write(RTMP* r, const char* buf, int size) {
  RTMPPacket* pkt = &r->m_write;
  int used = 0;
  while (used < size) {
    const char* p = buf + used;
    const uint32_t avail = static_cast<uint32_t>(size - used);
    if (!pkt->m_body) {
      if (pkt->m_nBytesRead) {
        const uint32_t skip = std::min(avail, pkt->m_nBytesRead);
        used += static_cast<int>(skip);
        pkt->m_nBytesRead -= skip;
        continue;
      }
      if (p[0] == 'F') {
        pkt->m_nBytesRead = kFileHeader;
        continue;
      }
      if (!RTMPPacket_Alloc(pkt, kTagHeader)) return -1;
      pkt->m_packetType = kReadingHeader;
      pkt->m_nBodySize = kTagHeader;
    }
    const uint32_t take = std::min(avail, pkt->m_nBodySize - pkt->m_nBytesRead);
    memcpy(pkt->m_body + pkt->m_nBytesRead, p, take);
    pkt->m_nBytesRead += take;
    used += static_cast<int>(take);
    if (pkt->m_nBytesRead < pkt->m_nBodySize) continue;

    if (pkt->m_packetType == kReadingHeader) {
      char header[kTagHeader];
      memcpy(header, pkt->m_body, kTagHeader);
      const uint8_t type = static_cast<uint8_t>(header[0]);
      if (type != RTMP_PACKET_TYPE_AUDIO && type != RTMP_PACKET_TYPE_VIDEO &&
          type != RTMP_PACKET_TYPE_INFO) {
        zorvik::dprintf("[RTMP_Write] not an FLV tag (type %d)\n", type);
        RTMPPacket_Free(pkt);
        pkt->m_nBytesRead = 0;
        return -1;
      }
      const uint32_t data_size = AMF_DecodeInt24(header + 1);
      const bool metadata = type == RTMP_PACKET_TYPE_INFO;
      const uint32_t prefix = metadata ? sizeof kSetDataFrame : 0;
      if (!RTMPPacket_Alloc(pkt, data_size + prefix)) {
        pkt->m_nBytesRead = 0;
        return -1;
      }
      pkt->m_packetType = type;
      pkt->m_nBodySize = data_size + prefix;
      pkt->m_nTimeStamp = AMF_DecodeInt24(header + 4) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(header[7])) << 24);
      pkt->m_nChannel = metadata ? 0x05 : 0x04;
      pkt->m_headerType = RTMP_PACKET_SIZE_LARGE;
      pkt->m_hasAbsTimestamp = 0;
      pkt->m_nInfoField2 = r->m_stream_id;
      if (prefix) memcpy(pkt->m_body, kSetDataFrame, prefix);
      pkt->m_nBytesRead = prefix;
      if (pkt->m_nBytesRead < pkt->m_nBodySize) continue;
    }
    // A whole message: send it, then skip its previous-tag-size field.
    pkt->m_headerType = RTMP_PACKET_SIZE_LARGE;
    const int sent = RTMP_SendPacket(r, pkt, 0);
    RTMPPacket_Free(pkt);
    pkt->m_nBytesRead = 4;
    if (!sent) return -1;
  }
  return used;
}
