// The face-cascade and GrabCut segmenter the library used before it shipped
// a network, kept to measure against: faces (or else upper bodies) found by
// OpenCV's cascades seed GrabCut, which cuts the person out. Finds nothing,
// and answers false, without a face or body in the picture.
#ifndef BENCH_VXBLUR_CASCADE_SEGMENTER_H_
#define BENCH_VXBLUR_CASCADE_SEGMENTER_H_

#include <string>

#include <opencv2/objdetect.hpp>

#include "vxblur/segmenter.h"

namespace vxblur {

class CascadeSegmenter : public Segmenter {
 public:
  // cascadeDirectory holds OpenCV's haarcascade_*.xml files.
  explicit CascadeSegmenter(const std::string& cascadeDirectory);
  bool Segment(const cv::Mat& picture, cv::Mat* mask) override;
  const char* Name() const override { return "cascade"; }
  bool Ready() const { return !m_face.empty() || !m_body.empty(); }

 private:
  cv::CascadeClassifier m_face;
  cv::CascadeClassifier m_body;
};


}  // namespace vxblur

#endif  // BENCH_VXBLUR_CASCADE_SEGMENTER_H_
