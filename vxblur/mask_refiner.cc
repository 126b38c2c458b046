#include "vxblur/mask_refiner.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace vxblur {
namespace {

constexpr int kGuideRadius = 1;
constexpr double kGuideEpsilon = 0.05;

// cv::COLOR_BGRA2GRAY's luma, 14-bit fixed point.
constexpr int kGreyShift = 14;
constexpr int kGreyB = 1868;
constexpr int kGreyG = 9617;
constexpr int kGreyR = 4899;

// The box means of the guided filter's coefficients for guide and p (both
// CV_32F of one size): the refined mask is meanA x guide + meanB.
void GuidedCoefficients(const cv::Mat& guide, const cv::Mat& p, cv::Mat* meanA, cv::Mat* meanB) {
  const cv::Size window(2 * kGuideRadius + 1, 2 * kGuideRadius + 1);
  auto box = [&window](const cv::Mat& in) {
    cv::Mat out;
    cv::boxFilter(in, out, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    return out;
  };
  const cv::Mat meanI = box(guide);
  const cv::Mat meanP = box(p);
  const cv::Mat varI = box(guide.mul(guide)) - meanI.mul(meanI);
  const cv::Mat covIP = box(guide.mul(p)) - meanI.mul(meanP);
  cv::Mat a;
  cv::divide(covIP, varI + kGuideEpsilon, a);
  const cv::Mat b = meanP - a.mul(meanI);
  *meanA = box(a);
  *meanB = box(b);
}

void Luma(const cv::Mat& bgra, cv::Mat* grey, cv::Mat* guide) {
  cv::cvtColor(bgra, *grey, cv::COLOR_BGRA2GRAY);
  grey->convertTo(*guide, CV_32F, 1.0 / 255.0);
}

// Source position of a pixel centre when n pixels stretch to m.
inline float Position(int i, int n, int m) {
  return std::max(0.0f, (static_cast<float>(i) + 0.5f) * static_cast<float>(n) / static_cast<float>(m) - 0.5f);
}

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

void MaskRefiner::Refine(const cv::Mat& mask, const cv::Mat& small, const cv::Mat& source, cv::Mat* refined) {
  if (source.cols <= small.cols || source.rows <= small.rows) {
    RefineMask(mask, source, refined);
    return;
  }
  if (mask.size() == small.size()) {
    m_mask = mask;
  } else {
    cv::resize(mask, m_mask, small.size(), 0, 0, cv::INTER_LINEAR);
  }
  Luma(small, &m_grey, &m_guide);
  GuidedCoefficients(m_guide, m_mask, &m_meanA, &m_meanB);
  Stretch(source, refined);
}

void MaskRefiner::Stretch(const cv::Mat& source, cv::Mat* refined) {
  const int n = m_meanA.cols;
  const int w = source.cols;
  m_left.resize(w);
  m_right.resize(w);
  m_weight.resize(w);
  for (int x = 0; x < w; ++x) {
    const float at = Position(x, n, w);
    m_left[x] = std::min(static_cast<int>(at), n - 1);
    m_right[x] = std::min(m_left[x] + 1, n - 1);
    m_weight[x] = at - static_cast<float>(m_left[x]);
  }
  m_rowA.resize(n);
  m_rowB.resize(n);
  refined->create(source.size(), CV_32F);
  for (int y = 0; y < source.rows; ++y) {
    const float at = Position(y, m_meanA.rows, source.rows);
    const int top = std::min(static_cast<int>(at), m_meanA.rows - 1);
    const int bottom = std::min(top + 1, m_meanA.rows - 1);
    const float fy = at - static_cast<float>(top);
    const float* a0 = m_meanA.ptr<float>(top);
    const float* a1 = m_meanA.ptr<float>(bottom);
    const float* b0 = m_meanB.ptr<float>(top);
    const float* b1 = m_meanB.ptr<float>(bottom);
    for (int i = 0; i < n; ++i) {
      m_rowA[i] = a0[i] + (a1[i] - a0[i]) * fy;
      m_rowB[i] = b0[i] + (b1[i] - b0[i]) * fy;
    }
    const uint8_t* s = source.ptr<uint8_t>(y);
    float* q = refined->ptr<float>(y);
    for (int x = 0; x < w; ++x, s += 4) {
      const int l = m_left[x];
      const int r = m_right[x];
      const float f = m_weight[x];
      const float a = m_rowA[l] + (m_rowA[r] - m_rowA[l]) * f;
      const float b = m_rowB[l] + (m_rowB[r] - m_rowB[l]) * f;
      const int grey = (kGreyB * s[0] + kGreyG * s[1] + kGreyR * s[2] + (1 << (kGreyShift - 1))) >> kGreyShift;
      q[x] = a * (static_cast<float>(grey) * (1.0f / 255.0f)) + b;
    }
  }
}

}  // namespace vxblur
