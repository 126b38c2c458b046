// A V4L2 camera node that exists only in the test program: linked into it,
// it answers libv4l2's entry points for one device path and hands the rest
// to libv4l2. The device's own format is YUYV 640 x 480; it gives YU12 or
// UYVY as asked, at about 30 frames/s, the frame number in the luma of
// pixel (1, 0).
#ifndef TESTING_V4L2_BLUR_V4L2_STANDIN_H_
#define TESTING_V4L2_BLUR_V4L2_STANDIN_H_

namespace v4l2_standin {

constexpr char kCard[] = "Stand-in Camera";
constexpr char kBusInfo[] = "standin:usb-1";

// Answers for path from now on (null: none); the dequeue fails with EIO
// after failAfter frames (negative: never).
void Install(const char* path, long failAfter);
// Frames dequeued since Install.
long FramesServed();
// Whether every node opened was closed and every mapping undone.
bool AllReleased();

}  // namespace v4l2_standin

#endif  // TESTING_V4L2_BLUR_V4L2_STANDIN_H_
