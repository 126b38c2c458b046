// The image library against ImageMagick: pictures made and measured by
// convert and identify, fitted, decoded, written and converted here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "vesk/image/image_fit.h"
#include "vesk/image/image_library.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Py_InitializeEx(0); }
  void TearDown() override { Py_FinalizeEx(); }
};
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

class ImageLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk_image_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { Shell("rm -rf '" + m_dir + "'"); }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  // A picture made by ImageMagick's convert from its arguments.
  std::string Make(const std::string& name, const std::string& args) {
    std::string path = Path(name);
    Shell("convert " + args + " '" + path + "'");
    return path;
  }

  std::string m_dir;
};

TEST(ImageFitTest, FitsWidthThenHeightTruncating) {
  struct Case {
    int w, h, maxW, maxH, fitW, fitH;
    bool fitted;
  } cases[] = {
      {4000, 3000, 1920, 1080, 1440, 1080, true},  // width step, then height step
      {1000, 5, 100, 100, 100, 1, true},           // 0.5 truncated, raised to 1
      {640, 480, 1920, 1080, 640, 480, false},
      {1920, 1080, 1920, 1080, 1920, 1080, false},
      {100, 100, 0, 100, 0, 1, true},  // a zero limit leaves no drawable size
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    EXPECT_EQ(vesk_image::FitSize(&w, &h, c.maxW, c.maxH), c.fitted) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.fitW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fitH) << c.w << "x" << c.h;
  }
  int w = 3000, h = 2000;
  EXPECT_TRUE(vesk_image::FitLongestSide(&w, &h, 1000));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 666);
  w = h = 1200;
  EXPECT_TRUE(vesk_image::FitLongestSide(&w, &h, 1000));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 1000);
  w = h = 800;
  EXPECT_FALSE(vesk_image::FitLongestSide(&w, &h, 1000));
}

TEST_F(ImageLibraryTest, FitsAJpegLikeImageMagicksResize) {
  std::string src = Make("big.jpg", "-size 4000x3000 gradient:red-blue -quality 95");
  std::string ref = Path("ref.png");
  Shell("convert '" + src + "' -resize 1440x1080! '" + ref + "'");
  CGImage* fitted = LoadImageEx(Wide(src).c_str(), 1920, 1080, nullptr, true, 0);
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->Width(), 1440);
  EXPECT_EQ(fitted->Height(), 1080);
  std::vector<uint8_t> refBytes = Bytes(ref);
  CGImage* expected = MacUtil::DecodeImage(refBytes.data(), refBytes.size());
  ASSERT_NE(expected, nullptr);
  double error = 0;
  long count = 0;
  for (int y = 0; y < 1080; y += 7) {
    const uint8_t* a = fitted->Data() + static_cast<long>(y) * fitted->BytesPerRow();
    const uint8_t* b = expected->Data() + static_cast<long>(y) * expected->BytesPerRow();
    for (int i = 0; i < 1440 * 4; ++i, ++count) error += std::abs(a[i] - b[i]);
  }
  EXPECT_LT(error / count, 2.0);
  expected->Release();
  fitted->Release();

  std::string strip = Make("strip.png", "-size 1000x5 xc:green");
  CGImage* thin = LoadImageEx(Wide(strip).c_str(), 100, 100, nullptr, true, 0);
  ASSERT_NE(thin, nullptr);
  EXPECT_EQ(thin->Width(), 100);
  EXPECT_EQ(thin->Height(), 1);
  thin->Release();
  EXPECT_EQ(LoadImageEx(Wide(strip).c_str(), 0, 100, nullptr, true, 0), nullptr);
}

TEST_F(ImageLibraryTest, InsideTheLimitsComesBackUndrawn) {
  // A 16-bit source stays 16-bit when no fitting redraws it.
  std::string deep = Make("deep.png", "-size 64x32 gradient:white-black -depth 16 -define png:format=png64");
  std::vector<uint8_t> bytes = Bytes(deep);
  CGImage* decoded = MacUtil::DecodeImage(bytes.data(), bytes.size(), true);
  ASSERT_NE(decoded, nullptr);
  CGImage* image = LoadImageEx(Wide(deep).c_str(), 100, 100, nullptr, true, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->Width(), 64);
  EXPECT_EQ(image->BitsPerComponent(), 16);
  for (int y = 0; y < 32; ++y)
    EXPECT_EQ(0, std::memcmp(image->Data() + y * image->BytesPerRow(), decoded->Data() + y * decoded->BytesPerRow(),
                             64 * 8));
  image->Release();
  image = LoadImageEx(Wide(deep).c_str(), 32, 100, nullptr, true, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 32);
  EXPECT_EQ(image->BitsPerComponent(), 16);
  image->Release();
  decoded->Release();
}

TEST(ImageRedrawTest, KeepsTheSourceDepth) {
  CGImage* wide = CGImage::Create(40, 20, 16);
  ASSERT_NE(wide, nullptr);
  CGImage* fitted = vesk_image::RedrawTo(wide, 20, 10);
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->Width(), 20);
  EXPECT_EQ(fitted->BitsPerComponent(), 16);
  fitted = vesk_image::RedrawTo(fitted, 0, 10);
  EXPECT_EQ(fitted, nullptr);
}

