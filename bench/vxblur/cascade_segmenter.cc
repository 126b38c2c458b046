#include "bench/vxblur/cascade_segmenter.h"

#include <opencv2/imgproc.hpp>

#include "vxrtc_client/base/dprint.h"

namespace vxblur {

CascadeSegmenter::CascadeSegmenter(const std::string& cascadeDirectory) {
  try {
    m_face.load(cascadeDirectory + "/haarcascade_frontalface_default.xml");
    m_body.load(cascadeDirectory + "/haarcascade_upperbody.xml");
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "CascadeSegmenter::CascadeSegmenter", e.what());
  }
  if (!Ready()) {
    vxrtc_client::dprintError("%s, no cascades in %s: no person will be found\n",
                              "CascadeSegmenter::CascadeSegmenter", cascadeDirectory.c_str());
  }
}

bool CascadeSegmenter::Segment(const cv::Mat& picture, cv::Mat* mask) {
  if (!Ready()) return false;
  try {
    cv::Mat bgr;
    cv::Mat grey;
    cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    const cv::Rect frame(0, 0, picture.cols, picture.rows);
    cv::Mat seeds(picture.size(), CV_8U, cv::Scalar(cv::GC_BGD));
    std::vector<cv::Rect> found;
    if (!m_face.empty()) m_face.detectMultiScale(grey, found, 1.1, 4, 0, cv::Size(20, 20));
    if (!found.empty()) {
      // A head and the shoulders and body below it.
      for (const cv::Rect& f : found) {
        const cv::Rect body(f.x - f.width, f.y - f.height / 2, 3 * f.width, picture.rows);
        seeds(body & frame).setTo(cv::GC_PR_FGD);
        const cv::Rect torso(f.x, f.y + f.height * 3 / 2, f.width, picture.rows);
        seeds(torso & frame).setTo(cv::GC_FGD);
        seeds(f & frame).setTo(cv::GC_FGD);
      }
    } else if (!m_body.empty()) {
      m_body.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(40, 40));
      for (const cv::Rect& b : found) {
        seeds(b & frame).setTo(cv::GC_PR_FGD);
        const cv::Rect core(b.x + b.width / 3, b.y + b.height / 4, b.width / 3, b.height * 3 / 4);
        seeds(core & frame).setTo(cv::GC_FGD);
      }
    }
    if (found.empty()) return false;
    // GrabCut needs background samples to model.
    if (cv::countNonZero(seeds == cv::GC_BGD) == 0) return false;
    cv::Mat backgroundModel;
    cv::Mat foregroundModel;
    cv::grabCut(bgr, seeds, cv::Rect(), backgroundModel, foregroundModel, 2, cv::GC_INIT_WITH_MASK);
    cv::Mat person = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
    person.convertTo(*mask, CV_32F, 1.0 / 255.0);
    return true;
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "CascadeSegmenter::Segment", e.what());
    return false;
  }
}

}  // namespace vxblur
