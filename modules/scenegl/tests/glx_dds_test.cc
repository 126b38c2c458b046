// DDS files through the OpenGL backend: files written by an outside encoder
// (ImageMagick) and by the test, decoded by OpenGL and compared with
// Pillow's decode; the refusals of the reader.
#include <GL/gl.h>
#include <GL/glext.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "modules/scenegl/dds.h"
#include "modules/scenegl/tests/glx_test_support.h"
#include "testing/support/test_paths.h"

namespace scenegl_testing {
namespace {

// Builds DDS files byte by byte or through ImageMagick, then sends them down two paths. The
// fixture loads them through a CGlxRender into OpenGL textures, whose texels are compared with the
// output of a Python helper or whose refusal is checked. The DDS9 reader functions are also called
// directly for their result codes and header fields. The fixture's tests share one window, backend
// and scratch directory per test, while the last test needs no OpenGL context. Paths are widened
// character by character, which suits plain ASCII names.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Appends the lowest byte first, the order DDS headers use whatever the host's byte order: 124
// becomes 7C 00 00 00.
void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A DDS file: magic, header and |data| as given.
std::string DdsFile(uint32_t width, uint32_t height, const char* fourCC, const std::string& data,
                    uint32_t flags = 0x1007 | 0x80000, uint32_t caps2 = 0) {
  // The header is 4 bytes of magic plus 124 bytes, so the image data starts at offset 128. The
  // order of the calls below is the file layout, and tests patch bytes by offset, so adding or
  // moving a word would break them.
  std::string out = "DDS ";
  Put32(out, 124);
  Put32(out, flags);
  Put32(out, height);
  Put32(out, width);
  // The size word follows the data actually passed, so a truncated file records its truncated
  // size: 31 for short-data.dds, not the 32 its dimensions need.
  Put32(out, static_cast<uint32_t>(data.size()));
  Put32(out, 0);
  Put32(out, 1);
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);
  Put32(out, 0x4);
  // Exactly four characters are copied and no terminator, so fourCC must point to at least four.
  out.append(fourCC, 4);
  for (int i = 0; i < 5; ++i) Put32(out, 0);
  Put32(out, 0x1000);
  Put32(out, caps2);
  for (int i = 0; i < 3; ++i) Put32(out, 0);
  return out + data;
}

// Gives each test a live backend on a 16 x 16 headless window and a directory of its own for the
// files it loads.
class GlxDdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    window = TestWindow::Headless(16, 16, &error);
    ASSERT_TRUE(window) << error;
    render.reset(new CGlxRender);
    ASSERT_TRUE(CreateOn(*render, window->Handle()));
    render->InitDeviceObjects();
    ASSERT_TRUE(render->DeviceObjectsReady());
    // The process id keeps test processes running side by side out of each other's files. The
    // trailing slash lets file names be appended directly.
    dir = ::testing::TempDir() + "scenegl_dds_" + std::to_string(getpid()) + "/";
    ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
  }
  // The backend goes before the window, since its OpenGL objects can only be deleted while the
  // context still exists.
  void TearDown() override {
    render->DeleteDeviceObjects();
    render.reset();
    window.reset();
    system(("rm -rf '" + dir + "'").c_str());
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(dir + name, std::ios::binary) << bytes;
    return dir + name;
  }
  // Returns 1 for a loaded texture and 0 for a refusal. The DDS9 functions used further down count
  // the other way, with 0 as success.
  int Load(const std::string& path, void**& out) { return render->CreateTextureFromFile(out, Wide(path).c_str()); }

  // OpenGL's decode of |path| against Pillow's, channel by channel.
  void ExpectDecodesLikePillow(const std::string& path, int width, int height) {
    void** texture = nullptr;
    ASSERT_EQ(1, Load(path, texture)) << path;
    // Four bytes per texel, so a 12 x 8 image takes 384 bytes and the helper must print 768 hex
    // digits for it.
    std::vector<unsigned char> gl(static_cast<size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, CGlxTexture::From(texture)->Name());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, CGlxTexture::From(texture)->Width());
    // The texels are already copied into the vector, so the texture can go before the slower
    // outside decode and does not outlive a failed assertion below.
    render->DeleteTexture(texture);

    int status = 0;
    // The helper prints width, height and one run of hex digits, separated by white space, which
    // the extraction below relies on.
    std::istringstream pillow(
        RunCommand("/usr/bin/python3 '" + vx_testing::SourcePath(SCENEGL_TESTS_DIR) + "/dds_oracle.py' decode '" +
                       path + "'",
                   &status));
    ASSERT_EQ(0, status);
    int w = 0, h = 0;
    std::string hex;
    pillow >> w >> h >> hex;
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    ASSERT_EQ(gl.size() * 2, hex.size());
    // Only the largest difference is kept, so a bad decode gives one failure instead of one per
    // byte. Up to 2 steps of 255 are allowed because decoders may round interpolated palette
    // colours differently.
    int worst = 0;
    for (size_t i = 0; i < gl.size(); ++i) {
      const int expected = std::stoi(hex.substr(i * 2, 2), nullptr, 16);
      worst = std::max(worst, std::abs(expected - gl[i]));
    }
    EXPECT_LE(worst, 2) << path;
  }

  std::unique_ptr<TestWindow> window;
  std::unique_ptr<CGlxRender> render;
  std::string dir;
};

