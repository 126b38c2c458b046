// Feeds arbitrary Annex-B data to the H.264 decoder, as a remote peer can:
// the input is cut before every access-unit delimiter (00 00 00 01 09) into
// successive images, each in a heap block of exactly its size so
// AddressSanitizer guards its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vxrtc_client/video/h264_decoder.h"

namespace {

class Discard : public vxrtc::VideoDecoder::DecodedImageCallback {
 public:
  int32_t Decoded(vxrtc::VideoFrame* frame) override { return Decoded(frame, 0); }
  int32_t Decoded(vxrtc::VideoFrame* frame, int64_t) override {
    // Touch the corners of every plane the picture claims.
    volatile uint8_t sink = 0;
    const int h = frame->height();
    if (frame->DataY() && h > 0) sink = sink + frame->DataY()[static_cast<ptrdiff_t>(h - 1) * frame->StrideY() + frame->width() - 1];
    if (frame->DataV() && h > 0) sink = sink + frame->DataV()[static_cast<ptrdiff_t>((h + 1) / 2 - 1) * frame->StrideV()];
    return 0;
  }
  int32_t ReceivedDecodedReferenceFrame(uint64_t) override { return 0; }
  int32_t ReceivedDecodedFrame(uint64_t) override { return 0; }
};

bool DelimiterAt(const uint8_t* data, size_t size, size_t p) {
  return p + 4 < size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 0 && data[p + 3] == 1 &&
         (data[p + 4] & 0x1F) == 9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxrtc_client::AVFoundationVideoDecoder decoder(nullptr);
  Discard callback;
  vxrtc::VideoCodec codec;
  codec.codecType = vxrtc::kVideoCodecH264;
  decoder.InitDecode(&codec, 1);
  decoder.RegisterDecodeCompleteCallback(&callback);
  vxrtc::CodecSpecificInfo info;
  info.codecType = vxrtc::kVideoCodecH264;
  size_t begin = 0;
  for (size_t p = 1; p <= size; ++p) {
    if (p != size && !DelimiterAt(data, size, p)) continue;
    const size_t length = p - begin;
    std::unique_ptr<uint8_t[]> block(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(block.get(), data + begin, length);
    vxrtc::EncodedImage image;
    image._buffer = block.get();
    image._length = length;
    image._size = length;
    image.user_id_ = static_cast<uint32_t>(p);
    decoder.Decode(&image, false, nullptr, &info, static_cast<int64_t>(p));
    begin = p;
  }
  return 0;
}
