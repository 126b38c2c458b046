/*
 * Tests the pixel conversions, the blur manager and the mask refinement, largely on generated
 * scenes. Fixed masks stand in for a network so that the pixels to expect are known in advance,
 * and many comparisons are exact. Other cases feed missing, damaged and genuine network files to
 * the engine. Buffers are held in a smart pointer that drops one reference, which lets the tests
 * use reference counts to tell a returned input from a new picture.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "testing/support/test_paths.h"
#include "testing/support/scratch_dir.h"
#include "vxblur/blur_mgr.h"
#include "vxblur/mask_refiner.h"
#include "vxblur/ml_blur.h"
#include "vxblur/network_segmenter.h"
#include "vxblur/pixel_formats.h"
#include "vxrtc_client/tests/line_sink.h"

namespace vxblur {
namespace {

using vxrtc::PlatformPixelBuffer;

// Drops a single reference rather than deleting, so two Buffers may hold the same picture if each
// owns a reference.
struct Unref {
  void operator()(PlatformPixelBuffer* b) const {
    if (b) b->Release();
  }
};
using Buffer = std::unique_ptr<PlatformPixelBuffer, Unref>;

// Shares the buffer's memory without copying: writes go through to the picture, and the buffer has
// to outlive the view.
cv::Mat View(PlatformPixelBuffer* b) {
  return cv::Mat(b->height(), b->width(), CV_8UC4, b->PlaneData(0), static_cast<size_t>(b->PlaneStride(0)));
}

// Smooth colours with a few hard edges, so blur and masks show.
Buffer Scene(int w, int h) {
  Buffer b(bufferCreate(w, h, vxrtc::kPixelFormatBGRA));
  cv::Mat m = View(b.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Blue grows to the right and green downwards, while red switches between 20 and 220 in
      // squares of 40 pixels. At width 160, pixel (80, 0) has blue 80 * 255 / 160 = 127 and red
      // 20.
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                                        static_cast<uint8_t>(((x / 40 + y / 40) % 2) * 200 + 20), 255);
    }
  }
  return b;
}

// A manager whose mask is left in columns 0 to 191 and right in the rest. The mask already has the
// model's size, so the segmenter's resize leaves the step between them sharp. Each object takes
// ownership of the one inside it.
std::unique_ptr<VXBlurMgr> FixedManager(float left, float right) {
  cv::Mat mask(kModelHeight, kModelWidth, CV_32F, cv::Scalar(right));
  mask(cv::Rect(0, 0, kModelWidth / 2, kModelHeight)).setTo(left);
  return std::unique_ptr<VXBlurMgr>(new VXBlurMgr(std::unique_ptr<MLBlur>(
      new MLBlur(std::unique_ptr<Segmenter>(new FixedMaskSegmenter(mask))))));
}

TEST(BlurPixelFormats, MidGreyStaysGrey) {
  Buffer grey(bufferCreate(64, 32, vxrtc::kPixelFormatI420));
  // Stride times rows covers the padding too, so the whole plane is filled whatever its stride.
  for (int p = 0; p < 3; ++p) std::memset(grey->PlaneData(p), 128, grey->PlaneStride(p) * grey->PlaneRows(p));
  Buffer bgra(convert_420Yp8_Cb8_Cr8ToARGB8888(grey.get()));
  ASSERT_TRUE(bgra);
  EXPECT_EQ(bgra->format(), vxrtc::kPixelFormatBGRA);
  // An odd row and column check the second pixel of a pair, which takes its chroma from the sample
  // it shares.
  EXPECT_EQ(View(bgra.get()).at<cv::Vec4b>(17, 33), cv::Vec4b(128, 128, 128, 255));
  Buffer back(convert_ARGB8888To420Yp8_Cb8_Cr8(bgra.get()));
  // The way back is exact as well, because the luma weights add up to one and the chroma weights
  // to zero.
  EXPECT_EQ(back->PlaneData(0)[5], 128);
  EXPECT_EQ(back->PlaneData(1)[5], 128);
  EXPECT_EQ(back->PlaneData(2)[5], 128);
}

TEST(BlurPixelFormats, RefusesWhatTheyDoNotConvert) {
  Buffer packed(bufferCreate(8, 8, vxrtc::kPixelFormat2vuy));
  // Not three planes: the buffer itself, one reference more.
  Buffer same(convert_420Yp8_Cb8_Cr8ToARGB8888(packed.get()));
  EXPECT_EQ(same.get(), packed.get());
  // One reference belongs to packed and one to same; both are released when the test ends.
  EXPECT_EQ(packed->RetainCount(), 2);
  // Both refuse because the source is not BGRA, and a refusal adds no reference.
  EXPECT_EQ(convert_ARGB8888To420Yp8_Cb8_Cr8(packed.get()), nullptr);
  EXPECT_EQ(convert_ARGB8888To422Yp8_Cb8_Cr8(packed.get()), nullptr);
  EXPECT_EQ(convert_422Yp8_Cb8_Cr8ToARGB8888(nullptr), nullptr);
}

// Pictures come back in their own format, or as 'BGRA'.
TEST(BlurManager, KeepsTheFormatOfCameraPictures) {
  auto manager = FixedManager(1.0f, 0.0f);
  Buffer scene = Scene(160, 90);
  // The input format beside the format expected back. The last two are read but not written by the
  // conversions, so they return as BGRA.
  const struct {
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {vxrtc::kPixelFormatI420, vxrtc::kPixelFormatI420}, {vxrtc::kPixelFormat2vuy, vxrtc::kPixelFormat2vuy},
      {vxrtc::kPixelFormatBGRA, vxrtc::kPixelFormatBGRA}, {vxrtc::kPixelFormat420f, vxrtc::kPixelFormatBGRA},
      {vxrtc::kPixelFormatYuvs, vxrtc::kPixelFormatBGRA},
  };
  for (const auto& c : cases) {
    Buffer in(bufferCreate(160, 90, c.in));
    for (int p = 0; p < in->PlaneCount(); ++p) std::memset(in->PlaneData(p), 100, in->PlaneStride(p) * in->PlaneRows(p));
    Buffer out(manager->applyBlurBG(in.get()));
    ASSERT_TRUE(out);
    // Even a BGRA input has to give a new picture, not the camera's own buffer.
    EXPECT_NE(out.get(), in.get());
    EXPECT_EQ(out->format(), c.out);
    EXPECT_EQ(out->width(), 160);
    EXPECT_EQ(out->height(), 90);
    // Only the test's reference is left, so the manager has kept none of its own after the call.
    EXPECT_EQ(in->RetainCount(), 1);
  }
}

TEST(BlurManager, MaskChoosesSourceOrBlurredBackground) {
  Buffer scene = Scene(320, 180);
  cv::Mat blurred;
  // The second argument is 5% of the picture's width, here 16. It has to match what the engine
  // uses, as the results are compared exactly.
  BlurredBackground(View(scene.get()), 320 * 0.05, &blurred);
  Buffer split(FixedManager(1.0f, 0.0f)->applyBlurBG(scene.get()));
  // A mask of 0.3 everywhere must count as pure background, not as a 30% blend.
  Buffer low(FixedManager(0.3f, 0.3f)->applyBlurBG(scene.get()));
  cv::Mat diff;
  // Away from the mask's edge the left is the picture itself.
  cv::absdiff(View(split.get())(cv::Rect(0, 0, 150, 180)), View(scene.get())(cv::Rect(0, 0, 150, 180)), diff);
  // The mask's step falls at column 160 of 320. Columns 150 to 169 are left out of both
  // comparisons, since the edge may be blended there.
  EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0);
  cv::absdiff(View(split.get())(cv::Rect(170, 0, 150, 180)), blurred(cv::Rect(170, 0, 150, 180)), diff);
  EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0);
  // The uniform mask has no edge, so here the whole picture is compared.
  cv::absdiff(View(low.get()), blurred, diff);
  EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0);
}

TEST(BlurManager, MissingBackgroundReturnsTheFrame) {
  vxrtc_client::testing::LineSink lines;
  auto manager = FixedManager(0.0f, 0.0f);
  Buffer scene = Scene(64, 36);
  Buffer out(manager->applyVirtualBG(scene.get(), "/nonexistent/background.png"));
  // A background that cannot be loaded gives back the very same frame with one more reference, not
  // a copy.
  EXPECT_EQ(out.get(), scene.get());
  EXPECT_EQ(scene->RetainCount(), 2);
  EXPECT_EQ(lines.Count("[virtualBK] customImage is nil."), 1);
  // An empty path is reported in words of its own, apart from those for a file that cannot be
  // read.
  Buffer none(manager->applyVirtualBG(scene.get(), ""));
  EXPECT_EQ(none.get(), scene.get());
  EXPECT_EQ(lines.Count("[virtualBK] custom file url is nil, filePath is "), 1);
}

TEST(BlurManager, BackgroundReplacesWhatTheMaskLeavesOut) {
  const vx_testing::ScratchDir scratch("vxblur_background");
  ASSERT_FALSE(scratch.path().empty());
  const std::string path = scratch.File("background.png");
  // One colour throughout, so the result does not depend on how the image is scaled or cropped to
  // the frame. Full alpha means that cairo's premultiplied format holds the same values.
  cv::Mat image(100, 200, CV_8UC4, cv::Scalar(10, 200, 30, 255));
  // Cairo only borrows image's pixels, so image must outlive the surface. The last argument is the
  // stride, 200 pixels of 4 bytes. On a little-endian CPU this format lies in memory as B, G, R,
  // A.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(image.data, CAIRO_FORMAT_ARGB32, 200, 100, 800);
  ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  auto manager = FixedManager(1.0f, 0.0f);
  Buffer scene = Scene(320, 180);
  // The second call repeats the same path, so anything kept from the first has to give the same
  // picture.
  for (int call = 0; call < 2; ++call) {
    Buffer out(manager->applyVirtualBG(scene.get(), path.c_str()));
    ASSERT_TRUE(out);
    // Column 300 lies in the half with mask 0 and shows the image; column 20 below lies in the
    // half with mask 1 and shows the scene.
    EXPECT_EQ(View(out.get()).at<cv::Vec4b>(90, 300), cv::Vec4b(10, 200, 30, 255));
    EXPECT_EQ(View(out.get()).at<cv::Vec4b>(90, 20), View(scene.get()).at<cv::Vec4b>(90, 20));
  }
  std::remove(path.c_str());
}

// Fails every time: the mask keeps what it was.
class FailingSegmenter : public Segmenter {
 public:
  bool Segment(const cv::Mat& /*picture*/, cv::Mat* /*mask*/) override { return false; }
  const char* Name() const override { return "failing"; }
};

