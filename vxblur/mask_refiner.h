// The person mask brought from the model's size to the picture's along the
// picture's edges: a guided filter with the picture's luma as guide.
#ifndef VXBLUR_MASK_REFINER_H_
#define VXBLUR_MASK_REFINER_H_

#include <vector>

#include <opencv2/core.hpp>

namespace vxblur {

// The filter at the picture's full size: the mask stretched to the
// picture, then per 3 x 3 window mask ~ a x luma + b (epsilon 0.05).
// refined: CV_32F of the picture's size.
void RefineMask(const cv::Mat& mask, const cv::Mat& source, cv::Mat* refined);

// The same filter run at the mask's own size on the picture reduced to it,
// its per-pixel coefficients a and b then stretched bilinearly to the
// picture and applied to the full-size luma. Both coefficients are smooth,
// so this keeps the edges the full-size filter finds at a small part of
// its cost; its buffers are kept from one frame to the next.
class MaskRefiner {
 public:
  // mask: CV_32F at the model size; small: the picture reduced to the
  // mask's size; source: the picture (both CV_8UC4 B,G,R,A). A picture not
  // larger than the mask takes RefineMask.
  void Refine(const cv::Mat& mask, const cv::Mat& small, const cv::Mat& source, cv::Mat* refined);

  // Refine in two steps for a caller that takes the refined mask a row at
  // a time, so the full-size mask is never stored: Prepare, then RowOf for
  // each row of the same source. Only where Reduces.
  static bool Reduces(const cv::Mat& small, const cv::Mat& source);
  void Prepare(const cv::Mat& mask, const cv::Mat& small, const cv::Mat& source);
  // Row y of the refined mask: source.cols values into out.
  void RowOf(const cv::Mat& source, int y, float* out);

 private:
  // The output columns' places among the reduced ones.
  void Columns(int width);
  // The reduced coefficients' row stretched to width, into the slot of
  // its row's parity (the two rows an output row lies between).
  void Widen(int row, int width);

  cv::Mat m_grey;
  cv::Mat m_guide;
  // The mask at the reduced picture's size when the two differ.
  cv::Mat m_mask;
  cv::Mat m_meanA;
  cv::Mat m_meanB;
  // Per output column: the two reduced columns it lies between and the
  // weight of the second.
  std::vector<int> m_left;
  std::vector<int> m_right;
  std::vector<float> m_weight;
  std::vector<float> m_wideA[2];
  std::vector<float> m_wideB[2];
  int m_wideRow[2] = {-1, -1};
};

}  // namespace vxblur

#endif  // VXBLUR_MASK_REFINER_H_
