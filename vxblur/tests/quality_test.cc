// The bundled network on real photographs: the mask, refined to the
// picture's size as the blur does it, against a rough outline of the person
// drawn by hand, and on pictures with no one in them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/support/test_paths.h"
#include "vxblur/mask_refiner.h"
#include "vxblur/ml_blur.h"
#include "vxblur/network_segmenter.h"

namespace vxblur {
namespace {

// Photographs from scikit-image's data, fetched by install-deps.sh.
const std::string kPhotos = VXBLUR_PHOTO_DIR "/";

class NetworkQuality : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_segmenter = NetworkSegmenter::Load(vx_testing::BinaryPath(VXBLUR_NETWORK_PATH), &error);
    ASSERT_TRUE(m_segmenter) << error;
  }

  // The refined mask of a B,G,R,A picture: model size, network, guided
  // filter up to the picture's size.
  cv::Mat Mask(const cv::Mat& picture) {
    cv::Mat small;
    cv::resize(picture, small, cv::Size(kModelWidth, kModelHeight), 0, 0, cv::INTER_AREA);
    cv::Mat mask;
    EXPECT_TRUE(m_segmenter->Segment(small, &mask));
    cv::Mat refined;
    RefineMask(mask, picture, &refined);
    return refined;
  }

  static cv::Mat Photo(const std::string& name) {
    const cv::Mat bgr = cv::imread(kPhotos + name, cv::IMREAD_COLOR);
    cv::Mat bgra;
    if (!bgr.empty()) cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
  }

  std::unique_ptr<NetworkSegmenter> m_segmenter;
};

