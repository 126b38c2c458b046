// A stand-in for one V4L2 video capture node, for tests on machines without
// cameras or kernel modules. Load it with LD_PRELOAD (or link it into a test
// program, before libc): it answers open/close/ioctl/mmap/munmap/poll for
// one node path and passes every other call to the C library. glob() of a
// pattern that matches the node path, or /dev/video0, lists the node too,
// so a client that looks for /dev/video* nodes finds it.
//
// Configuration, read from the environment when the node is first opened
// or listed (or set in-process with vx_v4l2_standin_configure):
//   VX_V4L2_NODE     the node's path, e.g. /tmp/x/video7 (required)
//   VX_V4L2_CARD     the card name (default "Standin Camera")
//   VX_V4L2_BUS      the bus info (default "usb-standin-1")
//   VX_V4L2_FORMATS  the enumeration table: entries separated by spaces,
//                    FOURCC:WxH@RATES where RATES is a comma list of
//                    discrete rates ("30,15") or one continuous range
//                    ("1-30"); e.g. "YUYV:1280x720@30 MJPG:640x480@1-30".
//                    Default "YUYV:1280x720@30".
//   VX_V4L2_FRAMES   frame files served for a format and size, separated
//                    by ';': FOURCC:WxH=path. Raw formats (YUYV, NV12) are
//                    whole frames back to back; MJPG is JPEG pictures back
//                    to back. Served in a loop; a format without a file
//                    gets mid-grey frames.
//   VX_V4L2_GONE     a path: while that file exists the node has vanished.
// Frames are served at the rate the client set with VIDIOC_S_PARM, or the
// size's first rate (the range's maximum).
#ifndef TESTING_V4L2_V4L2_STANDIN_H_
#define TESTING_V4L2_V4L2_STANDIN_H_

#define VX_V4L2_STANDIN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the environment's configuration; null values keep the
// environment's (or default) value. Closes nothing already open.
VX_V4L2_STANDIN_API void vx_v4l2_standin_configure(const char* node, const char* card, const char* bus, const char* formats,
                                                   const char* frames);
// Makes the node vanish (open, ioctls and poll fail with ENODEV) or return.
VX_V4L2_STANDIN_API void vx_v4l2_standin_set_gone(int gone);
// Frames handed to the client (DQBUF) since the process started.
VX_V4L2_STANDIN_API unsigned long vx_v4l2_standin_frames_served(void);
// Frames a second the streaming node was set to (0 when none streams).
VX_V4L2_STANDIN_API unsigned vx_v4l2_standin_streaming_rate(void);

#ifdef __cplusplus
}
#endif

#endif  // TESTING_V4L2_V4L2_STANDIN_H_