TEST_F(GlxDdsTest, OutsideEncodersFilesDecodeLikePillow) {
  // Widths and heights are whole multiples of the 4 x 4 block, and the wide and tall shapes would
  // expose swapped dimensions.
  const struct {
    const char* compression;
    int width, height;
    bool alpha;
  } files[] = {{"dxt1", 12, 8, false}, {"dxt5", 12, 8, true}, {"dxt1", 16, 4, false}, {"dxt5", 8, 12, true}};
  for (const auto& f : files) {
    const std::string png = dir + "source.png";
    const std::string dds = dir + f.compression + std::to_string(f.width) + "x" + std::to_string(f.height) + ".dds";
    int status = 0;
    RunCommand("/usr/bin/python3 '" + vx_testing::SourcePath(SCENEGL_TESTS_DIR) + "/dds_oracle.py' source '" +
                   png + "' " + std::to_string(f.width) + " " + std::to_string(f.height) + (f.alpha ? " 1" : " 0"),
               &status);
    ASSERT_EQ(0, status);
    // The exit status is checked after each command, so a missing tool or failed conversion ends
    // the test here and not as a puzzling decode mismatch.
    RunCommand(std::string("convert '") + png + "' -define dds:compression=" + f.compression +
                   " -define dds:mipmaps=0 '" + dds + "'",
               &status);
    ASSERT_EQ(0, status) << "ImageMagick's DDS writer";
    unsigned int width = 0, height = 0;
    EXPECT_TRUE(render->DxGetImageSize(Wide(dds).c_str(), width, height));
    EXPECT_EQ(static_cast<unsigned int>(f.width), width);
    EXPECT_EQ(static_cast<unsigned int>(f.height), height);
    ExpectDecodesLikePillow(dds, f.width, f.height);
  }
}

