#include "vxblur/ml_blur.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "modules/gfxsupport/mac_util.h"
#include "vxblur/area_reduce.h"
#include "vxblur/model/two_builds.h"
#include "vxblur/network_segmenter.h"
#include "vxblur/pixel_formats.h"
#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

using vxrtc::PlatformPixelBuffer;

constexpr char kOnnxModelFile[] = "/Person.onnx";
constexpr double kSigmaPerWidth = 0.05;
constexpr float kMaskLow = 0.3f;
constexpr float kMaskHigh = 1.0f;
constexpr int kBlendShift = 8;
constexpr int kBlendOne = 1 << kBlendShift;
// Sigmas above this run on a copy reduced so the sigma comes down to it;
// the blur hides most of what the reduction loses: against the full-size
// blur at sigma 64 on a 1280-pixel frame, under 1 of 255 on average and up
// to 12 at the finest detail of a photograph.
constexpr double kReducedSigma = 8.0;

cv::Mat View(PlatformPixelBuffer* buffer) {
  return cv::Mat(buffer->height(), buffer->width(), CV_8UC4, buffer->PlaneData(0),
                 static_cast<size_t>(buffer->PlaneStride(0)));
}

VXBLUR_BODY float Weight(float m) {
  const float t = std::min(1.0f, std::max(0.0f, (m - kMaskLow) / (kMaskHigh - kMaskLow)));
  return t * t * (3.0f - 2.0f * t);
}

BGRARows Rows(cv::Mat& picture) { return {picture.data, picture.step[0], picture.cols, picture.rows}; }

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

// a in 1/256 steps of the source's alpha times the mask's weight.
VXBLUR_BODY void BlendWeightsBody(const uint8_t* __restrict s, const float* __restrict m, int cols,
                                  uint16_t* __restrict a) {
  for (int x = 0; x < cols; ++x) {
    const uint16_t w = static_cast<uint16_t>(
        static_cast<int32_t>(static_cast<float>(s[4 * x + 3]) * (kBlendOne / 255.0f) * Weight(m[x]) + 0.5f));
    for (int c = 0; c < 4; ++c) a[4 * x + c] = w;
  }
}

// (s x a + b x (256 - a)) / 256, rounded; exact at a = 0 and 256, and
// within 16 bits for 8-bit components.
VXBLUR_BODY void BlendRowBody(const uint8_t* __restrict s, const uint8_t* __restrict b, const uint16_t* __restrict a,
                              int count, uint8_t* __restrict d) {
  for (int i = 0; i < count; ++i) {
    const uint16_t mixed = static_cast<uint16_t>(s[i] * a[i] + b[i] * (kBlendOne - a[i]) + kBlendOne / 2);
    d[i] = static_cast<uint8_t>(mixed >> kBlendShift);
  }
}

// Eight floats: one AVX register, or two SSE ones in the plain build.
typedef float Floats8 __attribute__((vector_size(32)));
constexpr int kFloats8 = 8;
constexpr int kSumRegisters = 4;

// out = the sum of taps[k] x rows[k] over k < n, count values; the sums of
// a block of values stay in registers along the taps.
VXBLUR_BODY void WeightedSumBody(const float* const* rows, const float* taps, int n, int count,
                                 float* __restrict out) {
  constexpr int kBlock = kSumRegisters * kFloats8;
  int i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    Floats8 acc[kSumRegisters] = {};
    for (int k = 0; k < n; ++k) {
      const float w = taps[k];
      for (int v = 0; v < kSumRegisters; ++v) {
        Floats8 r;
        std::memcpy(&r, rows[k] + i + v * kFloats8, sizeof r);
        acc[v] += w * r;
      }
    }
    for (int v = 0; v < kSumRegisters; ++v) std::memcpy(out + i + v * kFloats8, &acc[v], sizeof acc[v]);
  }
  for (; i < count; ++i) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += taps[k] * rows[k][i];
    out[i] = sum;
  }
}

VXBLUR_TWO_BUILDS(WeightedSum, (const float* const* rows, const float* taps, int n, int count, float* out),
                  (rows, taps, n, count, out))

