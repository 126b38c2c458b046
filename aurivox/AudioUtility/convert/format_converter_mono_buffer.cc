#include "aurivox/AudioUtility/convert/format_converter_mono_buffer.h"

#include "aurivox/AudioUtility/denoise_profile/mono_buffer.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

bool FormatConverterMonoBuffer::resize(int frames) {
  if (frames < 0) return false;
  std::vector<float> fresh[kPlanes];
  for (auto& p : fresh)
    if (!TryAssign(&p, static_cast<size_t>(frames > 0 ? frames : 1), 0.0f)) return false;
  for (int c = 0; c < kPlanes; ++c) {
    storage_[c].swap(fresh[c]);
    planes_[c] = storage_[c].data();
  }
  capacity_ = frames;
  return true;
}

bool FormatConverterMonoBuffer::Usable(const void* buffer, int channels, int frames) {
  if (buffer == nullptr || channels < 1 || channels > kPlanes || frames < 0) return false;
  return frames <= capacity_ && planes_[0] != nullptr ? true : resize(frames);
}

void FormatConverterMonoBuffer::deinterleave(const void* in, int channels, int bits, int frames) {
  if (Usable(in, channels, frames)) DeinterleavePlanes(in, planes_.data(), channels, bits, frames);
}

void FormatConverterMonoBuffer::deinterleave_float(const void* in, int channels, int bits,
                                                   int frames) {
  if (Usable(in, channels, frames))
    DeinterleavePlanesFloat(in, planes_.data(), channels, bits, frames);
}

void FormatConverterMonoBuffer::interleave(int channels, int bits, int frames, void* out) const {
  if (out == nullptr || channels < 1 || channels > kPlanes || frames < 0 || frames > capacity_ ||
      planes_[0] == nullptr)
    return;
  const float* const planes[kPlanes] = {planes_[0], planes_[1], planes_[2], planes_[3],
                                        planes_[4], planes_[5], planes_[6], planes_[7]};
  InterleavePlanes(planes, channels, bits, frames, out);
}

}  // namespace aurivox
