#include "vxblur/network_segmenter.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vxblur/area_reduce.h"
#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

// Beyond any segmentation network; a larger file is not one.
constexpr std::streamoff kMaxFileBytes = 64 << 20;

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
    ReduceByArea(picture, cv::Size(in.w, in.h), &m_scaled);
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
