// The blur engine: one segmentation per picture at the model size, the mask
// refined along the picture's edges by a guided filter, then either a
// Gaussian-blurred or a still-image background blended behind the person.
#ifndef VXBLUR_ML_BLUR_H_
#define VXBLUR_ML_BLUR_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "vxblur/mask_refiner.h"
#include "vxblur/segmenter.h"
#include "vxrtc/api/pixel_buffer.h"

namespace vxblur {

class MLBlur {
 public:
  // Before the first successful segmentation the whole picture counts as
  // background, so a segmenter that finds no one never shows the room.
  // Without a segmenter every frame comes back as it is, with one added
  // reference.
  explicit MLBlur(std::unique_ptr<Segmenter> segmenter);

  // The bundled network in libraryDirectory, else a "Person.onnx" there,
  // else none.
  static std::unique_ptr<MLBlur> Create(const std::string& libraryDirectory);

  // A new buffer with one reference (see IVXBlurMgr), or null.
  vxrtc::PlatformPixelBuffer* blur(vxrtc::PlatformPixelBuffer* frame);
  vxrtc::PlatformPixelBuffer* virtualBK(vxrtc::PlatformPixelBuffer* frame, const char* path);

  // Null when no model could be loaded.
  const Segmenter* segmenter() const { return m_segmenter.get(); }

 private:
  vxrtc::PlatformPixelBuffer* Apply(vxrtc::PlatformPixelBuffer* frame, const cv::Mat* background);
  bool LoadBackground(const char* path, int width, int height);
  // The picture scaled to fill the model's input, into m_small.
  void ModelInput(const cv::Mat& source);
  // The refined mask of m_mask and m_small for source, and the blend with
  // it into out.
  void Blend(const cv::Mat& source, const cv::Mat& background, cv::Mat* out);

  std::unique_ptr<Segmenter> m_segmenter;
  // kModelHeight x kModelWidth floats: the latest person mask.
  cv::Mat m_mask;
  // Each frame's steps, kept so a steady camera allocates nothing per
  // frame: the frame as B,G,R,A, at half and at the model size, the
  // refined mask, the blurred background and the blend before its
  // conversion back.
  cv::Mat m_source;
  cv::Mat m_half;
  cv::Mat m_small;
  MaskRefiner m_refiner;
  // The refined mask, whole where the picture is no larger than the
  // model's, else one row at a time.
  cv::Mat m_refined;
  std::vector<float> m_maskRow;
  cv::Mat m_blurred;
  cv::Mat m_blended;
  // The background picture fitted to the frame size, and what it was made
  // for.
  std::string m_customPath;
  cv::Mat m_customBackground;
};

// The steps, each on CV_8UC4 B,G,R,A pictures (RefineMask and MaskRefiner
// in mask_refiner.h).
// Gaussian blur of the given sigma, edge pixels repeated outward; large
// sigmas run on a reduced copy.
void BlurredBackground(const cv::Mat& source, double sigma, cv::Mat* out);
// Per pixel a = source alpha x smoothstep(0.3, 1.0, mask), in steps of
// 1/256; out = background x (1 - a) + source x a.
void BlendWithMask(const cv::Mat& source, const cv::Mat& background, const cv::Mat& mask, cv::Mat* out);
// The same with the mask's rows (source.cols values each) asked for in
// order.
void BlendWithMaskRows(const cv::Mat& source, const cv::Mat& background,
                       const std::function<const float*(int y)>& maskRow, cv::Mat* out);
// The centred crop of a B,G,R,A picture with the frame's aspect, scaled to
// width x height.
void FitBackground(const cv::Mat& image, int width, int height, cv::Mat* out);

}  // namespace vxblur

#endif  // VXBLUR_ML_BLUR_H_