TEST(BlurManager, EntriesAndMissingModel) {
  vxrtc_client::testing::LineSink lines;
  // Deleting null must be harmless, and still logs its entry line.
  DeleteVXBlurMgr(nullptr);
  EXPECT_EQ(lines.Count("void DeleteVXBlurMgr(IVXBlurMgr *)"), 1);
  // This program's folder holds no model: frames pass unchanged.
  IVXBlurMgr* manager = CreateVXBlurMgr();
  // A missing model does not make creation fail: the manager exists and simply has no segmenter.
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(lines.Count("IVXBlurMgr *CreateVXBlurMgr()"), 1);
  EXPECT_EQ(lines.Count("HRESULT VXBlurMgr::init()"), 1);
  EXPECT_EQ(lines.Count("Could not load Person.mlmodelc in the bundle resource"), 1);
  EXPECT_EQ(lines.Count("segmenter: none"), 1);
  Buffer scene = Scene(128, 72);
  Buffer out(manager->applyBlurBG(scene.get()));
  EXPECT_EQ(out.get(), scene.get());
  EXPECT_EQ(scene->RetainCount(), 2);
  // The manager goes while out and scene still hold the picture, which therefore must not depend
  // on it.
  DeleteVXBlurMgr(manager);
  EXPECT_EQ(lines.Count("virtual VXBlurMgr::~VXBlurMgr()"), 1);
}

