// What the display and the OpenGL surface take: the largest window, and
// coordinates that fit an int and the X server's 16-bit positions.
#ifndef MODULES_WNDMAC_PLATFORM_SIZE_LIMITS_H_
#define MODULES_WNDMAC_PLATFORM_SIZE_LIMITS_H_

#include <cstdint>

namespace wndmac {

// X carries window positions as 16-bit numbers.
constexpr int kMinRootCoordinate = -32768;
constexpr int kMaxRootCoordinate = 32767;

struct SizeLimit {
  double width = kMaxRootCoordinate;
  double height = kMaxRootCoordinate;
};

// The screen's size times a small factor, no larger than |gl_max| (the
// surface's largest texture and renderbuffer side; 0 when not known yet).
SizeLimit DisplaySizeLimit(int gl_max);

// Cuts (w, h) to |limit| and logs one line naming |what| when it does;
// |keep_ratio| scales both sides alike. True when something was cut.
bool FitSize(double& w, double& h, const SizeLimit& limit, const char* what, bool keep_ratio = false);

// Toward zero and within the int range; NaN counts as 0.
int SaturatedInt(double v);

// |v| within [lo, hi], computed without overflow.
int ClampedInt(int64_t v, int lo, int hi);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_SIZE_LIMITS_H_
