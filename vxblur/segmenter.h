// Person segmentation behind one interface: the bundled network
// (network_segmenter.h), a network read from an ONNX file, and a fixed mask
// that tests give.
#ifndef VXBLUR_SEGMENTER_H_
#define VXBLUR_SEGMENTER_H_

#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace vxblur {

// The model's input size; the mask has this many columns and rows.
constexpr int kModelWidth = 384;
constexpr int kModelHeight = 216;

class Segmenter {
 public:
  virtual ~Segmenter() = default;
  // picture: kModelWidth x kModelHeight, CV_8UC4 B,G,R,A. On success mask
  // holds kModelHeight x kModelWidth CV_32F values, high for the person.
  // False leaves mask as it was.
  virtual bool Segment(const cv::Mat& picture, cv::Mat* mask) = 0;
  virtual const char* Name() const = 0;
};

// A network with input "Input" (1 x 3 x 216 x 384, R,G,B in 0..1) and
// output "Output" holding 216 x 384 floats.
class ModelSegmenter : public Segmenter {
 public:
  // Null, with a log line, when the file cannot be read as a network.
  static std::unique_ptr<ModelSegmenter> Load(const std::string& path);
  bool Segment(const cv::Mat& picture, cv::Mat* mask) override;
  const char* Name() const override { return "model"; }

 private:
  explicit ModelSegmenter(cv::dnn::Net net) : m_net(std::move(net)) {}
  cv::dnn::Net m_net;
};

// The same mask for every picture, stretched to the model size.
class FixedMaskSegmenter : public Segmenter {
 public:
  explicit FixedMaskSegmenter(const cv::Mat& mask);
  bool Segment(const cv::Mat& picture, cv::Mat* mask) override;
  const char* Name() const override { return "fixed"; }

 private:
  cv::Mat m_mask;
};

}  // namespace vxblur

#endif  // VXBLUR_SEGMENTER_H_
