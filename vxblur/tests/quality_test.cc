// The bundled network on real photographs: the mask, refined to the
// picture's size as the blur does it, against a rough outline of the person
// drawn by hand, and on pictures with no one in them.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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
    m_segmenter = NetworkSegmenter::Load(VXBLUR_NETWORK_PATH, &error);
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

}  // namespace
}  // namespace vxblur
