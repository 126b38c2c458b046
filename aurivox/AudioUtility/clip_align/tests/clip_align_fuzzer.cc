// Fuzzes the clip aligner with a fuzzed input format fed in fuzzed pieces,
// and the bit-depth converter with fuzzed widths into a destination of the
// promised size.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "aurivox/AudioUtility/clip_align/vx_mul_cam.h"
#include "aurivox/AudioUtility/convert/bit_depth_converter.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <typename T>
  T Take() {
    T v{};
    const size_t n = std::min(sizeof(T), size_ - at_);
    std::memcpy(&v, data_ + at_, n);
    at_ += n;
    return v;
  }
  const uint8_t* rest() const { return data_ + at_; }
  size_t left() const { return size_ - at_; }
  void Skip(size_t n) { at_ += std::min(n, left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void FuzzBitDepth(Reader* r) {
  aurivox::BitDepthConverter converter;
  const int in_bits = r->Take<uint8_t>();
  const int channels = r->Take<uint8_t>() % 10;
  const bool in_float = r->Take<uint8_t>() & 1;
  const int out_bits = r->Take<uint8_t>();
  const bool out_float = r->Take<uint8_t>() & 1;
  converter.SetInputFormat(48000, in_bits, channels, in_float);
  converter.SetOutBPS(out_bits, out_float);
  const int bytes = static_cast<int>(std::min<size_t>(r->left(), 4096));
  std::vector<uint8_t> src(r->rest(), r->rest() + bytes);
  std::vector<uint8_t> dst(static_cast<size_t>(converter.OutputBytes(bytes)));
  const int written = converter.Process(src.data(), bytes, dst.empty() ? nullptr : dst.data());
  if (written < 0 || static_cast<size_t>(written) > dst.size()) __builtin_trap();
}

void FuzzAligner(Reader* r) {
  aurivox::WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = r->Take<uint8_t>() & 1 ? aurivox::kWaveFormatIeeeFloat
                                                    : aurivox::kWaveFormatPcm;
  format.Format.nChannels = r->Take<uint8_t>() % 10;
  format.Format.nSamplesPerSec = r->Take<uint16_t>() * 8u;
  format.Format.wBitsPerSample = r->Take<uint8_t>();
  format.Format.nBlockAlign = r->Take<uint8_t>();
  format.Format.nAvgBytesPerSec = r->Take<uint32_t>();
  aurivox::VXMulCam engine;
  engine.init();
  engine.set_input_format(format);
  for (uint32_t clip = 0; clip < 2 && r->left() > 0; ++clip) {
    engine.start_clip(clip, r->Take<uint8_t>() % 4, 0, r->Take<uint8_t>() * 100u);
    const size_t length = std::min<size_t>(r->Take<uint16_t>(), r->left());
    size_t done = 0;
    while (done < length) {
      const size_t piece = std::min<size_t>(length - done, 1 + r->Take<uint8_t>() * 16u);
      engine.process_data(r->rest(), static_cast<uint32_t>(std::min(piece, r->left())));
      r->Skip(piece);
      done += piece;
    }
    engine.end_clip();
  }
  engine.set_max_track(r->Take<uint8_t>() % 3);
  engine.set_audio_only_track(r->Take<int8_t>() % 3);
  engine.analyze(r->Take<uint8_t>() & 1);
  uint32_t track = 0, offset = 0;
  engine.get_result(0, track, offset);
  engine.get_result(1, track, offset);
  engine.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  if (r.Take<uint8_t>() & 1)
    FuzzBitDepth(&r);
  else
    FuzzAligner(&r);
  return 0;
}
