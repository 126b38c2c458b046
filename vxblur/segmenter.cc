/*
 * Runs an ONNX network through OpenCV, or returns one stored mask for whatever picture comes. Both
 * ways end in a copy of model-sized floats into the caller's mask, so later calls cannot change a
 * mask already given out. OpenCV's exceptions are caught, logged and turned into null or false.
 */
#include "vxblur/segmenter.h"

#include <opencv2/imgproc.hpp>

#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

constexpr char kInputName[] = "Input";
constexpr char kOutputName[] = "Output";

}  // namespace

std::unique_ptr<ModelSegmenter> ModelSegmenter::Load(const std::string& path) {
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(path);
    if (net.empty()) return nullptr;
    return std::unique_ptr<ModelSegmenter>(new ModelSegmenter(std::move(net)));
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, cannot read %s: %s\n", "ModelSegmenter::Load", path.c_str(), e.what());
    return nullptr;
  }
}

bool ModelSegmenter::Segment(const cv::Mat& picture, cv::Mat* mask) {
  try {
    cv::Mat bgr;
    cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    // Scales to 0..1 without subtracting a mean, swaps B and R to give the network R first, and
    // stretches without cropping.
    cv::Mat blob = cv::dnn::blobFromImage(bgr, 1.0 / 255.0, cv::Size(kModelWidth, kModelHeight), cv::Scalar(), true,
                                          false, CV_32F);
    m_net.setInput(blob, kInputName);
    cv::Mat out = m_net.forward(kOutputName);
    // Checked before mask is touched. Only type and total count matter, so extra dimensions of
    // size 1 are accepted.
    if (out.type() != CV_32F || out.total() != static_cast<size_t>(kModelWidth) * kModelHeight) {
      vxrtc_client::dprintError("%s, the model's output holds %zu values, not %d x %d\n", "ModelSegmenter::Segment",
                                out.total(), kModelHeight, kModelWidth);
      return false;
    }
    // The wrapper gives the flat output its rows and columns; copyTo detaches it from the
    // network's memory.
    cv::Mat(kModelHeight, kModelWidth, CV_32F, out.ptr<float>()).copyTo(*mask);
    return true;
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "ModelSegmenter::Segment", e.what());
    return false;
  }
}

FixedMaskSegmenter::FixedMaskSegmenter(const cv::Mat& mask) {
  cv::Mat values;
  mask.convertTo(values, CV_32F);
  // Nearest neighbour keeps the given values exactly, with no blends at the edges.
  cv::resize(values, m_mask, cv::Size(kModelWidth, kModelHeight), 0, 0, cv::INTER_NEAREST);
}

bool FixedMaskSegmenter::Segment(const cv::Mat& /*picture*/, cv::Mat* mask) {
  m_mask.copyTo(*mask);
  return true;
}

}  // namespace vxblur
