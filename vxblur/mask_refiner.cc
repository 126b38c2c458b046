#include "vxblur/mask_refiner.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "vxblur/model/two_builds.h"

namespace vxblur {
namespace {

constexpr int kGuideRadius = 1;
constexpr double kGuideEpsilon = 0.05;

// cv::COLOR_BGRA2GRAY's luma, 14-bit fixed point.
constexpr int kGreyShift = 14;
constexpr int kGreyB = 1868;
constexpr int kGreyG = 9617;
constexpr int kGreyR = 4899;

// out[x] = in[x - 1] + in[x] + in[x + 1], the edge values repeated.
VXBLUR_BODY void RowSums3Body(const float* __restrict in, int w, float* __restrict out) {
  if (w == 1) {
    out[0] = 3 * in[0];
    return;
  }
  out[0] = in[0] + in[0] + in[1];
  for (int x = 1; x + 1 < w; ++x) out[x] = in[x - 1] + in[x] + in[x + 1];
  out[w - 1] = in[w - 2] + in[w - 1] + in[w - 1];
}

// out = (up + mid + down) / 9: three rows of sums to one of means.
VXBLUR_BODY void ColumnMeans3Body(const float* __restrict up, const float* __restrict mid, const float* __restrict down,
                                  int w, float* __restrict out) {
  for (int x = 0; x < w; ++x) out[x] = (up[x] + mid[x] + down[x]) * (1.0f / 9.0f);
}

VXBLUR_TWO_BUILDS(RowSums3, (const float* in, int w, float* out), (in, w, out))
VXBLUR_TWO_BUILDS(ColumnMeans3, (const float* up, const float* mid, const float* down, int w, float* out),
                  (up, mid, down, w, out))

// cv::boxFilter's normalised 3 x 3 mean with cv::BORDER_REFLECT (at this
// radius the edge row or column repeated) of a CV_32F plane, summed
// directly: the general filter costs several times more on a plane this
// small.
cv::Mat BoxMean(const cv::Mat& in) {
  static_assert(kGuideRadius == 1, "BoxMean is a 3 x 3 window");
  if (in.empty()) return cv::Mat();
  // The row sums of rows y - 1, y and y + 1, each in the slot of its row
  // number modulo three.
  std::vector<float> sums[3];
  for (std::vector<float>& row : sums) row.resize(in.cols);
  auto sumsOf = [&](int y) { return sums[y % 3].data(); };
  const int last = in.rows - 1;
  RowSums3(in.ptr<float>(0), in.cols, sumsOf(0));
  if (last > 0) RowSums3(in.ptr<float>(1), in.cols, sumsOf(1));
  cv::Mat out(in.size(), CV_32F);
  for (int y = 0; y <= last; ++y) {
    ColumnMeans3(sumsOf(std::max(0, y - 1)), sumsOf(y), sumsOf(std::min(last, y + 1)), in.cols, out.ptr<float>(y));
    // Row y - 1's slot, no longer needed.
    if (y + 1 < last) RowSums3(in.ptr<float>(y + 2), in.cols, sumsOf(y + 2));
  }
  return out;
}

// The box means of the guided filter's coefficients for guide and p (both
// CV_32F of one size): the refined mask is meanA x guide + meanB.
void GuidedCoefficients(const cv::Mat& guide, const cv::Mat& p, cv::Mat* meanA, cv::Mat* meanB) {
  const cv::Mat meanI = BoxMean(guide);
  const cv::Mat meanP = BoxMean(p);
  const cv::Mat varI = BoxMean(guide.mul(guide)) - meanI.mul(meanI);
  const cv::Mat covIP = BoxMean(guide.mul(p)) - meanI.mul(meanP);
  cv::Mat a;
  cv::divide(covIP, varI + kGuideEpsilon, a);
  const cv::Mat b = meanP - a.mul(meanI);
  *meanA = BoxMean(a);
  *meanB = BoxMean(b);
}

void Luma(const cv::Mat& bgra, cv::Mat* grey, cv::Mat* guide) {
  cv::cvtColor(bgra, *grey, cv::COLOR_BGRA2GRAY);
  grey->convertTo(*guide, CV_32F, 1.0 / 255.0);
}

// Source position of a pixel centre when n pixels stretch to m.
inline float Position(int i, int n, int m) {
  return std::max(0.0f, (static_cast<float>(i) + 0.5f) * static_cast<float>(n) / static_cast<float>(m) - 0.5f);
}

// One row of the refined mask: a and b between the widened rows above
// and below, applied to the row's luma.
VXBLUR_BODY void StretchRowBody(const float* __restrict a0, const float* __restrict a1, const float* __restrict b0,
                                const float* __restrict b1, float fy, const uint8_t* __restrict s, int w,
                                float* __restrict q) {
  for (int x = 0; x < w; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, s + 4 * x, 4);
    const int grey = (kGreyB * static_cast<int>(pixel & 0xff) + kGreyG * static_cast<int>((pixel >> 8) & 0xff) +
                      kGreyR * static_cast<int>((pixel >> 16) & 0xff) + (1 << (kGreyShift - 1))) >>
                     kGreyShift;
    const float a = a0[x] + (a1[x] - a0[x]) * fy;
    const float b = b0[x] + (b1[x] - b0[x]) * fy;
    q[x] = a * (static_cast<float>(grey) * (1.0f / 255.0f)) + b;
  }
}

VXBLUR_TWO_BUILDS(StretchRow,
                  (const float* a0, const float* a1, const float* b0, const float* b1, float fy, const uint8_t* s,
                   int w, float* q),
                  (a0, a1, b0, b1, fy, s, w, q))

}  // namespace