// The weights of one axis as cv::GaussianBlur takes them for 8-bit
// pictures: three sigmas each side, summing to one.
std::vector<float> GaussianTaps(double sigma) {
  const int n = std::max(3, cvRound(sigma * 3 * 2 + 1) | 1);
  std::vector<double> w(n);
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double d = i - (n - 1) / 2.0;
    w[i] = std::exp(-d * d / (2 * sigma * sigma));
    sum += w[i];
  }
  std::vector<float> taps(n);
  for (int i = 0; i < n; ++i) taps[i] = static_cast<float>(w[i] / sum);
  return taps;
}

// cv::GaussianBlur of a CV_8UC4 picture with edge pixels repeated, its sums
// in float rather than 16-bit fixed point, which on a small picture with a
// wide window costs several times less. Rows first, into a float copy,
// then columns.
void GaussianBlurInFloat(cv::Mat& picture, double sx, double sy) {
  const std::vector<float> across = GaussianTaps(sx);
  const std::vector<float> down = GaussianTaps(sy);
  const int rx = static_cast<int>(across.size()) / 2;
  const int ry = static_cast<int>(down.size()) / 2;
  const int cols = picture.cols;
  const int count = cols * 4;
  std::vector<float> padded(static_cast<size_t>(cols + 2 * rx) * 4);
  cv::Mat rows(picture.rows, count, CV_32F);
  std::vector<const float*> taps(std::max(across.size(), down.size()));
  for (int k = 0; k < 2 * rx + 1; ++k) taps[k] = padded.data() + 4 * k;
  for (int y = 0; y < picture.rows; ++y) {
    const uint8_t* p = picture.ptr<uint8_t>(y);
    for (int x = -rx; x < cols + rx; ++x) {
      const uint8_t* q = p + 4 * std::min(cols - 1, std::max(0, x));
      for (int c = 0; c < 4; ++c) padded[4 * (x + rx) + c] = q[c];
    }
    WeightedSum(taps.data(), across.data(), 2 * rx + 1, count, rows.ptr<float>(y));
  }
  std::vector<float> sum(count);
  for (int y = 0; y < picture.rows; ++y) {
    for (int k = 0; k < 2 * ry + 1; ++k) taps[k] = rows.ptr<float>(std::min(picture.rows - 1, std::max(0, y + k - ry)));
    WeightedSum(taps.data(), down.data(), 2 * ry + 1, count, sum.data());
    uint8_t* d = picture.ptr<uint8_t>(y);
    for (int i = 0; i < count; ++i) d[i] = cv::saturate_cast<uint8_t>(sum[i]);
  }
}

VXBLUR_TWO_BUILDS(BlendWeights, (const uint8_t* s, const float* m, int cols, uint16_t* a), (s, m, cols, a))
VXBLUR_TWO_BUILDS(BlendRow, (const uint8_t* s, const uint8_t* b, const uint16_t* a, int count, uint8_t* d),
                  (s, b, a, count, d))

}  // namespace