TEST_F(ImageLibraryTest, BadFilesGiveNullAndFalse) {
  std::string empty = Path("empty.png");
  std::ofstream(empty).close();
  std::string text = Path("text.png");
  std::ofstream(text) << "not a picture at all";
  // A PNG header claiming 60000 x 60000: refused before any allocation.
  std::string huge = Path("huge.png");
  {
    const uint8_t header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0xea, 0x60, 0, 0, 0xea, 0x60, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  }
  for (const std::string& path : {Path("missing.png"), empty, text, huge}) {
    EXPECT_EQ(LoadImageEx(Wide(path).c_str(), 100, 100, nullptr, true, 0), nullptr) << path;
    int32_t w = -1, h = -1;
    EXPECT_FALSE(GetImageSize(Wide(path).c_str(), &w, &h)) << path;
  }
  EXPECT_EQ(LoadImageEx(nullptr, 100, 100, nullptr, true, 0), nullptr);
  int32_t w = 0, h = 0;
  EXPECT_FALSE(GetImageSize(nullptr, &w, &h));
  EXPECT_EQ(LoadImageFromString(nullptr, 10, 100, 100, nullptr, 0), nullptr);
  EXPECT_EQ(LoadImageFromString("garbage", 7, 100, 100, nullptr, 0), nullptr);
}

TEST_F(ImageLibraryTest, SizesAndMemoryLoads) {
  std::string jpeg = Make("a.jpg", "-size 640x480 xc:orange");
  int32_t w = 0, h = 0;
  EXPECT_TRUE(GetImageSize(Wide(jpeg).c_str(), &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  std::vector<uint8_t> bytes = Bytes(jpeg);
  CGImage* image = LoadImageFromString(bytes.data(), static_cast<int>(bytes.size()), 320, 320, nullptr, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 320);
  EXPECT_EQ(image->Height(), 240);
  image->Release();

  // GIF and TIFF files are sized and loaded like the others.
  for (const char* name : {"b.gif", "c.tif", "d.tiff"}) {
    std::string path = Make(name, "-size 300x200 gradient:red-blue");
    w = h = 0;
    EXPECT_TRUE(GetImageSize(Wide(path).c_str(), &w, &h)) << name;
    EXPECT_EQ(w, 300) << name;
    EXPECT_EQ(h, 200) << name;
    CGImage* loaded = LoadImageEx(Wide(path).c_str(), 150, 150, nullptr, true, 0);
    ASSERT_NE(loaded, nullptr) << name;
    EXPECT_EQ(loaded->Width(), 150) << name;
    EXPECT_EQ(loaded->Height(), 100) << name;
    loaded->Release();
  }

  PyObject* size = GetImageSize(Wide(jpeg).c_str());
  PyObject* expected = Py_BuildValue("(ii)", 640, 480);
  EXPECT_EQ(PyObject_RichCompareBool(size, expected, Py_EQ), 1);
  Py_DECREF(size);
  Py_DECREF(expected);
  size = GetImageSize(Wide(Path("missing.png")).c_str());
  expected = Py_BuildValue("(ii)", 0, 0);
  EXPECT_EQ(PyObject_RichCompareBool(size, expected, Py_EQ), 1);
  Py_DECREF(size);
  Py_DECREF(expected);
}

TEST_F(ImageLibraryTest, PixelBuffersArePremultipliedArgb) {
  // Half-transparent red, then opaque blue (values from ImageMagick).
  std::string png = Make("px.png", "-size 1x1 xc:'rgba(255,0,0,0.5)' -size 1x1 xc:blue +append");
  PyObject* result = LoadImage(Wide(png).c_str(), 100, 100, 0);
  ASSERT_TRUE(result && PyTuple_Check(result) && PyTuple_Size(result) == 4);
  PyObject* data = PyTuple_GetItem(result, 0);
  ASSERT_TRUE(PyBytes_Check(data));
  ASSERT_EQ(PyBytes_Size(data), 8);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(PyBytes_AsString(data));
  EXPECT_NEAR(p[0], 128, 1);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(std::vector<uint8_t>(p + 4, p + 8), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(result, 1)), 2);
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(result, 2)), 1);
  EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GetItem(result, 3)), "ARGB");
  Py_DECREF(result);

  std::vector<uint8_t> bytes = Bytes(png);
  result = LoadImageFromFileStream(bytes.data(), static_cast<int>(bytes.size()), 1, 1, 0);
  ASSERT_TRUE(result && PyTuple_Size(result) == 4);
  EXPECT_EQ(PyBytes_Size(PyTuple_GetItem(result, 0)), 4);  // fitted to 1 x 1
  Py_DECREF(result);

  result = LoadImage(Wide(Path("missing.png")).c_str(), 100, 100, 0);
  PyObject* none = Py_BuildValue("(Oiis)", Py_None, 0, 0, "");
  EXPECT_EQ(PyObject_RichCompareBool(result, none, Py_EQ), 1);
  Py_DECREF(result);
  Py_DECREF(none);
}