void RefineMask(const cv::Mat& mask, const cv::Mat& source, cv::Mat* refined) {
  cv::Mat p;
  cv::resize(mask, p, source.size(), 0, 0, cv::INTER_LINEAR);
  // The picture's luma guides the edges: a colour guide costs several times
  // more and moves the mask's edge little.
  cv::Mat grey;
  cv::Mat guide;
  Luma(source, &grey, &guide);
  cv::Mat meanA;
  cv::Mat meanB;
  GuidedCoefficients(guide, p, &meanA, &meanB);
  *refined = meanA.mul(guide) + meanB;
}

bool MaskRefiner::Reduces(const cv::Mat& small, const cv::Mat& source) {
  return source.cols > small.cols && source.rows > small.rows;
}

void MaskRefiner::Refine(const cv::Mat& mask, const cv::Mat& small, const cv::Mat& source, cv::Mat* refined) {
  if (!Reduces(small, source)) {
    RefineMask(mask, source, refined);
    return;
  }
  Prepare(mask, small, source);
  refined->create(source.size(), CV_32F);
  for (int y = 0; y < source.rows; ++y) RowOf(source, y, refined->ptr<float>(y));
}

void MaskRefiner::Prepare(const cv::Mat& mask, const cv::Mat& small, const cv::Mat& source) {
  const cv::Mat* p = &mask;
  if (mask.size() != small.size()) {
    cv::resize(mask, m_mask, small.size(), 0, 0, cv::INTER_LINEAR);
    p = &m_mask;
  }
  Luma(small, &m_grey, &m_guide);
  GuidedCoefficients(m_guide, *p, &m_meanA, &m_meanB);
  Columns(source.cols);
  // The coefficients change with each frame.
  m_wideRow[0] = m_wideRow[1] = -1;
}

void MaskRefiner::Columns(int width) {
  const int n = m_meanA.cols;
  m_left.resize(width);
  m_right.resize(width);
  m_weight.resize(width);
  for (int x = 0; x < width; ++x) {
    const float at = Position(x, n, width);
    m_left[x] = std::min(static_cast<int>(at), n - 1);
    m_right[x] = std::min(m_left[x] + 1, n - 1);
    m_weight[x] = at - static_cast<float>(m_left[x]);
  }
}

void MaskRefiner::Widen(int row, int width) {
  const int slot = row & 1;
  if (m_wideRow[slot] == row && static_cast<int>(m_wideA[slot].size()) == width) return;
  m_wideRow[slot] = row;
  m_wideA[slot].resize(width);
  m_wideB[slot].resize(width);
  const float* a = m_meanA.ptr<float>(row);
  const float* b = m_meanB.ptr<float>(row);
  for (int x = 0; x < width; ++x) {
    const int l = m_left[x];
    const int r = m_right[x];
    m_wideA[slot][x] = a[l] + (a[r] - a[l]) * m_weight[x];
    m_wideB[slot][x] = b[l] + (b[r] - b[l]) * m_weight[x];
  }
}

void MaskRefiner::RowOf(const cv::Mat& source, int y, float* out) {
  const int w = source.cols;
  const float at = Position(y, m_meanA.rows, source.rows);
  const int top = std::min(static_cast<int>(at), m_meanA.rows - 1);
  const int bottom = std::min(top + 1, m_meanA.rows - 1);
  const float fy = at - static_cast<float>(top);
  Widen(top, w);
  Widen(bottom, w);
  StretchRow(m_wideA[top & 1].data(), m_wideA[bottom & 1].data(), m_wideB[top & 1].data(), m_wideB[bottom & 1].data(),
             fy, source.ptr<uint8_t>(y), w, out);
}

}  // namespace vxblur
