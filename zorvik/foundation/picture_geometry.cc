#include "zorvik/foundation/picture_geometry.h"

#include "zorvik/foundation/kernel_log.h"

namespace {

double Aspect(long long w, long long h) { return h > 0 ? static_cast<double>(w) / static_cast<double>(h) : 0.0; }

long long RoundUpTo4(long long v) { return v % 4 ? v + (4 - v % 4) : v; }

struct Fit {
  long long x, y, w, h;
  bool letterbox;
};

Fit FitInto(long long srcW, long long srcH, long long dstW, long long dstH) {
  const double src = Aspect(srcW, srcH);
  const double dst = Aspect(dstW, dstH);
  Fit f{};
  if (src > dst) {
    f.letterbox = true;
    f.w = dstW;
    f.h = RoundUpTo4(static_cast<long long>(static_cast<double>(dstW) / src));
    if (f.h > dstH) f.h = dstH;
    f.y = (dstH - f.h) / 2;
  } else {
    f.h = dstH;
    f.w = RoundUpTo4(static_cast<long long>(src * static_cast<double>(dstH)));
    if (f.w > dstW) f.w = dstW;
    f.x = (dstW - f.w) / 2;
  }
  return f;
}

}  // namespace

int gcd(int a, int b) {
  while (b != 0) {
    const int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

void GetVideoRegion(int srcW, int srcH, int dstW, int dstH, int& x, int& y, int& w, int& h) {
  const Fit f = FitInto(srcW, srcH, dstW, dstH);
  x = static_cast<int>(f.x);
  y = static_cast<int>(f.y);
  w = static_cast<int>(f.w);
  h = static_cast<int>(f.h);
}

void CalcDispRect(unsigned srcW, unsigned srcH, unsigned dstW, unsigned dstH, unsigned& left, unsigned& top,
                  unsigned& w, unsigned& h) {
  left = 0;
  top = 0;
  w = dstW;
  h = dstH;
  if (srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0) return;
  const Fit f = FitInto(srcW, srcH, dstW, dstH);
  left = static_cast<unsigned>(f.x);
  top = static_cast<unsigned>(f.y);
  w = static_cast<unsigned>(f.w);
  h = static_cast<unsigned>(f.h);
  if (f.letterbox) {
    zorvik::dprintf("[CalcDispRect] in letterbox mode, new top: %d, orig dst height: %d, new dst height: %d\n", top,
                    dstH, h);
  } else {
    zorvik::dprintf("[CalcDispRect] in pillarbox mode, new left: %d, orig dst width: %d, new dst width: %d\n", left,
                    dstW, w);
  }
}