// A damaged network file is refused at load; both calls then hand the frame
// back untouched.
TEST(BlurManager, BrokenNetworkFilePassesFramesThrough) {
  std::ifstream real(vx_testing::BinaryPath(VXBLUR_NETWORK_PATH), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  std::string unknownOperator = bytes;
  // The first operator code's name "Convolution2DTransposeBias" renamed.
  const size_t at = unknownOperator.find("Convolution2DTransposeBias");
  ASSERT_NE(at, std::string::npos);
  // Replacing one letter keeps the length, so the offsets within the file still hold and only the
  // operator lookup can fail.
  unknownOperator[at] = 'X';
  // 100 bytes of weights changed: still a network, not the shipped one.
  std::string changed = bytes;
  // Flips one bit in 100 bytes spaced 16 apart, starting from the middle of the file. The size
  // stays the same.
  for (size_t i = 0; i < 100; ++i) changed[changed.size() / 2 + i * 16] ^= 0x40;
  std::string error;
  // Shows that the changed bytes still pass as a network, which leaves the digest as the only
  // ground for refusing them in the last case below.
  ASSERT_TRUE(NetworkSegmenter::FromBytes(reinterpret_cast<const uint8_t*>(changed.data()), changed.size(), &error))
      << error;
  // Each content with the part of the log line that names its reason, so a file refused on other
  // grounds fails the test.
  const struct {
    const char* what;
    std::string content;
    const char* reason;
  } cases[] = {
      {"text", "not a network", "not a model file"},
      {"cut short", bytes.substr(0, bytes.size() / 2), "malformed"},
      {"unknown operator", unknownOperator, "unknown custom operator \"Xonvolution2DTransposeBias\""},
      {"changed weights", changed, "does not match its digest"},
  };
  const vx_testing::ScratchDir scratch("vxblur_bad_model");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  // The engine is given only the folder, so the file has to carry the name it looks for.
  const std::string path = dir + "/" + kNetworkFile;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // Create reads it. Truncating removes the previous case's bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    vxrtc_client::testing::LineSink lines;
    std::unique_ptr<MLBlur> engine = MLBlur::Create(dir);
    EXPECT_EQ(engine->segmenter(), nullptr);
    EXPECT_EQ(lines.Count("Could not load Person.mlmodelc in the bundle resource"), 1);
    EXPECT_EQ(lines.Count(c.reason), 1);
    Buffer scene = Scene(64, 36);
    Buffer blurred(engine->blur(scene.get()));
    Buffer replaced(engine->virtualBK(scene.get(), "/nonexistent.png"));
    EXPECT_EQ(blurred.get(), scene.get());
    EXPECT_EQ(replaced.get(), scene.get());
    // The scene's own reference and one each for the two results.
    EXPECT_EQ(scene->RetainCount(), 3);
  }
}

