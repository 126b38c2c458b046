// CPU-side pixel work of the textures: the colour filters run before an
// upload and the drawing of an image into premultiplied rows.
#include <algorithm>
#include <cstring>

#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/platform/pixel_order.h"
#include "modules/scenegl/texture.h"

// Each argument keeps only its low byte, so a multiplier lies in 0..255, where Multiply takes 128
// as unchanged.
Gamma::Gamma(int alpha, int red, int green, int blue, char*)
    : multipliers(static_cast<uint8_t>(alpha), static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                  static_cast<uint8_t>(blue)) {}

// A command is stored as the index of its name, so kNames must keep the order of the GammaCmd
// values. Null and unknown names add nothing; repeats are kept and run again.
void Gamma::AddGammaCommand(const char* name) {
  static const char* const kNames[] = {"invert", "avg", "max", "min", "boost", "reduce"};
  if (!name) return;
  for (int i = 0; i < 6; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      commands.push_back(static_cast<GammaCmd>(i));
      return;
    }
  }
}

namespace {

// Fixed point with 7 fraction bits: 128 leaves a byte as it is and 64 halves it. For c = 200, m =
// 255 gives 51000 >> 7 = 398, which is stored as 255.
inline unsigned char Multiply(unsigned char c, unsigned int m) { return static_cast<unsigned char>(std::min(255u, (c * m) >> 7)); }

// One command over colour bytes c[0..2]; a is the alpha byte, or 255 when
// the pixel has none and the plain form runs.
void RunCommand(Gamma::GammaCmd cmd, unsigned char* c, int a, bool premultiplied) {
  switch (cmd) {
    case Gamma::GAMMA_INVERT:
      // Premultiplied colour must not exceed its alpha, so the inverse is taken from a: with a =
      // 128, 100 becomes 28 and a byte above 128 becomes 0. The plain form turns 100 into 155.
      for (int i = 0; i < 3; ++i) c[i] = premultiplied ? (c[i] < a ? a - c[i] : 0) : 255 - c[i];
      break;
    case Gamma::GAMMA_AVG: {
      const unsigned char v = static_cast<unsigned char>((c[0] + c[1] + c[2]) / 3);
      c[0] = c[1] = c[2] = v;
      break;
    }
    case Gamma::GAMMA_MAX: {
      const unsigned char v = std::max({c[0], c[1], c[2]});
      c[0] = c[1] = c[2] = v;
      break;
    }
    case Gamma::GAMMA_MIN: {
      const unsigned char v = std::min({c[0], c[1], c[2]});
      c[0] = c[1] = c[2] = v;
      break;
    }
    case Gamma::GAMMA_BOOST:
      for (int i = 0; i < 3; ++i)
        c[i] = static_cast<unsigned char>(premultiplied ? std::min(c[i] + a / 2, a) : std::min(c[i] + 127, 255));
      break;
    case Gamma::GAMMA_REDUCE:
      for (int i = 0; i < 3; ++i)
        c[i] = static_cast<unsigned char>(premultiplied ? std::max(c[i] - a / 2, 0) : std::max(c[i] - 127, 0));
      break;
  }
}

}  // namespace

// Filters the rows in place: a pixel runs the commands in list order, then the multipliers, so
// these scale the filtered colour. Byte 3 is read but not written. A format outside the switch
// leaves the pixels untouched.
void Convert(unsigned char* pixels, int width, int height, int pitch, unsigned long format, Gamma* filter) {
  if (!filter || !pixels || width <= 0 || height <= 0) return;
  int bpp;
  bool premultipliedForms = false;
  unsigned int m0, m1, m2;  // multipliers of bytes 0, 1, 2
  switch (format) {
    case TEX_FMT_ARGB:
    case TEX_FMT_XRGB:
      bpp = 4;
      m0 = filter->multipliers.red, m1 = filter->multipliers.green, m2 = filter->multipliers.blue;
      break;
    case TEX_FMT_ABGR:
      bpp = 4;
      premultipliedForms = true;
      m0 = filter->multipliers.blue, m1 = filter->multipliers.green, m2 = filter->multipliers.red;
      break;
    case TEX_FMT_RGB:
      bpp = 3;
      m0 = filter->multipliers.red, m1 = filter->multipliers.green, m2 = filter->multipliers.blue;
      break;
    default:
      return;
  }
  for (int y = 0; y < height; ++y) {
    unsigned char* p = pixels + static_cast<long>(y) * pitch;
    for (int x = 0; x < width; ++x, p += bpp) {
      const int a = bpp == 4 ? p[3] : 255;
      for (Gamma::GammaCmd cmd : filter->commands) {
        // Average, maximum and minimum need no premultiplied form: their result never exceeds the
        // largest colour byte, so an alpha that bounded the three still does.
        const bool pre = premultipliedForms && bpp == 4 &&
                         (cmd == Gamma::GAMMA_INVERT || cmd == Gamma::GAMMA_BOOST || cmd == Gamma::GAMMA_REDUCE);
        RunCommand(cmd, p, a, pre);
      }
      p[0] = Multiply(p[0], m0);
      p[1] = Multiply(p[1], m1);
      p[2] = Multiply(p[2], m2);
    }
  }
}

// The outputs are reset first, so a null image or a failed context leaves them null, 0 and false.
// On success the caller receives rows made with new[] and a context that is not released here.
unsigned char* GetPixels(CGImage* image, CGContext*& context, unsigned long format, bool, int& size,
                         bool& allocated) {
  context = nullptr;
  size = 0;
  allocated = false;
  if (!image) return nullptr;
  const int width = image->Width(), height = image->Height();
  context = CGContext::Create(width, height, 8);
  if (!context) return nullptr;
  context->DrawImage(*image);
  MacUtil::PixelLayout layout;
  MacUtil::PixelLayoutFromBitmapInfo(
      format == TEX_FMT_ARGB ? MacUtil::kBitmapBigPremultipliedFirst : MacUtil::kBitmapPremultipliedLast, &layout);
  // Cairo keeps its own byte order, so the rows are always a packed copy.
  unsigned char* rows = new unsigned char[static_cast<size_t>(width) * height * 4];
  MacUtil::ConvertFromCairo(context->Data(), context->BytesPerRow(), rows, width * 4, layout, width, height);
  size = width * height * 4;
  allocated = true;
  return rows;
}

// GetPixels asks for a premultiplied layout in both branches of its format choice, so having a
// context is the whole test.
bool IsAlphaPremultiplied(CGContext* context) { return context != nullptr; }