TEST(RegionTest, OpaqueRunsBecomeRectangles) {
  auto pixels = [](std::vector<uint8_t> alphas) {
    std::vector<uint8_t> out;
    for (uint8_t a : alphas) out.insert(out.end(), {0, 0, 0, a});
    return out;
  };
  auto region = [](const std::vector<uint8_t>& px, int w, int h, const char* format, int threshold) {
    std::vector<long> out;
    PyObject* list = CreateRegionFromBitmap(px.data(), static_cast<int>(px.size()), w, h, format, threshold);
    if (list == Py_None) out.push_back(-1);
    for (Py_ssize_t i = 0; PyList_Check(list) && i < PyList_Size(list); ++i)
      out.push_back(PyLong_AsLong(PyList_GetItem(list, i)));
    Py_XDECREF(list);
    return out;
  };
  std::vector<uint8_t> row = pixels({0, 255, 255});
  EXPECT_EQ(region(row, 3, 1, "ARGB", 128), (std::vector<long>{1, 0, 3, 1}));
  EXPECT_EQ(region(row, 3, 1, "RGBA", 128), (std::vector<long>{-1}));
  EXPECT_EQ(region(row, 3, 1, nullptr, 128), (std::vector<long>{-1}));
  EXPECT_EQ(region(row, 3, 1, "ARGB", 0), (std::vector<long>{0, 0, 3, 1}));
  EXPECT_EQ(region(row, 3, 2, "ARGB", 128), (std::vector<long>{-1}));  // fewer bytes than pixels
  std::vector<uint8_t> two = pixels({255, 0, 255, 0, 255, 255});
  EXPECT_EQ(region(two, 3, 2, "ARGB", 1), (std::vector<long>{0, 0, 1, 1, 2, 0, 3, 1, 1, 1, 3, 2}));
}

TEST_F(ImageLibraryTest, SavedPngRoundTrips) {
  // Premultiplied R, G, B, A rows with 4 spare bytes each.
  std::vector<uint8_t> rows = {255, 0, 0, 255, 0, 128, 0, 128, 9, 9, 9, 9,
                               0, 0, 255, 255, 0, 0, 0, 0, 9, 9, 9, 9};
  std::string out = Path("saved.png");
  ASSERT_TRUE(SavePNGImage(Wide(out).c_str(), rows.data(), 8, 2, 2, 12));
  EXPECT_EQ(Shell("identify -format '%wx%h' '" + out + "'"), "2x2");
  EXPECT_EQ(Shell("convert '" + out + "' -format '%[pixel:p{1,0}]' info:"), "srgba(0,255,0,0.501961)");
  EXPECT_EQ(Shell("convert '" + out + "' -format '%[pixel:p{0,1}]' info:"), "srgba(0,0,255,1)");
  EXPECT_FALSE(SavePNGImage(Wide(Path("no/such/dir/x.png")).c_str(), rows.data(), 8, 2, 2, 12));
  EXPECT_FALSE(SavePNGImage(Wide(out).c_str(), rows.data(), 8, 2, 2, 4));  // rows shorter than a pixel row
}

TEST_F(ImageLibraryTest, TranscodesByExtension) {
  std::string src = Make("src.png", "-size 3000x2000 gradient:yellow-navy");
  ASSERT_TRUE(Transcode(Path("a.png").c_str(), src.c_str(), 1000));
  EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + Path("a.png") + "'"), "PNG 1000x666");
  EXPECT_NE(Shell("pngcheck '" + Path("a.png") + "'").find("OK"), std::string::npos);
  ASSERT_TRUE(Transcode(Path("b.JPG").c_str(), src.c_str(), 1000));
  EXPECT_EQ(Shell("identify -format '%m %Q' '" + Path("b.JPG") + "'"), "JPEG 94");
  ASSERT_TRUE(Transcode(Path("c.PNG").c_str(), src.c_str(), 1000));
  EXPECT_EQ(Shell("identify -format '%m' '" + Path("c.PNG") + "'"), "PNG");
  ASSERT_TRUE(Transcode(Path("noext").c_str(), src.c_str(), 4000));
  EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + Path("noext") + "'"), "JPEG 3000x2000");
  for (const char* name : {"f.tif", "g.TIFF"}) {
    ASSERT_TRUE(Transcode(Path(name).c_str(), src.c_str(), 1000)) << name;
    std::string info = Shell("tiffinfo '" + Path(name) + "' 2>&1");
    EXPECT_NE(info.find("Image Width: 1000 Image Length: 666"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + Path(name) + "'"), "TIFF 1000x666");
  }
  EXPECT_FALSE(Transcode(Path("d.png").c_str(), Path("missing.png").c_str(), 1000));
  EXPECT_FALSE(Transcode(Path("no/dir/e.png").c_str(), src.c_str(), 1000));
  EXPECT_FALSE(Transcode(nullptr, src.c_str(), 1000));
}

TEST(ImageStubsTest, AcceptAndDoNothing) {
  EXPECT_EQ(LoadImageAsync(L"/nowhere", 1, 2), 0);
  EXPECT_EQ(RegUserLoadFile(L"x", "y", "z"), 1);
}

}  // namespace
