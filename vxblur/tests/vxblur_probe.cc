// Runs one step of the blur library on raw pictures in files, for the
// checks against numpy, OpenCV's Python binding, Pillow and strace.
//   convert FROM TO W H IN OUT
//   blur FORMAT W H MASK IN OUT          MASK: "split" (left 1, right 0) or a value
//   guided W H IN.bgra MASK.f32 OUT.f32  mask of 216 x 384 floats
//   virtual FORMAT W H IN IMAGE OUT [CALLS]
//   library LIB FORMAT W H IN OUT        through the library's entries
// Pictures are rows without padding: 'y420' Y, U, V planes; '2vuy' and
// 'BGRA' one plane.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vxblur/blur_mgr.h"
#include "vxblur/ml_blur.h"
#include "vxblur/pixel_formats.h"

namespace {

using vxrtc::PlatformPixelBuffer;

uint32_t Format(const std::string& name) {
  if (name.size() != 4) return 0;
  return vxrtc::PixelFormatCode(name[0], name[1], name[2], name[3]);
}

int RowBytes(const PlatformPixelBuffer::Geometry& g, int plane) { return g.rowBytes[plane]; }

PlatformPixelBuffer* ReadPicture(const std::string& path, uint32_t format, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PlatformPixelBuffer::Geometry g;
  if (!PlatformPixelBuffer::GetGeometry(format, w, h, &g)) return nullptr;
  PlatformPixelBuffer* picture = PlatformPixelBuffer::Create(format, w, h);
  size_t at = 0;
  for (int p = 0; p < g.planes; ++p) {
    for (int r = 0; r < g.rows[p]; ++r) {
      if (at + RowBytes(g, p) > bytes.size()) {
        std::fprintf(stderr, "%s is too short\n", path.c_str());
        picture->Release();
        return nullptr;
      }
      std::memcpy(picture->PlaneData(p) + static_cast<size_t>(r) * picture->PlaneStride(p), bytes.data() + at,
                  RowBytes(g, p));
      at += RowBytes(g, p);
    }
  }
  return picture;
}

bool WritePicture(const std::string& path, PlatformPixelBuffer* picture) {
  if (!picture) return false;
  PlatformPixelBuffer::Geometry g;
  PlatformPixelBuffer::GetGeometry(picture->format(), picture->width(), picture->height(), &g);
  std::ofstream out(path, std::ios::binary);
  for (int p = 0; p < g.planes; ++p) {
    for (int r = 0; r < g.rows[p]; ++r) {
      out.write(reinterpret_cast<const char*>(picture->PlaneData(p) + static_cast<size_t>(r) * picture->PlaneStride(p)),
                RowBytes(g, p));
    }
  }
  const uint32_t f = picture->format();
  std::printf("format %c%c%c%c %dx%d\n", static_cast<char>(f >> 24), static_cast<char>(f >> 16),
              static_cast<char>(f >> 8), static_cast<char>(f), picture->width(), picture->height());
  return static_cast<bool>(out);
}

cv::Mat SplitOrConstant(const std::string& spec) {
  cv::Mat mask(vxblur::kModelHeight, vxblur::kModelWidth, CV_32F, cv::Scalar(0));
  if (spec == "split") {
    mask(cv::Rect(0, 0, vxblur::kModelWidth / 2, vxblur::kModelHeight)).setTo(1.0);
  } else {
    mask.setTo(std::atof(spec.c_str()));
  }
  return mask;
}

std::unique_ptr<vxblur::VXBlurMgr> FixedManager(const cv::Mat& mask) {
  return std::unique_ptr<vxblur::VXBlurMgr>(new vxblur::VXBlurMgr(std::unique_ptr<vxblur::MLBlur>(
      new vxblur::MLBlur(std::unique_ptr<vxblur::Segmenter>(new vxblur::FixedMaskSegmenter(mask))))));
}

int Finish(PlatformPixelBuffer* result, const std::string& path) {
  const bool ok = WritePicture(path, result);
  if (result) result->Release();
  return ok ? 0 : 1;
}

int Convert(char** a) {
  const uint32_t from = Format(a[0]);
  const uint32_t to = Format(a[1]);
  PlatformPixelBuffer* in = ReadPicture(a[4], from, std::atoi(a[2]), std::atoi(a[3]));
  if (!in) return 1;
  PlatformPixelBuffer* out = nullptr;
  if (to == vxrtc::kPixelFormatBGRA) {
    out = vxblur::ConvertToBGRA(in);
  } else if (to == vxrtc::kPixelFormatI420) {
    out = vxblur::convert_ARGB8888To420Yp8_Cb8_Cr8(in);
  } else if (to == vxrtc::kPixelFormat2vuy) {
    out = vxblur::convert_ARGB8888To422Yp8_Cb8_Cr8(in);
  }
  in->Release();
  return Finish(out, a[5]);
}

int Blur(char** a) {
  PlatformPixelBuffer* in = ReadPicture(a[4], Format(a[0]), std::atoi(a[1]), std::atoi(a[2]));
  if (!in) return 1;
  auto manager = FixedManager(SplitOrConstant(a[3]));
  PlatformPixelBuffer* out = manager->applyBlurBG(in);
  in->Release();
  return Finish(out, a[5]);
}

int Guided(char** a) {
  const int w = std::atoi(a[0]);
  const int h = std::atoi(a[1]);
  PlatformPixelBuffer* in = ReadPicture(a[2], vxrtc::kPixelFormatBGRA, w, h);
  std::ifstream maskFile(a[3], std::ios::binary);
  cv::Mat mask(vxblur::kModelHeight, vxblur::kModelWidth, CV_32F);
  maskFile.read(reinterpret_cast<char*>(mask.data), static_cast<std::streamsize>(mask.total() * sizeof(float)));
  if (!in || !maskFile) return 1;
  cv::Mat refined;
  vxblur::RefineMask(mask, cv::Mat(h, w, CV_8UC4, in->PlaneData(0), in->PlaneStride(0)), &refined);
  in->Release();
  std::ofstream out(a[4], std::ios::binary);
  for (int r = 0; r < refined.rows; ++r) out.write(refined.ptr<char>(r), static_cast<std::streamsize>(w * sizeof(float)));
  return out ? 0 : 1;
}

int Virtual(int argc, char** a) {
  PlatformPixelBuffer* in = ReadPicture(a[3], Format(a[0]), std::atoi(a[1]), std::atoi(a[2]));
  if (!in) return 1;
  const int calls = argc > 6 ? std::atoi(a[6]) : 1;
  auto manager = FixedManager(SplitOrConstant("0"));
  PlatformPixelBuffer* out = nullptr;
  for (int i = 0; i < calls; ++i) {
    if (out) out->Release();
    out = manager->applyVirtualBG(in, a[4]);
  }
  std::printf("same buffer %d, references of the input %d\n", out == in, in->RetainCount());
  in->Release();
  return Finish(out, a[5]);
}

int Library(char** a) {
  void* library = dlopen(a[0], RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto create = reinterpret_cast<CreateVXBlurMgrFunction>(dlsym(library, "CreateVXBlurMgr"));
  auto destroy = reinterpret_cast<DeleteVXBlurMgrFunction>(dlsym(library, "DeleteVXBlurMgr"));
  PlatformPixelBuffer* in = ReadPicture(a[4], Format(a[1]), std::atoi(a[2]), std::atoi(a[3]));
  if (!create || !destroy || !in) return 1;
  IVXBlurMgr* manager = create();
  PlatformPixelBuffer* out = manager->applyBlurBG(in);
  destroy(manager);
  in->Release();
  const int result = Finish(out, a[5]);
  dlclose(library);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  char** a = argv + 2;
  const int n = argc - 2;
  if (command == "convert" && n == 6) return Convert(a);
  if (command == "blur" && n == 6) return Blur(a);
  if (command == "guided" && n == 5) return Guided(a);
  if (command == "virtual" && n >= 6) return Virtual(n, a);
  if (command == "library" && n == 6) return Library(a);
  std::fprintf(stderr, "unknown command or arguments\n");
  return 2;
}