// The network beside the library is found and used.
TEST(BlurManager, LoadsTheBundledNetwork) {
  const std::string file = vx_testing::BinaryPath(VXBLUR_NETWORK_PATH);
  vxrtc_client::testing::LineSink lines;
  // Passes the folder alone, cut off before the last slash.
  std::unique_ptr<MLBlur> engine = MLBlur::Create(file.substr(0, file.rfind('/')));
  ASSERT_NE(engine->segmenter(), nullptr);
  EXPECT_STREQ(engine->segmenter()->Name(), "network");
  EXPECT_EQ(lines.Count("Could not load Person.mlmodelc"), 0);
}

// Until a segmentation succeeds the whole picture is background.
TEST(BlurManager, NoMaskYetShowsOnlyBackground) {
  std::unique_ptr<MLBlur> engine(new MLBlur(std::unique_ptr<Segmenter>(new FailingSegmenter())));
  Buffer scene = Scene(320, 180);
  // The segmenter fails on this very first frame, so there is no earlier mask to fall back on.
  Buffer out(engine->blur(scene.get()));
  cv::Mat blurred;
  BlurredBackground(View(scene.get()), 320 * 0.05, &blurred);
  cv::Mat diff;
  cv::absdiff(View(out.get()), blurred, diff);
  EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0);
}

// The engine's refinement at the mask's size against the full-size filter,
// one refiner through frames of changing sizes (odd ones too).
TEST(BlurMask, ReducedRefinementFollowsTheFullSizeOne) {
  cv::Mat mask(kModelHeight, kModelWidth, CV_32F, cv::Scalar(0));
  // The centre lies on the bottom edge, so only the upper half shows: a rounded shape 180 columns
  // wide that reaches up to row 66.
  cv::ellipse(mask, cv::Point(kModelWidth / 2, kModelHeight), cv::Size(90, 150), 0, 0, 360, cv::Scalar(1), -1);
  // Softens the outline, so the refinement gets values between 0 and 1. An empty size lets the
  // kernel follow from the sigma of 4.
  cv::GaussianBlur(mask, mask, cv::Size(), 4);
  const cv::Mat full(kModelHeight, kModelWidth, CV_32F, cv::Scalar(1));
  // Kept across all the sizes, so anything left over from a frame of another size would show up as
  // a difference.
  MaskRefiner refiner;
  const struct {
    int w;
    int h;
  } sizes[] = {{1280, 720}, {320, 180}, {1283, 723}, {640, 480}, {1280, 720}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    Buffer scene = Scene(size.w, size.h);
    const cv::Mat picture = View(scene.get());
    cv::Mat small;
    cv::resize(picture, small, mask.size(), 0, 0, cv::INTER_AREA);
    cv::Mat exact;
    cv::Mat reduced;
    RefineMask(mask, picture, &exact);
    refiner.Refine(mask, small, picture, &reduced);
    ASSERT_EQ(reduced.size(), picture.size());
    ASSERT_EQ(reduced.type(), CV_32F);
    const double both = cv::countNonZero((exact > 0.5) & (reduced > 0.5));
    const double either = cv::countNonZero((exact > 0.5) | (reduced > 0.5));
    // Pixels that both call person, over pixels that either does. With 980 shared out of 1000 the
    // ratio is 0.98 and passes.
    EXPECT_GT(both / either, 0.97);
    // The overlap looks only at the 0.5 line; this also limits the average difference of the soft
    // values to under 0.01.
    EXPECT_LT(cv::mean(cv::abs(exact - reduced))[0], 0.01);
    // A picture not larger than the mask takes the full-size filter itself.
    if (size.w <= kModelWidth) {
      EXPECT_EQ(cv::norm(exact, reduced, cv::NORM_INF), 0);
    }
    // Where the whole mask is the person, every pixel stays exactly 1.
    refiner.Refine(full, small, picture, &reduced);
    // Compared exactly, so even a small rounding error that made the person slightly transparent
    // would fail.
    EXPECT_EQ(cv::norm(reduced, cv::Mat(reduced.size(), CV_32F, cv::Scalar(1)), cv::NORM_INF), 0);
  }
}

}  // namespace
}  // namespace vxblur