TEST_F(GlxDdsTest, HandBuiltDxt3DecodesLikePillow) {
  // Two blocks: explicit 4-bit alpha rising across, colours red and blue
  // with all four palette entries in use.
  std::string data;
  for (int block = 0; block < 2; ++block) {
    // Each byte holds two 4-bit alphas, the left texel in the low half. Block 0 gets 0x10, 0x32 up
    // to 0xFE, so its first row reads 0, 1, 2, 3. Block 1 gets 0x11, 0x33 up to 0xFF.
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<char>(((2 * i + block) & 0xF) | (((2 * i + 1) & 0xF) << 4)));
    // RGB565 end colours: red to blue in the first block, green to blue in the second.
    const uint16_t c0 = block ? 0x07E0 : 0xF800, c1 = 0x001F;
    data.push_back(static_cast<char>(c0 & 0xFF));
    data.push_back(static_cast<char>(c0 >> 8));
    data.push_back(static_cast<char>(c1 & 0xFF));
    data.push_back(static_cast<char>(c1 >> 8));
    // Two bits per texel, lowest first. The bytes go out as 1B 1B E4 E4, so the upper two rows
    // pick entries 3, 2, 1, 0 and the lower two 0, 1, 2, 3.
    const uint32_t indices = 0xE4E41B1Bu;
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((indices >> (8 * i)) & 0xFF));
  }
  ExpectDecodesLikePillow(Write("dxt3.dds", DdsFile(8, 4, "DXT3", data)), 8, 4);
}

TEST_F(GlxDdsTest, RefusedFiles) {
  // 5 x 5 texels round up to 2 x 2 blocks of 8 bytes, 32 in all. One row passes with exactly that
  // and the next fails with one byte less.
  const std::string dxt1Of5x5(32, '\x55');
  const struct {
    const char* name;
    std::string bytes;
    int result;
  } rows[] = {
      {"exact.dds", DdsFile(5, 5, "DXT1", dxt1Of5x5), 1},
      {"short-data.dds", DdsFile(5, 5, "DXT1", dxt1Of5x5.substr(0, 31)), 0},
      // A file whose header cannot be read fails at the info step: 0.
      {"bad-magic.dds", "DDX " + DdsFile(4, 4, "DXT1", std::string(8, 0)).substr(4), 0},
      {"too-short.dds", DdsFile(4, 4, "DXT1", "").substr(0, 60), 0},
      {"empty.dds", "", 0},
      {"ati2.dds", DdsFile(4, 4, "ATI2", std::string(16, 0)), 0},
      {"uncompressed.dds", DdsFile(4, 4, "DXT1", std::string(8, 0), 0x100F), 0},
      {"cube.dds", DdsFile(4, 4, "DXT1", std::string(48, 0), 0x1007, 0x200 | 0xFC00), 0},
      {"volume.dds", DdsFile(4, 4, "DXT1", std::string(8, 0), 0x801007, 0x200000), 0},
      {"zero-width.dds", DdsFile(0, 4, "DXT1", std::string(8, 0)), 0},
      {"huge.dds", DdsFile(0x40000000u, 0x40000000u, "DXT5", ""), 0},
      {"above-maximum.dds", DdsFile(render->MaxTextureWidth() + 4, 4, "DXT1", ""), 0},
  };
  // A non-null start value that is never dereferenced. It lets the null checks prove that a
  // refused load cleared the pointer and did not merely leave it alone.
  void** sentinel = reinterpret_cast<void**>(this);
  for (const auto& row : rows) {
    void** out = sentinel;
    EXPECT_EQ(row.result, Load(Write(row.name, row.bytes), out)) << row.name;
    if (row.result == 1) {
      ASSERT_NE(nullptr, out);
      // The size counts compressed bytes; as RGBA the same texture would take 100.
      EXPECT_EQ(32u, render->GetTextureSize(out));
      render->DeleteTexture(out);
    } else {
      EXPECT_EQ(nullptr, out) << row.name;
    }
  }
  void** out = sentinel;
  EXPECT_EQ(0, Load(dir + "missing.dds", out));
  EXPECT_EQ(nullptr, out);
  // The reader itself tells these apart.
  DDSIMAGE_INFO info;
  // The names refer to files the loop above has written, so this part must follow it. Only
  // missing.dds was never created.
  for (const char* name : {"bad-magic.dds", "too-short.dds", "empty.dds", "missing.dds"})
    EXPECT_EQ(E_INVALIDARG, DDS9GetImageInfoFromFile(Wide(dir + name).c_str(), &info, nullptr)) << name;
  for (const char* name : {"ati2.dds", "uncompressed.dds"})
    EXPECT_EQ(E_FAIL, DDS9GetImageInfoFromFile(Wide(dir + name).c_str(), &info, nullptr)) << name;
  // Cube and volume headers read successfully and report their kind, although loading the same
  // files gave 0: that refusal is not a header error.
  EXPECT_EQ(0, DDS9GetImageInfoFromFile(Wide(dir + "cube.dds").c_str(), &info, nullptr));
  EXPECT_EQ(DDS_KIND_CUBE, info.kind);
  EXPECT_EQ(0, DDS9GetImageInfoFromFile(Wide(dir + "volume.dds").c_str(), &info, nullptr));
  EXPECT_EQ(DDS_KIND_VOLUME, info.kind);
}

