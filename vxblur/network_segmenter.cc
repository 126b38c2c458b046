#include "vxblur/network_segmenter.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

// Beyond any segmentation network; a larger file is not one.
constexpr std::streamoff kMaxFileBytes = 64 << 20;

// cv::resize's INTER_AREA for a reduction of exactly three to two on both
// axes (the model size to the network's), which otherwise takes its
// general path at twenty times the cost. Along each axis an output pixel
// covers one whole source pixel and half of its neighbour: of each three
// source pixels, the first whole and half the second, then half the
// second and the third whole.
void ReduceThreeToTwo(const cv::Mat& in, cv::Mat* out) {
  out->create(in.rows * 2 / 3, in.cols * 2 / 3, CV_8UC4);
  const int components = in.cols * 4;
  std::vector<float> near(components);
  std::vector<float> far(components);
  constexpr float kScale = 1.0f / 2.25f;
  for (int oy = 0; oy < out->rows; oy += 2) {
    const uint8_t* __restrict r0 = in.ptr<uint8_t>(oy / 2 * 3);
    const uint8_t* __restrict r1 = in.ptr<uint8_t>(oy / 2 * 3 + 1);
    const uint8_t* __restrict r2 = in.ptr<uint8_t>(oy / 2 * 3 + 2);
    float* __restrict n = near.data();
    float* __restrict f = far.data();
    for (int i = 0; i < components; ++i) {
      n[i] = r0[i] + 0.5f * r1[i];
      f[i] = 0.5f * r1[i] + r2[i];
    }
    const float* rows[2] = {near.data(), far.data()};
    for (int k = 0; k < 2; ++k) {
      const float* t = rows[k];
      uint8_t* d = out->ptr<uint8_t>(oy + k);
      for (int ox = 0; ox < out->cols; ox += 2) {
        const float* p = t + ox / 2 * 12;
        for (int c = 0; c < 4; ++c) {
          d[4 * ox + c] = cv::saturate_cast<uint8_t>((p[c] + 0.5f * p[4 + c]) * kScale);
          d[4 * ox + 4 + c] = cv::saturate_cast<uint8_t>((0.5f * p[4 + c] + p[8 + c]) * kScale);
        }
      }
    }
  }
}

// The picture brought to the network's input size by area.
void Scale(const cv::Mat& picture, cv::Size size, cv::Mat* out) {
  if (picture.cols * 2 == size.width * 3 && picture.rows * 2 == size.height * 3 && size.width % 2 == 0 &&
      size.height % 2 == 0) {
    ReduceThreeToTwo(picture, out);
    return;
  }
  cv::resize(picture, *out, size, 0, 0, cv::INTER_AREA);
}

}  // namespace

std::unique_ptr<NetworkSegmenter> NetworkSegmenter::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return nullptr;
  }
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxFileBytes) {
    *error = path + " has no plausible size";
    return nullptr;
  }
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    *error = "cannot read " + path;
    return nullptr;
  }
  return FromBytes(bytes.data(), bytes.size(), error);
}

std::unique_ptr<NetworkSegmenter> NetworkSegmenter::FromBytes(const uint8_t* data, size_t size, std::string* error) {
  ModelGraph graph;
  if (!ReadModelGraph(data, size, &graph, error)) return nullptr;
  std::unique_ptr<GraphRunner> runner = GraphRunner::Plan(graph, error);
  if (!runner) return nullptr;
  if (runner->inputDims().c != 3 || runner->outputDims().c != 1) {
    *error = "the network does not map a colour picture to a one-channel mask";
    return nullptr;
  }
  return std::unique_ptr<NetworkSegmenter>(new NetworkSegmenter(std::move(runner)));
}

bool NetworkSegmenter::Segment(const cv::Mat& picture, cv::Mat* mask) {
  if (picture.type() != CV_8UC4) return false;
  try {
    const kernels::Dims in = m_runner->inputDims();
    Scale(picture, cv::Size(in.w, in.h), &m_scaled);
    // R, G, B in 0..1, rows of the network's width.
    float* values = m_runner->input();
    for (int y = 0; y < in.h; ++y) {
      const uint8_t* p = m_scaled.ptr<uint8_t>(y);
      for (int x = 0; x < in.w; ++x, p += 4, values += 3) {
        values[0] = p[2] * (1.0f / 255.0f);
        values[1] = p[1] * (1.0f / 255.0f);
        values[2] = p[0] * (1.0f / 255.0f);
      }
    }
    m_runner->Run();
    const kernels::Dims out = m_runner->outputDims();
    const cv::Mat result(out.h, out.w, CV_32F, const_cast<float*>(m_runner->output()));
    cv::resize(result, *mask, cv::Size(kModelWidth, kModelHeight), 0, 0, cv::INTER_LINEAR);
    return true;
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "NetworkSegmenter::Segment", e.what());
    return false;
  }
}

}  // namespace vxblur
