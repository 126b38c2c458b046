// cv::resize's INTER_AREA reduction of a B,G,R,A picture. The two ratios
// the blur reduces by, a whole factor on both axes and three to two, are
// summed directly: OpenCV takes its general path for them, at five to
// twenty times the cost.
#ifndef VXBLUR_AREA_REDUCE_H_
#define VXBLUR_AREA_REDUCE_H_

#include <opencv2/core.hpp>

namespace vxblur {

void ReduceByArea(const cv::Mat& source, cv::Size size, cv::Mat* out);

}  // namespace vxblur

#endif  // VXBLUR_AREA_REDUCE_H_
