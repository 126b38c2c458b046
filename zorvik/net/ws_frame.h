// WebSocket frames (RFC 6455 section 5): building one frame and reading a
// stream of them.
#ifndef ZORVIK_NET_WS_FRAME_H_
#define ZORVIK_NET_WS_FRAME_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr unsigned kWsFragmentSize = 32768;
// The largest frame this side sends: payload and a 14-byte header, with room
// to spare.
constexpr unsigned kWsSendBufferSize = 32788;
// Frames and reassembled messages from the peer stay below this.
constexpr uint64_t kWsMessageLimit = 10485760;
// The longest payload of a control frame (RFC 6455 section 5.5).
constexpr unsigned kWsControlLimit = 125;
// Close status of a connection failed for a frame that breaks the protocol.
constexpr unsigned kWsStatusProtocolError = 1002;

enum WsOpcode : unsigned {
  kWsContinuation = 0,
  kWsText = 1,
  kWsBinary = 2,
  kWsClose = 8,
  kWsPing = 9,
  kWsPong = 10,
};

// Appends one frame to out: first byte (FIN bit and opcode), the shortest
// length form, and the payload; masked with `mask` (4 bytes) unless null.
// False when out cannot grow.
bool AppendWsFrame(vx_utility::ByteBufferWriter* out, unsigned char first_byte, const unsigned char* payload,
                   unsigned size, const unsigned char* mask);

struct WsFrame {
  bool fin;
  unsigned opcode;
  bool masked;
  unsigned char* payload;  // unmasked in place
  unsigned length;
};

enum class WsReadResult {
  kDone,        // every complete frame handed over; the rest is pending
  kStopped,     // the frame handler stopped reading
  kWrongMask,   // a frame's mask bit does not suit this side
  kTooLong,     // a frame of kWsMessageLimit bytes or more
  kProtocolError,  // RSV bits (no extension is ever agreed), or a control
                   // frame that is fragmented or longer than 125 bytes
};

// Splits a byte stream into frames. Bytes of an incomplete frame are kept
// until the rest arrives; complete frames are handed over one at a time,
// unmasked in the buffer they arrived in.
class WsFrameReader {
 public:
  // expect_masked: frames from a client carry a mask; frames from a server
  // must not.
  explicit WsFrameReader(bool expect_masked) : expect_masked_(expect_masked) {}

  // on_frame returns false to stop reading; what is pending is then dropped,
  // as it is after any result other than kDone. `data` may be changed.
  WsReadResult Read(unsigned char* data, unsigned size, const std::function<bool(const WsFrame&)>& on_frame);

  unsigned pending() const { return static_cast<unsigned>(pending_.size()); }
  void Clear() { pending_.clear(); }
  // The length field of the frame that gave kTooLong.
  uint64_t refused_length() const { return refused_length_; }
  // The mask bit of the frame that gave kWrongMask.
  int refused_mask_bit() const { return refused_mask_bit_; }
  // The first two bytes of the frame that gave kProtocolError.
  unsigned refused_header() const { return refused_header_; }

 private:
  WsReadResult Parse(unsigned char* data, unsigned size, unsigned* used,
                     const std::function<bool(const WsFrame&)>& on_frame);

  bool expect_masked_;
  std::vector<unsigned char> pending_;
  uint64_t refused_length_ = 0;
  int refused_mask_bit_ = 0;
  unsigned refused_header_ = 0;
};

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_WS_FRAME_H_
