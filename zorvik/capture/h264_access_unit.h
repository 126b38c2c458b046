// Rebuilds an encoder's output as the access unit the kernel hands on:
// slices only, each behind a four-byte start code, with the last SPS and PPS
// seen in front of an IDR frame.
#ifndef ZORVIK_CAPTURE_H264_ACCESS_UNIT_H_
#define ZORVIK_CAPTURE_H264_ACCESS_UNIT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik {

struct NalUnit {
  const uint8_t* data;
  size_t size;
};

// NAL units of an Annex-B stream (three- or four-byte start codes), without
// their start codes and trailing zero bytes.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);

// True when the Annex-B bytes hold an IDR slice.
bool HoldsIdrSlice(const uint8_t* data, size_t size);

class H264AccessUnitBuilder {
 public:
  // Appends the access unit built from one encoded picture to out; true
  // when it holds an IDR slice.
  bool Build(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

 private:
  std::vector<uint8_t> m_sps;
  std::vector<uint8_t> m_pps;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_H264_ACCESS_UNIT_H_
