#include "vxrtc/media/video/h264/h264_common.h"

#include "vx_utility/raw_buffer.h"

namespace vxrtc {
namespace H264 {

namespace {

constexpr uint8_t kEmulationPreventionByte = 0x03;

// Calls `on_nalu(start_offset, payload_offset)` for each start code and
// stops when it returns false. Steps three bytes whenever the third byte
// rules out a start code, so most bytes are never compared.
template <typename OnNalu>
void ScanStartCodes(const uint8_t* buffer, size_t size, OnNalu on_nalu) {
  if (!buffer || size <= 3) return;
  const size_t end = size - 3;
  size_t i = 0;
  while (i < end) {
    if (buffer[i + 2] > 1) {
      i += 3;
    } else if (buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 1) {
      const size_t start = (i > 0 && buffer[i - 1] == 0) ? i - 1 : i;
      if (!on_nalu(start, i + 3)) return;
      i += 3;
    } else {
      ++i;
    }
  }
}

bool IsInvalidType(uint8_t type) {
  return type == 0 || type == 16 || type == 17 || type == 18 || type >= 22;
}

}  // namespace

std::vector<NaluIndex> FindNaluIndices(const uint8_t* buffer, uint32_t buffer_size) {
  std::vector<NaluIndex> sequences;
  ScanStartCodes(buffer, buffer_size, [&](size_t start, size_t payload) {
    if (!sequences.empty()) {
      NaluIndex& previous = sequences.back();
      previous.payload_size = static_cast<uint32_t>(start - previous.payload_offset);
    }
    sequences.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(payload), 0});
    return true;
  });
  if (!sequences.empty()) {
    NaluIndex& last = sequences.back();
    last.payload_size = buffer_size - last.payload_offset;
  }
  return sequences;
}

std::vector<uint8_t> ParseRbsp(const uint8_t* data, size_t length) {
  std::vector<uint8_t> out;
  if (!data) return out;
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    if (length - i >= 3 && data[i] == 0 && data[i + 1] == 0 &&
        data[i + 2] == kEmulationPreventionByte) {
      out.push_back(0);
      out.push_back(0);
      i += 3;
    } else {
      out.push_back(data[i]);
      ++i;
    }
  }
  return out;
}

void WriteRbsp(const uint8_t* bytes, size_t length, vx_utility::RawBuffer* destination) {
  if (!bytes || !destination) return;
  destination->EnsureCapacityWithHeadroom(
      static_cast<uint32_t>(destination->size + length), true);
  std::vector<uint8_t> escaped;
  escaped.reserve(length + length / 2);
  size_t zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = bytes[i];
    if (zeros >= 2 && byte <= kEmulationPreventionByte) {
      escaped.push_back(kEmulationPreventionByte);
      zeros = 0;
    }
    escaped.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  destination->AppendData(escaped.data(), static_cast<uint32_t>(escaped.size()));
}

bool IsKeyFrame(const uint8_t* buffer, size_t size) {
  bool key = false;
  ScanStartCodes(buffer, size, [&](size_t, size_t payload) {
    if (ParseNaluType(buffer[payload]) == kIdr) key = true;
    return !key;
  });
  return key;
}

bool IsValidFrame(const uint8_t* buffer, size_t size) {
  bool valid = true;
  ScanStartCodes(buffer, size, [&](size_t, size_t payload) {
    if (IsInvalidType(ParseNaluType(buffer[payload]))) valid = false;
    return valid;
  });
  return valid;
}

}  // namespace H264
}  // namespace vxrtc