double IntersectionOverUnion(const cv::Mat& mask, const std::vector<cv::Point>& outline) {
  cv::Mat drawn(mask.size(), CV_8U, cv::Scalar(0));
  cv::fillPoly(drawn, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
  const cv::Mat person = mask > 0.5;
  const double both = cv::countNonZero(person & drawn);
  const double either = cv::countNonZero(person | drawn);
  return either > 0 ? both / either : 0.0;
}

struct Person {
  const char* photo;
  std::vector<cv::Point> outline;
};

TEST_F(NetworkQuality, MaskCoversThePerson) {
  const Person people[] = {
      // Hair, face, helmet ring, suit, and the helmet held in front of
      // the suit: an object held up to the camera stays sharp too.
      {"astronaut.png",
       {{205, 15}, {255, 18}, {290, 40}, {302, 75}, {295, 120}, {285, 150}, {300, 175}, {310, 215}, {335, 240},
        {355, 270}, {362, 300}, {362, 345}, {392, 343}, {440, 345}, {475, 362}, {497, 392}, {507, 430}, {511, 511},
        {35, 511}, {22, 440}, {28, 340}, {45, 280}, {80, 240}, {115, 215}, {120, 185}, {140, 160}, {155, 130},
        {150, 90}, {160, 45}, {180, 25}}},
      // Head, hands (the camera they hold left out), sleeve, the coat down
      // the left edge to the bottom.
      {"camera.png",
       {{190, 68}, {230, 65}, {258, 85}, {262, 110}, {255, 150}, {245, 185}, {300, 175}, {325, 188}, {330, 215},
        {320, 240}, {290, 305}, {220, 315}, {150, 330}, {145, 384}, {150, 448}, {150, 511}, {0, 511}, {0, 200},
        {30, 165}, {60, 135}, {100, 115}, {150, 100}, {165, 80}}},
  };
  for (const Person& p : people) {
    SCOPED_TRACE(p.photo);
    const cv::Mat photo = Photo(p.photo);
    ASSERT_FALSE(photo.empty()) << kPhotos << p.photo << " is missing: run scripts/install-deps.sh";
    const double iou = IntersectionOverUnion(Mask(photo), p.outline);
    std::printf("%s: intersection over union %.3f\n", p.photo, iou);
    EXPECT_GT(iou, 0.8);
  }
}

TEST_F(NetworkQuality, NoPersonNoMask) {
  // A flat colour-bar card, a rocket on its pad under the sky, a lawn.
  cv::Mat card(720, 1280, CV_8UC4);
  const cv::Vec4b bars[] = {{192, 192, 192, 255}, {0, 192, 192, 255}, {192, 192, 0, 255}, {0, 192, 0, 255},
                            {192, 0, 192, 255},   {0, 0, 192, 255},   {192, 0, 0, 255}};
  for (int i = 0; i < 7; ++i) {
    card(cv::Rect(i * 1280 / 7, 0, 1280 / 7 + 1, 720) & cv::Rect(0, 0, 1280, 720)).setTo(cv::Scalar(bars[i]));
  }
  const struct {
    const char* what;
    cv::Mat picture;
  } scenes[] = {{"test card", card}, {"rocket.jpg", Photo("rocket.jpg")}, {"grass.png", Photo("grass.png")}};
  for (const auto& s : scenes) {
    SCOPED_TRACE(s.what);
    ASSERT_FALSE(s.picture.empty());
    const double mean = cv::mean(Mask(s.picture))[0];
    std::printf("%s: mean mask %.3f\n", s.what, mean);
    EXPECT_LT(mean, 0.1);
  }
}

double PeakSignalToNoise(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat a3;
  cv::Mat b3;
  cv::cvtColor(a, a3, cv::COLOR_BGRA2BGR);
  cv::cvtColor(b, b3, cv::COLOR_BGRA2BGR);
  return cv::PSNR(a3, b3);
}

double MaskOverlap(const cv::Mat& a, const cv::Mat& b) {
  const double both = cv::countNonZero((a > 0.5) & (b > 0.5));
  const double either = cv::countNonZero((a > 0.5) | (b > 0.5));
  return either > 0 ? both / either : 0.0;
}

// The engine's whole frame (mask refined at the model's size, blur on a
// reduced copy, fixed-point blend) against the steps done plainly at full
// size with OpenCV: the guided filter on the full-size frame, the Gaussian
// blur of sigma 64 on the full-size frame, a floating-point blend.
TEST_F(NetworkQuality, WholeFrameStaysCloseToTheFullSizeSteps) {
  const cv::Mat photo = Photo("astronaut.png");
  ASSERT_FALSE(photo.empty()) << kPhotos << "astronaut.png is missing: run scripts/install-deps.sh";
  cv::Mat frame;
  cv::resize(photo, frame, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);

  cv::Mat small;
  cv::resize(frame, small, cv::Size(kModelWidth, kModelHeight), 0, 0, cv::INTER_AREA);
  cv::Mat mask;
  ASSERT_TRUE(m_segmenter->Segment(small, &mask));
  cv::Mat exact;
  RefineMask(mask, frame, &exact);
  cv::Mat fast;
  MaskRefiner refiner;
  refiner.Refine(mask, small, frame, &fast);
  ASSERT_EQ(fast.size(), frame.size());
  const double overlap = MaskOverlap(fast, exact);

  cv::Mat blurred;
  cv::GaussianBlur(frame, blurred, cv::Size(), 64, 64, cv::BORDER_REPLICATE);
  cv::Mat reference(frame.size(), CV_8UC4);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const float t = std::min(1.0f, std::max(0.0f, (exact.at<float>(y, x) - 0.3f) / 0.7f));
      const cv::Vec4b s = frame.at<cv::Vec4b>(y, x);
      const float a = s[3] / 255.0f * t * t * (3 - 2 * t);
      for (int c = 0; c < 4; ++c) {
        const float behind = blurred.at<cv::Vec4b>(y, x)[c];
        reference.at<cv::Vec4b>(y, x)[c] = cv::saturate_cast<uint8_t>(behind * (1 - a) + s[c] * a);
      }
    }
  }

  std::string error;
  std::unique_ptr<NetworkSegmenter> network =
      NetworkSegmenter::Load(vx_testing::BinaryPath(VXBLUR_NETWORK_PATH), &error);
  ASSERT_TRUE(network) << error;
  MLBlur engine(std::move(network));
  vxrtc::PlatformPixelBuffer* in = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, frame.cols, frame.rows);
  frame.copyTo(cv::Mat(frame.rows, frame.cols, CV_8UC4, in->PlaneData(0), in->PlaneStride(0)));
  cv::Mat outputs[2];
  // The second frame runs on the buffers the first one left.
  for (cv::Mat& output : outputs) {
    vxrtc::PlatformPixelBuffer* out = engine.blur(in);
    ASSERT_NE(out, nullptr);
    cv::Mat(out->height(), out->width(), CV_8UC4, out->PlaneData(0), out->PlaneStride(0)).copyTo(output);
    out->Release();
  }
  in->Release();
  const double psnr = PeakSignalToNoise(outputs[0], reference);
  std::printf("astronaut.png at 1280x720: mask overlap with the full-size filter %.4f, blur PSNR %.2f dB\n", overlap,
              psnr);
  EXPECT_GT(overlap, 0.95);
  EXPECT_GT(psnr, 35.0);
  EXPECT_EQ(cv::norm(outputs[0], outputs[1], cv::NORM_INF), 0);
}

}  // namespace
}  // namespace vxblur
