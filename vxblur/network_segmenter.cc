/*
 * Loads a segmentation network only after a chain of checks, then runs it on one picture at a
 * time. Load reads the whole file, hands the bytes to FromBytes and compares their digest last;
 * FromBytes parses them into a graph, plans a runner and checks its shape and cost. Segment writes
 * the scaled picture straight into the runner's input, runs it and resizes the output into the
 * caller's mask. The runner and the scaled picture are reused from call to call, so one segmenter
 * cannot serve two threads at once.
 */
#include "vxblur/network_segmenter.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <openssl/evp.h>
#include <opencv2/imgproc.hpp>

#include "vxblur/area_reduce.h"
#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

// Beyond any segmentation network; a larger file is not one.
constexpr std::streamoff kMaxFileBytes = 64 << 20;

// The SHA-256 of the file that ships beside the library, in hex.
constexpr char kNetworkSha256[] = VXBLUR_NETWORK_SHA256;

// The high half of a byte comes first, so 0x3f becomes "3f". Digits are lower case, and the digest
// compared with the result has to be too. A failed digest gives an empty string.
std::string Sha256Hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::unique_ptr<NetworkSegmenter> NetworkSegmenter::Load(const std::string& path, std::string* error) {
  // Opened at the end so that tellg below gives the size; the read then needs the seek back to 0.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return nullptr;
  }
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, so the lower bound catches that as well as an empty file.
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
  // Parsing comes before the digest check, so a malformed file is reported with the parser's own
  // reason rather than as a mismatch.
  std::unique_ptr<NetworkSegmenter> segmenter = FromBytes(bytes.data(), bytes.size(), error);
  // A file that reads as a network yet is not the one shipped (changed in
  // the cache or beside the library) is refused all the same.
  if (segmenter && Sha256Hex(bytes.data(), bytes.size()) != kNetworkSha256) {
    *error = path + " does not match its digest " + kNetworkSha256;
    return nullptr;
  }
  return segmenter;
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
  if (runner->cost() > kMaxNetworkCost) {
    *error = "the network's " + std::to_string(runner->cost()) + " multiply-adds a frame are past the bound of " +
             std::to_string(kMaxNetworkCost);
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
        // The picture is B, G, R, A and the network takes R first, hence the reversed indices;
        // alpha is dropped.
        values[0] = p[2] * (1.0f / 255.0f);
        values[1] = p[1] * (1.0f / 255.0f);
        values[2] = p[0] * (1.0f / 255.0f);
      }
    }
    m_runner->Run();
    const kernels::Dims out = m_runner->outputDims();
    // This only wraps the runner's output. The resize below writes the values into mask, so they
    // outlast the next Run.
    const cv::Mat result(out.h, out.w, CV_32F, const_cast<float*>(m_runner->output()));
    cv::resize(result, *mask, cv::Size(kModelWidth, kModelHeight), 0, 0, cv::INTER_LINEAR);
    return true;
  } catch (const cv::Exception& e) {
    vxrtc_client::dprintError("%s, %s\n", "NetworkSegmenter::Segment", e.what());
    return false;
  }
}

}  // namespace vxblur