TEST(DdsReader, HeaderFieldsAndResultCodes) {
  DDSIMAGE_INFO info{};
  EXPECT_EQ(E_POINTER, DDS9GetImageInfoFromFile(nullptr, &info, nullptr));
  EXPECT_EQ(E_POINTER, DDS9GetImageInfoFromFile(L"/x", nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, DDS9GetImageInfoFromFile(L"/nonexistent/x.dds", &info, nullptr));

  const std::string path = ::testing::TempDir() + "scenegl_dds_header_" + std::to_string(getpid()) + ".dds";
  // Mip-map count and depth are read only under their flags.
  std::string file = DdsFile(8, 4, "DXT5", std::string(40, '\x11'), 0x1007 | 0x20000);
  // Offsets count from the start of the file, magic included. One byte is enough because the
  // fields are little-endian and the upper bytes are zero.
  file[28] = 3;  // mip-map count
  file[24] = 9;  // depth, without its flag
  std::ofstream(path, std::ios::binary) << file;
  int fd = -1;
  ASSERT_EQ(0, DDS9GetImageInfoFromFile(std::wstring(path.begin(), path.end()).c_str(), &info, &fd));
  EXPECT_EQ(8, info.width);
  EXPECT_EQ(4, info.height);
  EXPECT_EQ(0, info.depth);
  EXPECT_EQ(3, info.mipLevels);
  EXPECT_EQ(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, info.format);
  EXPECT_EQ(DDS_KIND_2D, info.kind);
  EXPECT_EQ(40, info.pitchOrLinearSize);
  // The descriptor stands just past the 4 + 128 - 4 header bytes, which is where the data call
  // below starts reading.
  EXPECT_EQ(128, lseek(fd, 0, SEEK_CUR)) << "handed over at the image data";
  unsigned char* data = nullptr;
  int size = 0;
  // 40 bytes is more than the 32 of the 8 x 4 base level alone, so the data behind it must be
  // included. Byte 39 is the last one.
  ASSERT_EQ(0, DDS9GetImageDataFromFile(fd, &info, data, size));
  EXPECT_EQ(40, size);
  EXPECT_EQ(0x11, data[39]);
  // The caller owns both the returned buffer and the descriptor, so each is released here.
  delete[] data;
  close(fd);
  unlink(path.c_str());

  const struct {
    int32_t width, height, format;
    // Sides round up to whole blocks: 1 x 9 in DXT5 is 1 x 3 blocks of 16 bytes, 48. The largest
    // sides give 2^29 blocks each way, 2^62 bytes, which needs 64-bit arithmetic. A negative side
    // or a format that is not block-compressed gives 0.
    uint64_t bytes;
  } sizes[] = {{5, 5, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 32},
               {4, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16},
               {1, 9, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 48},
               {0x7FFFFFFF, 0x7FFFFFFF, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0x4000000000000000ull},
               {-4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0},
               {4, 4, GL_RGBA, 0}};
  for (const auto& row : sizes) {
    DDSIMAGE_INFO i{row.width, row.height, 0, 1, row.format, DDS_KIND_2D, 0};
    EXPECT_EQ(row.bytes, DDS9ImageBytes(i)) << row.width << "x" << row.height;
  }
}

}  // namespace
}  // namespace scenegl_testing
