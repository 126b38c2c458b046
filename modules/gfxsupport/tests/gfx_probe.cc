// Command-line probe the Python tests drive:
//   gfx_probe math            reads commands on standard input (below)
//   gfx_probe save-png PATH W H BITMAPINFO HEX   raw pixels -> PNG
//   gfx_probe save-jpeg PATH W H HEX             cairo pixels -> JPEG
//   gfx_probe load PATH [wide]                   image (or context) facts and pixels
//   gfx_probe decode PATH [deep]                 DecodeImage of the file's bytes, printed as load
//   gfx_probe tiff PATH OUT                      DecodeImage of PATH written by WriteTIFF
//   gfx_probe config                             the render configuration
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/matrix44f.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/gfxsupport/platform/pixel_order.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/gfxsupport/vecmath.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

void PrintHex(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) std::printf("%02x", data[i]);
  std::printf("\n");
}

void PrintFloats(const float* v, int n) {
  for (int i = 0; i < n; ++i) std::printf("%.9g%c", v[i], i + 1 == n ? '\n' : ' ');
}

// Commands, one a line:
//   rotq x y z w          -> Matrix44f::define_Rotate(q)
//   rotaxis x y z angle   -> Matrix44f::define_Rotate(axis, angle)
//   inv m0 .. m15         -> Matrix44f::inverse
//   mul a0 .. a15 b0 .. b15 -> a * b
//   slerp ax ay az aw bx by bz bw t
//   qmul ax ay az aw bx by bz bw
//   vrot vx vy vz qx qy qz qw
int MathLoop() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::vector<float> a;
    float f;
    while (in >> f) a.push_back(f);
    Matrix44f m;
    if (cmd == "rotq" && a.size() == 4) {
      m.define_Rotate(Vector4f(a[0], a[1], a[2], a[3]));
      PrintFloats(m.m, 16);
    } else if (cmd == "rotaxis" && a.size() == 4) {
      m.define_Rotate(Vector3f(a[0], a[1], a[2]), a[3]);
      PrintFloats(m.m, 16);
    } else if (cmd == "inv" && a.size() == 16) {
      std::memcpy(m.m, a.data(), sizeof(m.m));
      m.inverse();
      PrintFloats(m.m, 16);
    } else if (cmd == "mul" && a.size() == 32) {
      Matrix44f b;
      std::memcpy(m.m, a.data(), sizeof(m.m));
      std::memcpy(b.m, a.data() + 16, sizeof(b.m));
      PrintFloats((m * b).m, 16);
    } else if (cmd == "slerp" && a.size() == 9) {
      quat r = slerp(quat(a[0], a[1], a[2], a[3]), quat(a[4], a[5], a[6], a[7]), a[8]);
      PrintFloats(&r.x, 4);
    } else if (cmd == "qmul" && a.size() == 8) {
      quat r = quat(a[0], a[1], a[2], a[3]) * quat(a[4], a[5], a[6], a[7]);
      PrintFloats(&r.x, 4);
    } else if (cmd == "vrot" && a.size() == 7) {
      vec3 r = vec3(a[0], a[1], a[2]) * quat(a[3], a[4], a[5], a[6]);
      PrintFloats(&r.x, 3);
    } else {
      std::printf("bad command\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

int Print(CGImage* image);

int Load(const char* path, bool contextForm, bool wide) {
  CGImage* image = nullptr;
  if (contextForm) {
    CGContext* context = nullptr;
    MacUtil::LoadImage(path, context, wide);
    image = context;
  } else {
    MacUtil::LoadImage(path, image);
  }
  return Print(image);
}

std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Decode(const char* path, bool deep) {
  std::vector<uint8_t> bytes = FileBytes(path);
  return Print(MacUtil::DecodeImage(bytes.data(), bytes.size(), deep));
}

int WriteTiff(const char* path, const char* out) {
  std::vector<uint8_t> bytes = FileBytes(path);
  CGImage* image = MacUtil::DecodeImage(bytes.data(), bytes.size(), true);
  if (!image) return 1;
  bool ok = MacUtil::WriteTIFF(*image, out);
  image->Release();
  return ok ? 0 : 1;
}

int Print(CGImage* image) {
  if (!image) {
    std::printf("null\n");
    return 0;
  }
  std::printf("%d %d %d %d %u\n", image->Width(), image->Height(), image->BitsPerComponent(), image->BytesPerRow(),
              image->BitmapInfo());
  int rowBytes = image->Width() * image->BitsPerComponent() / 2;
  for (int y = 0; y < image->Height(); ++y) PrintHex(image->Data() + static_cast<long>(y) * image->BytesPerRow(), rowBytes);
  image->Release();
  return 0;
}

int Config() {
  const RenderConfig& c = g_Config;
  std::printf("Vsync=%d\nVsyncLatency=%d\nVsyncOffset=%d\nVsyncCriticalRegion=%d\nFlush=%d\nShowDirty=%d\n",
              c.Vsync, c.VsyncLatency, c.VsyncOffset, c.VsyncCriticalRegion, c.Flush, c.ShowDirty);
  std::printf("DirtyWidth=%llu\nFrameControl=%llu\nFPS=%llu\nClearType=%llu\nCPUBound=%d\nAutoRecoverVRAM=%d\n",
              static_cast<unsigned long long>(c.DirtyWidth), static_cast<unsigned long long>(c.FrameControl),
              static_cast<unsigned long long>(c.FPS), static_cast<unsigned long long>(c.ClearType), c.CPUBound,
              c.AutoRecoverVRAM);
  std::printf("LimitedVRAM=%llu\nVendorId=%llu\nDeviceId=%llu\nSpyPyStack=%d\nPassiveClear=%d\n",
              static_cast<unsigned long long>(c.LimitedVRAM), static_cast<unsigned long long>(c.VendorId),
              static_cast<unsigned long long>(c.DeviceId), c.SpyPyStack, c.PassiveClear);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "math") return MathLoop();
  if (mode == "config") return Config();
  if (mode == "load" && argc >= 3) {
    bool contextForm = argc >= 4;
    return Load(argv[2], contextForm, contextForm && std::strcmp(argv[3], "wide") == 0);
  }
  if (mode == "decode" && argc >= 3) return Decode(argv[2], argc >= 4 && std::strcmp(argv[3], "deep") == 0);
  if (mode == "tiff" && argc == 4) return WriteTiff(argv[2], argv[3]);
  if ((mode == "save-png" && argc == 7) || (mode == "save-jpeg" && argc == 6)) {
    int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    unsigned int info = mode == "save-png" ? static_cast<unsigned int>(std::strtoul(argv[5], nullptr, 0))
                                           : MacUtil::kBitmapLittlePremultipliedFirst;
    std::vector<uint8_t> pixels = FromHex(argv[argc - 1]);
    if (pixels.size() != static_cast<size_t>(w) * h * 4) return 2;
    CGImage* image = nullptr;
    MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(pixels.data()), w, h, w * 4, 8, image, info);
    if (!image) return 1;
    std::string path = argv[2];
    if (mode == "save-png") {
      MacUtil::SaveImageAsPNG(image, &path[0]);
    } else {
      MacUtil::SaveImageAsJPEG(image, path.c_str(), 95);
    }
    image->Release();
    return 0;
  }
  return 2;
}
