#include "aurivox/platform/nn/mat.h"

#include <new>

namespace aurivox {
namespace nn {

Mat::Mat(int width, float* external) {
  if (width <= 0 || !external) return;
  dims = 1;
  w = width;
  h = 1;
  c = 1;
  elemsize = sizeof(float);
  data_ = external;
}

bool Mat::create(int width) {
  *this = Mat();
  if (width <= 0) return false;
  float* block = new (std::nothrow) float[width]();
  if (!block) return false;
  owned_.reset(block);
  data_ = block;
  dims = 1;
  w = width;
  h = 1;
  c = 1;
  elemsize = sizeof(float);
  return true;
}

}  // namespace nn
}  // namespace aurivox
