// The person segmenter on the bundled network: the picture is stretched to
// the network's input, the network's mask back to the model size.
#ifndef VXBLUR_NETWORK_SEGMENTER_H_
#define VXBLUR_NETWORK_SEGMENTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vxblur/model/graph_runner.h"
#include "vxblur/segmenter.h"

namespace vxblur {

// The network file that ships beside the library.
constexpr char kNetworkFile[] = "selfie_segmentation_landscape.tflite";
// Multiply-adds (and values written) a network may take per frame: it runs
// on the capture thread, so it must stay within a frame's time. The shipped
// network takes 39.2 M; this leaves room for one a few times its size.
constexpr int64_t kMaxNetworkCost = int64_t{1} << 27;

class NetworkSegmenter : public Segmenter {
 public:
  // Null with *error when the file is missing, malformed, holds an
  // operator without a kernel here, does not map a colour picture to a
  // one-channel mask, costs more than kMaxNetworkCost a frame, or (Load
  // only) is not the file that ships beside the library.
  static std::unique_ptr<NetworkSegmenter> Load(const std::string& path, std::string* error);
  static std::unique_ptr<NetworkSegmenter> FromBytes(const uint8_t* data, size_t size, std::string* error);

  bool Segment(const cv::Mat& picture, cv::Mat* mask) override;
  const char* Name() const override { return "network"; }

 private:
  explicit NetworkSegmenter(std::unique_ptr<GraphRunner> runner) : m_runner(std::move(runner)) {}
  std::unique_ptr<GraphRunner> m_runner;
  cv::Mat m_scaled;
};

}  // namespace vxblur

#endif  // VXBLUR_NETWORK_SEGMENTER_H_
