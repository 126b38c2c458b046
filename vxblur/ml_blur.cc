#include "vxblur/ml_blur.h"

#include <sys/stat.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "modules/gfxsupport/mac_util.h"
#include "vxblur/network_segmenter.h"
#include "vxblur/pixel_formats.h"
#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

using vxrtc::PlatformPixelBuffer;

constexpr char kOnnxModelFile[] = "/Person.onnx";
constexpr double kSigmaPerWidth = 0.05;
constexpr int kGuideRadius = 1;
constexpr double kGuideEpsilon = 0.05;
constexpr float kMaskLow = 0.3f;
constexpr float kMaskHigh = 1.0f;
// Sigmas above this run on a copy reduced so the sigma comes down to it;
// the blur hides what the reduction loses.
constexpr double kReducedSigma = 16.0;

cv::Mat View(PlatformPixelBuffer* buffer) {
  return cv::Mat(buffer->height(), buffer->width(), CV_8UC4, buffer->PlaneData(0),
                 static_cast<size_t>(buffer->PlaneStride(0)));
}

inline float Weight(float m) {
  const float t = std::min(1.0f, std::max(0.0f, (m - kMaskLow) / (kMaskHigh - kMaskLow)));
  return t * t * (3.0f - 2.0f * t);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The 8-bit B,G,R,A pixels of an image (cairo's layout).
cv::Mat ImagePixels(CGImage* image) {
  if (image->BitsPerComponent() != 8) image->SyncSurface();
  cairo_surface_t* surface = image->Surface();
  cairo_surface_flush(surface);
  return cv::Mat(image->Height(), image->Width(), CV_8UC4, cairo_image_surface_get_data(surface),
                 static_cast<size_t>(cairo_image_surface_get_stride(surface)));
}

}  // namespace

void RefineMask(const cv::Mat& mask, const cv::Mat& source, cv::Mat* refined) {
  cv::Mat p;
  cv::resize(mask, p, source.size(), 0, 0, cv::INTER_LINEAR);
  // The picture's luma guides the edges: a colour guide costs several times
  // more and moves the mask's edge little.
  cv::Mat grey;
  cv::Mat guide;
  cv::cvtColor(source, grey, cv::COLOR_BGRA2GRAY);
  grey.convertTo(guide, CV_32F, 1.0 / 255.0);
  // The guided filter of a grey guide: per window, p ~ a x guide + b.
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
  *refined = box(a).mul(guide) + box(b);
}

void BlurredBackground(const cv::Mat& source, double sigma, cv::Mat* out) {
  const int factor = std::max(1, static_cast<int>(sigma / kReducedSigma));
  if (factor == 1) {
    cv::GaussianBlur(source, *out, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    return;
  }
  const cv::Size reducedSize((source.cols + factor - 1) / factor, (source.rows + factor - 1) / factor);
  cv::Mat reduced;
  cv::resize(source, reduced, reducedSize, 0, 0, cv::INTER_AREA);
  const double sx = sigma * reducedSize.width / source.cols;
  const double sy = sigma * reducedSize.height / source.rows;
  cv::GaussianBlur(reduced, reduced, cv::Size(), sx, sy, cv::BORDER_REPLICATE);
  cv::resize(reduced, *out, source.size(), 0, 0, cv::INTER_LINEAR);
}

void BlendWithMask(const cv::Mat& source, const cv::Mat& background, const cv::Mat& mask, cv::Mat* out) {
  out->create(source.size(), CV_8UC4);
  for (int y = 0; y < source.rows; ++y) {
    const uint8_t* s = source.ptr<uint8_t>(y);
    const uint8_t* b = background.ptr<uint8_t>(y);
    const float* m = mask.ptr<float>(y);
    uint8_t* d = out->ptr<uint8_t>(y);
    for (int x = 0; x < source.cols; ++x, s += 4, b += 4, d += 4) {
      const float a = (static_cast<float>(s[3]) * (1.0f / 255.0f)) * Weight(m[x]);
      // b x (1 - a) + s x a, rounded; exact at a = 0 and a = 1.
      for (int c = 0; c < 4; ++c) {
        d[c] = static_cast<uint8_t>(static_cast<float>(b[c]) + (static_cast<float>(s[c]) - b[c]) * a + 0.5f);
      }
    }
  }
}

void FitBackground(const cv::Mat& image, int width, int height, cv::Mat* out) {
  const double frameAspect = static_cast<double>(width) / height;
  const double imageAspect = static_cast<double>(image.cols) / image.rows;
  double cropX = 0;
  double cropY = 0;
  double cropWidth = image.cols;
  double cropHeight = image.rows;
  if (imageAspect >= frameAspect) {
    cropWidth = image.rows * frameAspect;
    cropX = (image.cols - cropWidth) / 2;
  } else {
    cropHeight = image.cols / frameAspect;
    cropY = (image.rows - cropHeight) / 2;
  }
  const double sx = cropWidth / width;
  const double sy = cropHeight / height;
  // Pixel centres of the frame map onto the crop's.
  const cv::Matx23d toImage(sx, 0, cropX + 0.5 * sx - 0.5, 0, sy, cropY + 0.5 * sy - 0.5);
  cv::warpAffine(image, *out, toImage, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);
}

MLBlur::MLBlur(std::unique_ptr<Segmenter> segmenter)
    : m_segmenter(std::move(segmenter)), m_mask(kModelHeight, kModelWidth, CV_32F, cv::Scalar(0)) {}

std::unique_ptr<MLBlur> MLBlur::Create(const std::string& libraryDirectory) {
  std::unique_ptr<Segmenter> segmenter;
  const std::string networkPath = libraryDirectory + "/" + kNetworkFile;
  std::string error;
  segmenter = NetworkSegmenter::Load(networkPath, &error);
  if (!segmenter) {
    vxrtc_client::dprintError("%s, %s\n", "MLBlur::Create", error.c_str());
    // A network of the same interface dropped beside the library instead.
    const std::string onnxPath = libraryDirectory + kOnnxModelFile;
    if (FileExists(onnxPath)) segmenter = ModelSegmenter::Load(onnxPath);
  }
  if (!segmenter) {
    vxrtc_client::dprintError("Could not load Person.mlmodelc in the bundle resource\n");
    vxrtc_client::dprintInfo("%s, segmenter: none, frames pass unchanged\n", "MLBlur::Create");
  } else {
    vxrtc_client::dprintInfo("%s, segmenter: %s\n", "MLBlur::Create", segmenter->Name());
  }
  return std::unique_ptr<MLBlur>(new MLBlur(std::move(segmenter)));
}

PlatformPixelBuffer* MLBlur::blur(PlatformPixelBuffer* frame) { return Apply(frame, nullptr); }

PlatformPixelBuffer* MLBlur::virtualBK(PlatformPixelBuffer* frame, const char* path) {
  if (!frame) return nullptr;
  if (!m_segmenter) return frame->Retain();
  if (!path || !*path) {
    vxrtc_client::dprintError("[virtualBK] custom file url is nil, filePath is %s\n", path ? path : "(null)");
    return frame->Retain();
  }
  const bool cached = m_customPath == path && m_customBackground.cols == frame->width() &&
                      m_customBackground.rows == frame->height();
  if (!cached && !LoadBackground(path, frame->width(), frame->height())) return frame->Retain();
  return Apply(frame, &m_customBackground);
}

bool MLBlur::LoadBackground(const char* path, int width, int height) {
  CGImage* image = nullptr;
  MacUtil::LoadImage(path, image);
  if (!image || width < 1 || height < 1) {
    vxrtc_client::dprintError("[virtualBK] customImage is nil.\n");
    if (image) image->Release();
    return false;
  }
  try {
    cv::Mat fitted;
    FitBackground(ImagePixels(image), width, height, &fitted);
    m_customBackground = fitted;
    m_customPath = path;
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "MLBlur::LoadBackground", e.what());
    image->Release();
    return false;
  }
  image->Release();
  return true;
}

PlatformPixelBuffer* MLBlur::Apply(PlatformPixelBuffer* frame, const cv::Mat* background) {
  if (!frame) return nullptr;
  // Without a model there is no person to keep: the frame itself.
  if (!m_segmenter) return frame->Retain();
  PlatformPixelBuffer* source = ConvertToBGRA(frame);
  if (!source) return nullptr;
  const uint32_t format = frame->format();
  PlatformPixelBuffer* out = nullptr;
  try {
    const cv::Mat src = View(source);
    cv::Mat small;
    cv::resize(src, small, cv::Size(kModelWidth, kModelHeight), 0, 0, cv::INTER_AREA);
    m_segmenter->Segment(small, &m_mask);
    cv::Mat refined;
    RefineMask(m_mask, src, &refined);
    cv::Mat blurred;
    if (!background) BlurredBackground(src, src.cols * kSigmaPerWidth, &blurred);
    out = bufferCreate(src.cols, src.rows, vxrtc::kPixelFormatBGRA);
    if (out) {
      cv::Mat target = View(out);
      BlendWithMask(src, background ? *background : blurred, refined, &target);
    }
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "MLBlur::Apply", e.what());
    if (out) out->Release();
    out = nullptr;
  }
  source->Release();
  if (!out) return nullptr;
  PlatformPixelBuffer* restored = out;
  if (format == vxrtc::kPixelFormatI420) {
    restored = convert_ARGB8888To420Yp8_Cb8_Cr8(out);
    out->Release();
  } else if (format == vxrtc::kPixelFormat2vuy) {
    restored = convert_ARGB8888To422Yp8_Cb8_Cr8(out);
    out->Release();
  }
  return restored;
}

}  // namespace vxblur
