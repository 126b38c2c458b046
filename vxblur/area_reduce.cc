#include "vxblur/area_reduce.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vxblur/model/two_builds.h"

namespace vxblur {
namespace {

// 16-bit column sums hold up to 257 rows of 8-bit components.
constexpr int kMaxBlock = 64;

// sums[i] += row[i] for a row of components.
VXBLUR_BODY void AddRowBody(const uint8_t* __restrict row, int count, uint16_t* __restrict sums) {
  for (int i = 0; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + row[i]);
}

VXBLUR_TWO_BUILDS(AddRow, (const uint8_t* row, int count, uint16_t* sums), (row, count, sums))

// Each factor x factor block's mean, rounded, as INTER_AREA gives for a
// whole ratio: the column sums of a band of rows first, then the blocks
// along the band.
void ReduceByBlocks(const cv::Mat& source, int factor, cv::Size size, cv::Mat* reduced) {
  reduced->create(size, CV_8UC4);
  const int components = source.cols * 4;
  const uint32_t area = static_cast<uint32_t>(factor) * factor;
  std::vector<uint16_t> sums(components);
  for (int ry = 0; ry < size.height; ++ry) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int k = 0; k < factor; ++k) AddRow(source.ptr<uint8_t>(ry * factor + k), components, sums.data());
    uint8_t* d = reduced->ptr<uint8_t>(ry);
    for (int rx = 0; rx < size.width; ++rx) {
      for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (int k = 0; k < factor; ++k) sum += sums[(static_cast<size_t>(rx) * factor + k) * 4 + c];
        d[4 * rx + c] = static_cast<uint8_t>((sum + area / 2) / area);
      }
    }
  }
}

// Three to two on both axes (the model size to the network's). Along each
// axis an output pixel covers one whole source pixel and half of its
// neighbour: of each three source pixels, the first whole and half the
// second, then half the second and the third whole.
void ReduceThreeToTwo(const cv::Mat& in, cv::Mat* out) {
  out->create(in.rows * 2 / 3, in.cols * 2 / 3, CV_8UC4);
  const int components = in.cols * 4;
  std::vector<float> near(components);
  std::vector<float> far(components);
  constexpr float kScale = 1.0f / 2.25f;
  for (int oy = 0; oy < out->rows; oy += 2) {
    const uint8_t* __restrict r0 = in.ptr<uint8_t>(oy / 2 * 3);
    const uint8_t* __restrict r1 = in.ptr<uint8_t>(oy / 2 * 3 + 1);
    const uint8_t* __restrict r2 = in.ptr<uint8_t>(oy / 2 * 3 + 2);
    float* __restrict n = near.data();
    float* __restrict f = far.data();
    for (int i = 0; i < components; ++i) {
      n[i] = r0[i] + 0.5f * r1[i];
      f[i] = 0.5f * r1[i] + r2[i];
    }
    const float* rows[2] = {near.data(), far.data()};
    for (int k = 0; k < 2; ++k) {
      const float* t = rows[k];
      uint8_t* d = out->ptr<uint8_t>(oy + k);
      for (int ox = 0; ox < out->cols; ox += 2) {
        const float* p = t + ox / 2 * 12;
        for (int c = 0; c < 4; ++c) {
          d[4 * ox + c] = cv::saturate_cast<uint8_t>((p[c] + 0.5f * p[4 + c]) * kScale);
          d[4 * ox + 4 + c] = cv::saturate_cast<uint8_t>((0.5f * p[4 + c] + p[8 + c]) * kScale);
        }
      }
    }
  }
}

}  // namespace

void ReduceByArea(const cv::Mat& source, cv::Size size, cv::Mat* out) {
  const int factor = size.width > 0 ? source.cols / size.width : 0;
  if (factor >= 2 && factor <= kMaxBlock && size.width * factor == source.cols && size.height * factor == source.rows) {
    ReduceByBlocks(source, factor, size, out);
  } else if (source.cols * 2 == size.width * 3 && source.rows * 2 == size.height * 3 && size.width % 2 == 0 &&
             size.height % 2 == 0) {
    ReduceThreeToTwo(source, out);
  } else {
    cv::resize(source, *out, size, 0, 0, cv::INTER_AREA);
  }
}

}  // namespace vxblur