void BlurredBackground(const cv::Mat& source, double sigma, cv::Mat* out) {
  const int factor = std::max(1, static_cast<int>(sigma / kReducedSigma));
  if (factor == 1) {
    cv::GaussianBlur(source, *out, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    return;
  }
  const cv::Size reducedSize((source.cols + factor - 1) / factor, (source.rows + factor - 1) / factor);
  cv::Mat reduced;
  ReduceByArea(source, reducedSize, &reduced);
  const double sx = sigma * reducedSize.width / source.cols;
  const double sy = sigma * reducedSize.height / source.rows;
  GaussianBlurInFloat(reduced, sx, sy);
  cv::resize(reduced, *out, source.size(), 0, 0, cv::INTER_LINEAR);
}

void BlendWithMask(const cv::Mat& source, const cv::Mat& background, const cv::Mat& mask, cv::Mat* out) {
  BlendWithMaskRows(
      source, background, [&mask](int y) { return mask.ptr<float>(y); }, out);
}

void BlendWithMaskRows(const cv::Mat& source, const cv::Mat& background,
                       const std::function<const float*(int y)>& maskRow, cv::Mat* out) {
  out->create(source.size(), CV_8UC4);
  const int cols = source.cols;
  // Per component, not per pixel, so both loops run along plain arrays and
  // vectorise: the pixel's weight repeated over its four components.
  std::vector<uint16_t> weights(static_cast<size_t>(cols) * 4);
  for (int y = 0; y < source.rows; ++y) {
    BlendWeights(source.ptr<uint8_t>(y), maskRow(y), cols, weights.data());
    BlendRow(source.ptr<uint8_t>(y), background.ptr<uint8_t>(y), weights.data(), cols * 4, out->ptr<uint8_t>(y));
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
  const bool cached =
      m_customPath == path && m_customBackground.cols == frame->width() && m_customBackground.rows == frame->height();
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

void MLBlur::ModelInput(const cv::Mat& source) {
  const cv::Size model(kModelWidth, kModelHeight);
  if (source.cols < 2 * kModelWidth || source.rows < 2 * kModelHeight) {
    cv::resize(source, m_small, model, 0, 0, cv::INTER_AREA);
    return;
  }
  // The area reduction of an uneven ratio costs twenty times that of
  // halving: halved by area first, the rest, under two to one, is
  // bilinear.
  cv::resize(source, m_half, cv::Size(source.cols / 2, source.rows / 2), 0, 0, cv::INTER_AREA);
  cv::resize(m_half, m_small, model, 0, 0, cv::INTER_LINEAR);
}

void MLBlur::Blend(const cv::Mat& source, const cv::Mat& background, cv::Mat* out) {
  if (!MaskRefiner::Reduces(m_small, source)) {
    m_refiner.Refine(m_mask, m_small, source, &m_refined);
    BlendWithMask(source, background, m_refined, out);
    return;
  }
  // Each refined row is blended as it is made: the full-size mask is never
  // written out and read back.
  m_refiner.Prepare(m_mask, m_small, source);
  m_maskRow.resize(source.cols);
  BlendWithMaskRows(
      source, background,
      [this, &source](int y) {
        m_refiner.RowOf(source, y, m_maskRow.data());
        return m_maskRow.data();
      },
      out);
}

PlatformPixelBuffer* MLBlur::Apply(PlatformPixelBuffer* frame, const cv::Mat* background) {
  if (!frame) return nullptr;
  // Without a model there is no person to keep: the frame itself.
  if (!m_segmenter) return frame->Retain();
  const uint32_t format = frame->format();
  const bool restore = format == vxrtc::kPixelFormatI420 || format == vxrtc::kPixelFormat2vuy;
  PlatformPixelBuffer* out = nullptr;
  try {
    // The frame's pixels as they are when it is B,G,R,A, else converted
    // into the picture kept across frames.
    cv::Mat src;
    if (format == vxrtc::kPixelFormatBGRA) {
      if (frame->width() < 1 || frame->height() < 1 || frame->PlaneCount() < 1) return nullptr;
      src = View(frame);
    } else {
      m_source.create(std::max(frame->height(), 1), std::max(frame->width(), 1), CV_8UC4);
      if (!ConvertIntoBGRA(frame, Rows(m_source))) return nullptr;
      src = m_source;
    }
    ModelInput(src);
    m_segmenter->Segment(m_small, &m_mask);
    if (!background) BlurredBackground(src, src.cols * kSigmaPerWidth, &m_blurred);
    const cv::Mat& behind = background ? *background : m_blurred;
    if (restore) {
      Blend(src, behind, &m_blended);
      out = format == vxrtc::kPixelFormatI420 ? convert_ARGB8888To420Yp8_Cb8_Cr8(Rows(m_blended))
                                              : convert_ARGB8888To422Yp8_Cb8_Cr8(Rows(m_blended));
    } else {
      out = bufferCreate(src.cols, src.rows, vxrtc::kPixelFormatBGRA);
      if (out) {
        cv::Mat target = View(out);
        Blend(src, behind, &target);
      }
    }
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "MLBlur::Apply", e.what());
    if (out) out->Release();
    out = nullptr;
  }
  return out;
}

}  // namespace vxblur
