// The textures on the OpenGL backend over a headless window: formats and
// colour filters, buffer and dynamic textures, files (against Pillow),
// animated, text and cell-split textures, read back after drawing.
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/testing/image_buffer_double.h"
#include "modules/scenegl/tests/texture_support.h"
#include "modules/scenegl/texture_buffer.h"
#include "modules/scenegl/texture_cell.h"
#include "modules/scenegl/texture_file.h"
#include "modules/scenegl/texture_font.h"
#include "testing/support/vtable_slot.h"
#include "vesk/font/veskfont.h"
#include "vesk/interpolator/entry_points.h"

namespace scenegl_testing {
namespace {

// A virtual call goes through the method's position in the table, so code built separately against
// this interface breaks without any compile error if a method is inserted, removed or moved. New
// methods can go only after SetHint.
TEST(ImageBufferInterface, SlotOrderIsFixed) {
  EXPECT_EQ(0, VtableSlot(&IImageBuffer::AddRef));
  EXPECT_EQ(1, VtableSlot(&IImageBuffer::Release));
  EXPECT_EQ(2, VtableSlot(&IImageBuffer::Lock));
  EXPECT_EQ(3, VtableSlot(&IImageBuffer::Unlock));
  EXPECT_EQ(4, VtableSlot(&IImageBuffer::GetWidth));
  EXPECT_EQ(5, VtableSlot(&IImageBuffer::GetHeight));
  EXPECT_EQ(6, VtableSlot(&IImageBuffer::GetBytesPerPixel));
  EXPECT_EQ(7, VtableSlot(&IImageBuffer::SetHint));
}

TEST(TextureFormats, NamesAndPixelSizes) {
  // The code packs the first character into the highest byte and pads short names with zero bytes
  // on the right: "A8" gives 0x41, 0x38, 0, 0. Characters after the fourth are ignored, which is
  // why "ARGBX" equals "ARGB".
  EXPECT_EQ(0x41524742u, TextureFormatCode("ARGB"));
  EXPECT_EQ(0x58524742u, TextureFormatCode("XRGB"));
  EXPECT_EQ(0x41380000u, TextureFormatCode("A8"));
  EXPECT_EQ(0x52474200u, TextureFormatCode("RGB"));
  EXPECT_EQ(TextureFormatCode("ARGB"), TextureFormatCode("ARGBX"));
  EXPECT_EQ(1u, BytesPerPixelFromTextureFormat(TEX_FMT_A8));
  EXPECT_EQ(8u, BytesPerPixelFromTextureFormat(TEX_FMT_AC16));
  // RGB counts as 4 bytes per pixel as a texture format, whereas Convert in the filter test below
  // walks RGB source data at 3 bytes per pixel. The two sizes must not be mixed.
  EXPECT_EQ(4u, BytesPerPixelFromTextureFormat(TEX_FMT_RGB));
}

// One filter run: commands are added in the listed order, multiplier is used for all three colour
// channels, and in and want are a single row of pixel bytes before and after.
struct FilterCase {
  const char* name;
  TexFormat format;
  std::vector<const char*> commands;
  int multiplier;
  std::vector<unsigned char> in, want;
};

TEST(TextureFilters, CommandsAndMultipliers) {
  // A multiplier of 128 means one: at 255, 200 * 255 / 128 is 398 and stops at 255, while 1 * 255
  // / 128 truncates to 1. Plain formats clamp at 0 and 255, so reduce takes 200 to 73 and 100 to
  // 0. ABGR is treated as premultiplied, with alpha as the ceiling: at alpha 100 boost adds 50, so
  // 10 becomes 60 and 80 stops at 100, and invert is alpha minus colour, 100 - 30 = 70. Alpha
  // itself never changes. A8 is left alone even with a multiplier of 0.
  const FilterCase cases[] = {
      {"double invert", TEX_FMT_ARGB, {"invert", "invert"}, 128, {10, 200, 77, 40}, {10, 200, 77, 40}},
      {"unit multipliers", TEX_FMT_ARGB, {}, 128, {10, 200, 77, 40}, {10, 200, 77, 40}},
      {"multiplier 255", TEX_FMT_ARGB, {}, 255, {200, 1, 0, 9}, {255, 1, 0, 9}},
      {"premultiplied boost", TEX_FMT_ABGR, {"boost"}, 128, {80, 10, 99, 100}, {100, 60, 100, 100}},
      {"plain reduce", TEX_FMT_ARGB, {"reduce"}, 128, {100, 200, 127, 9}, {0, 73, 0, 9}},
      {"premultiplied invert", TEX_FMT_ABGR, {"invert"}, 128, {30, 100, 120, 100}, {70, 0, 0, 100}},
      {"avg then max", TEX_FMT_ARGB, {"avg"}, 128, {1, 2, 4, 0}, {2, 2, 2, 0}},
      {"rgb min", TEX_FMT_RGB, {"min"}, 128, {9, 3, 7, 50, 60, 40}, {3, 3, 3, 40, 40, 40}},
      {"unknown format", TEX_FMT_A8, {"invert"}, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const FilterCase& c : cases) {
    Gamma gamma(0, c.multiplier, c.multiplier, c.multiplier);
    for (const char* cmd : c.commands) gamma.AddGammaCommand(cmd);
    std::vector<unsigned char> pixels = c.in;
    const int bpp = c.format == TEX_FMT_RGB ? 3 : 4;
    // The whole vector is one row, so the width is its byte count divided by the pixel size (6
    // bytes of RGB are 2 pixels) and the pitch is the full length. Convert works in place, so the
    // result is read from the same vector.
    Convert(pixels.data(), static_cast<int>(pixels.size()) / bpp, 1, static_cast<int>(pixels.size()), c.format,
            &gamma);
    EXPECT_EQ(c.want, pixels) << c.name;
  }
  std::vector<unsigned char> untouched = {1, 2, 3, 4};
  // A null filter is a valid argument and leaves the pixels as they are.
  Convert(untouched.data(), 1, 1, 4, TEX_FMT_ARGB, nullptr);
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4}), untouched);
}

class TextureBaseTest : public TextureTest {};

TEST_F(TextureBaseTest, SizesMarginsAndDpi) {
  auto* texture = new CBufferTexture(render);
  // The required size is width * height * bytes per pixel: 100 * 50 * 8 = 40000 here, and 100 * 50
  // * 4 = 20000 for RGB below.
  ASSERT_EQ(1, texture->Create(100, 50, TEX_FMT_AC16));
  EXPECT_EQ(40000u, texture->GetRequireBufferSize());
  ASSERT_EQ(1, texture->Create(100, 50, TEX_FMT_RGB));
  EXPECT_EQ(20000u, texture->GetRequireBufferSize());
  // Margins go in as pixels and come out as texture fractions, with the far edges measured from
  // the opposite side. For a width of 100 the entries from index 4 are 10 / 100 = 0.1, 0 / 50 = 0,
  // 1 - 10 / 100 = 0.9 and 1 - 0 / 50 = 1.
  texture->SetMargin(10, 0, 10, 0);
  ASSERT_TRUE(texture->GetMargin());
  EXPECT_FLOAT_EQ(0.1f, texture->GetMargin()[4]);
  EXPECT_FLOAT_EQ(0.0f, texture->GetMargin()[5]);
  EXPECT_FLOAT_EQ(0.9f, texture->GetMargin()[6]);
  EXPECT_FLOAT_EQ(1.0f, texture->GetMargin()[7]);
  // Four zero margins count as no margin, so the pointer goes back to null rather than to an array
  // describing the full texture.
  texture->SetMargin(0, 0, 0, 0);
  EXPECT_EQ(nullptr, texture->GetMargin());
  // A scale factor of 0 reads back as 1, so it cannot collapse the texture to no width.
  texture->SetScale(0, 2);
  float sx, sy;
  texture->GetScale(sx, sy);
  EXPECT_EQ(1.0f, sx);

  ASSERT_EQ(1, texture->Create(200, 100, TEX_FMT_ARGB));
  // The window scale alone does not alter the reported size. Once the texture is made DPI aware,
  // GetSize divides pixels by the scale, turning 200 x 100 into 100 x 50 points.
  window->SetScale(2);
  unsigned int w, h;
  texture->GetSize(w, h);
  EXPECT_EQ(200u, w);
  texture->EnableDpiaware(true);
  texture->GetSize(w, h);
  EXPECT_EQ(100u, w);
  EXPECT_EQ(50u, h);
  texture->Release();
}

// One texture serves all the cases, so each _InitGamma must also replace what the case before it
// set up. The short tuples that follow a filter with commands would otherwise still invert the
// pixel.
TEST_F(TextureBaseTest, GammaTuplesFromPython) {
  auto* texture = new CFileTexture(render);
  struct Case {
    const char* tuple;
    bool hasFilter;
    std::vector<Gamma::GammaCmd> commands;
  } cases[] = {
      {"(128, 128, 128, 128, 'invert', 'bogus', 'boost')", true, {Gamma::GAMMA_INVERT, Gamma::GAMMA_BOOST}},
      {"(1, 2)", false, {}},
      {"()", false, {}},
      {"('a', 2, 3, 4)", false, {}},
      {"(255, 10, 20, 30)", true, {}},
  };
  // A tuple needs at least four leading numbers to yield a filter; fewer, or a string among them,
  // gives none. An unknown command such as 'bogus' is skipped while its neighbours still apply. In
  // no case may a Python error be left set.
  for (const Case& c : cases) {
    PyObject* tuple = PyRun_String(c.tuple, Py_eval_input, PyEval_GetBuiltins(), nullptr);
    ASSERT_TRUE(tuple) << c.tuple;
    texture->_InitGamma(tuple);
    // The tuple is dropped before the upload below uses the filter, so the filter must not depend
    // on the tuple staying alive.
    Py_DECREF(tuple);
    EXPECT_FALSE(PyErr_Occurred()) << c.tuple;
    // A filter shows in what an upload does to the pixels.
    std::vector<unsigned char> pixel = {100, 100, 100, 255};
    char* raw = reinterpret_cast<char*>(pixel.data());
    // The upload filters the caller's buffer in place, which makes the filter visible here without
    // drawing. A caller that needs its original pixels afterwards has to pass a copy.
    ASSERT_EQ(1, texture->__CreateFromRaw(raw, 4, 1, 1, "ARGB", false, nullptr)) << c.tuple;
    if (!c.hasFilter) {
      EXPECT_EQ((std::vector<unsigned char>{100, 100, 100, 255}), pixel) << c.tuple;
    } else if (!c.commands.empty()) {
      // invert (155), then boost (+127, at most 255), then multipliers of 1.
      EXPECT_EQ((std::vector<unsigned char>{255, 255, 255, 255}), pixel) << c.tuple;
    } else {
      // The last three tuple numbers scale bytes 0, 1 and 2 in that order, truncating: 100 * 10 /
      // 128 = 7, 100 * 20 / 128 = 15 and 100 * 30 / 128 = 23.
      EXPECT_EQ((std::vector<unsigned char>{7, 15, 23, 255}), pixel) << c.tuple;
    }
  }
  texture->Release();
}

// --- buffer and dynamic ---------------------------------------------------

class BufferTextureTest : public TextureTest {};

TEST_F(BufferTextureTest, DeclaredTexturesBuildAtFirstApply) {
  auto* texture = new CBufferTexture(render);
  // A zero dimension is refused with 0. The valid Create below merely records size and format, so
  // GetTexture stays null until Apply builds the device texture.
  EXPECT_EQ(0, texture->Create(0, 10, TEX_FMT_ARGB));
  EXPECT_EQ(1, texture->Create(100, 100, TEX_FMT_ARGB));
  EXPECT_EQ(nullptr, texture->GetTexture());
  EXPECT_TRUE(texture->Apply(0));
  EXPECT_NE(nullptr, texture->GetTexture());

  std::vector<char> raw(4 * 4 * 4, 0x55);
  EXPECT_EQ(0, texture->CreateFromRaw(raw.data(), static_cast<int>(raw.size()), backend->MaxTextureWidth() + 1, 1,
                                      "ARGB", false, nullptr, true));
  // Shorter than the rows it claims.
  EXPECT_EQ(0, texture->CreateFromRaw(raw.data(), 63, 4, 4, "ARGB", false, nullptr, true));
  // Sixteen pixels of 4 bytes need 64 bytes, so one byte less is refused here just as in the call
  // above, before anything could read past the data.
  EXPECT_EQ(0, texture->SetRaw(raw.data(), 63, 4, 4, "ARGB"));
  // The true after the format keeps the pixels for later rebuilds, and the final false puts off
  // the build, so the texture stays pending until Apply.
  ASSERT_EQ(1, texture->CreateFromRaw(raw.data(), static_cast<int>(raw.size()), 4, 4, "ARGB", true, nullptr, false));
  EXPECT_TRUE(texture->IsPending());
  EXPECT_TRUE(texture->Apply(0));
  ASSERT_NE(nullptr, texture->GetTexture());
  // Kept pixels rebuild any number of times.
  for (int i = 0; i < 2; ++i) {
    texture->WithDrawResource();
    EXPECT_EQ(nullptr, texture->GetTexture());
    texture->Apply(0);
    ASSERT_NE(nullptr, texture->GetTexture());
  }
  // Without keep they serve the one build; then the copy stays.
  ASSERT_EQ(1, texture->CreateFromRaw(raw.data(), static_cast<int>(raw.size()), 4, 4, "ARGB", false, nullptr, true));
  ASSERT_NE(nullptr, texture->GetTexture());
  // With no pixels left to rebuild from, withdrawing has to leave the device texture in place, or
  // the texture would stay blank from then on.
  texture->WithDrawResource();
  EXPECT_NE(nullptr, texture->GetTexture());
  texture->Release();
}

// The region asks for 50 x 5 of a 20 x 10 image. The width is cut to the 20 that exist, the height
// of 5 already fits, and the call still succeeds with the smaller size.
TEST_F(BufferTextureTest, BitmapRegionClampsToTheImage) {
  CGImage* image = CGImage::Create(20, 10);
  auto* texture = new CBufferTexture(render);
  ASSERT_EQ(1, texture->CreateFromBitmapRegion(image, 0, 0, 50, 5, true));
  unsigned int w, h;
  texture->GetSize(w, h);
  EXPECT_EQ(20u, w);
  EXPECT_EQ(5u, h);
  EXPECT_NE(nullptr, texture->GetTexture());
  image->Release();
  texture->Release();
}

TEST_F(BufferTextureTest, UpdateRefusesWhatDoesNotFit) {
  auto* texture = new CDynamicTexture(render);
  // The four spare bytes give the oversized update below real memory behind its claimed length, so
  // its refusal rests on the texture's size and not on the data running out.
  std::vector<unsigned char> data(64 * 64 * 4 + 4, 1);
  // Before Create there is no pixel size to check a pitch or length against, so an update must
  // fail instead of being staged.
  EXPECT_FALSE(texture->Update(data.data(), 4, 0, 0, 0, 0, 4, 1, 1));  // no pixel size yet
  ASSERT_TRUE(texture->Create(64, 64, TEX_FMT_ARGB, TXHINT_DYNAMIC));
  const int full = 64 * 64 * 4;
  EXPECT_FALSE(texture->Update(data.data(), full, 1, 0, 0, 0, 256, 64, 64));  // one pixel too wide
  EXPECT_FALSE(texture->Update(data.data(), full, 0, 0, 0, 0, 255, 64, 64));  // short pitch
  EXPECT_FALSE(texture->Update(data.data(), full + 4, 0, 0, 0, 0, 256, 64, 64));  // longer than the texture
  // The exact fit passes: a pitch of 64 * 4 = 256 bytes and 256 * 64 = 16384 bytes in total.
  EXPECT_TRUE(texture->Update(data.data(), full, 0, 0, 0, 0, 256, 64, 64));
  texture->Release();
}

// With BYTE_ORDER_LSB the source bytes are taken as blue, green, red, alpha, so 10, 20, 30 read
// back as 30, 20, 10. With BYTE_ORDER_MSB they are already red first and come back unchanged.
TEST_F(BufferTextureTest, StagedPixelsFollowTheByteOrder) {
  struct Case {
    ByteOrder order;
    std::vector<unsigned char> want;
  } cases[] = {{BYTE_ORDER_LSB, {30, 20, 10, 255}}, {BYTE_ORDER_MSB, {10, 20, 30, 255}}};
  for (const Case& c : cases) {
    auto* texture = new CDynamicTexture(render);
    ASSERT_TRUE(texture->Create(2, 2, TEX_FMT_ARGB, TXHINT_DYNAMIC));
    texture->SetByteOrder(c.order);
    IInterpolator* interpolator = texture->GetInterpolator();
    const float before = interpolator->GetValue();
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {10, 20, 30, 255});
    ASSERT_TRUE(texture->Update(pixels.data(), 16, 0, 0, 0, 0, 8, 2, 2));
    // The value moves by one as soon as Update accepts the pixels, before any draw uploads them,
    // so whoever watches the interpolator knows a redraw is due.
    EXPECT_EQ(before + 1, interpolator->GetValue());
    const std::vector<unsigned char> out = Draw(texture, 2, 2);
    EXPECT_EQ(c.want, std::vector<unsigned char>(out.begin(), out.begin() + 4)) << c.order;
    texture->Release();
  }
}

TEST_F(BufferTextureTest, ImageBufferReferencesBalance) {
  auto* buffer = new ImageBufferDouble(8, 8, 4);
  auto* texture = new CDynamicTexture(render);
  ASSERT_TRUE(texture->Create(buffer));
  // Creating again from the same buffer must not gather a second reference: the count of 2 is this
  // test's own plus one for the texture.
  ASSERT_TRUE(texture->Create(buffer));
  EXPECT_EQ(2u, buffer->RefCount());
  buffer->NewFrame([](std::vector<unsigned char>& p) {
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = 1, p[i + 1] = 2, p[i + 2] = 3, p[i + 3] = 255;
    }
  });
  // A single draw takes the new frame with a single lock. The bytes 1, 2, 3 come back as 3, 2, 1
  // because this texture keeps its default byte order.
  const std::vector<unsigned char> out = Draw(texture, 8, 8);
  EXPECT_EQ((std::vector<unsigned char>{3, 2, 1, 255}), std::vector<unsigned char>(out.begin(), out.begin() + 4));
  EXPECT_EQ(1, buffer->SuccessfulLocks());
  texture->Release();
  // Releasing the texture may only park it for the render side, so the dead resources are freed
  // before the buffer's count is checked.
  IHWResource::FreeDeadResource(backend.get());
  EXPECT_EQ(1u, buffer->RefCount());
  buffer->Release();
}

// --- files ----------------------------------------------------------------

class FileTextureTest : public TextureTest {};

// Until the loader thread has let go of its reference (bounded).
void WaitForLoaderGone(CFileTexture* texture) {
  // The end of the load and the drop of the loader's reference are separate events, so the count
  // can still be 2 when this wait returns. The yield loop covers that gap, and the check then
  // fails if the reference was never dropped.
  texture->WaitForLoader();
  for (int i = 0; i < 2000 && texture->GetRefCount() > 1; ++i) std::this_thread::yield();
  EXPECT_EQ(1, texture->GetRefCount());
}

TEST_F(FileTextureTest, LoadsEqualPillowsPremultipliedDecode) {
  const std::string png = tmp + "/a.png";
  ASSERT_TRUE(Oracle("png " + png + " 40 30"));
  ASSERT_TRUE(Oracle("premul " + png + " " + tmp + "/a.rgba"));
  const std::vector<unsigned char> want = ReadFile(tmp + "/a.rgba");
  // Both load modes must give the same pixels. The poll below allows up to 2000 * 5 ms, or ten
  // seconds, and ends at once for a synchronous load that has finished.
  for (bool async : {false, true}) {
    auto* texture = new CFileTexture(render);
    ASSERT_TRUE(texture->Create(Wide(png).c_str(), 4096, 4096, nullptr, async));
    for (int i = 0; i < 2000 && !texture->IsLoaded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(texture->IsLoaded()) << async;
    // A difference of 1 is allowed because premultiplying rounds, and two decoders may round the
    // same product differently.
    EXPECT_LE(MaxDiff(want, Draw(texture, 40, 30)), 1) << async;
    // Withdrawn, the file is read again.
    texture->WithDrawResource();
    EXPECT_EQ(nullptr, texture->GetTexture());
    EXPECT_LE(MaxDiff(want, Draw(texture, 40, 30)), 1) << async;
    // The loader shares ownership of the texture, so it has to be gone before Release; otherwise
    // the texture could outlive this test's hold on it while the fixture tears down the renderer.
    WaitForLoaderGone(texture);
    texture->Release();
  }
}

TEST_F(FileTextureTest, InvertFilterEqualsPillow) {
  const std::string png = tmp + "/b.png";
  ASSERT_TRUE(Oracle("png " + png + " 16 16 3"));
  // Opaque pixels: plain and premultiplied forms agree.
  ASSERT_TRUE(RunCommand("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + png +
                         "').convert('RGB').convert('RGBA').save('" + png + "')\"")
                  .empty());
  ASSERT_TRUE(Oracle("invert " + png + " " + tmp + "/b.inv"));
  // Multipliers of 128 change nothing, which leaves invert as the sole effect. On opaque pixels
  // that is an exact 255 minus colour, hence the tolerance of 0 below.
  PyObject* gamma = Py_BuildValue("(iiiis)", 128, 128, 128, 128, "invert");
  auto* texture = new CFileTexture(render);
  ASSERT_TRUE(texture->Create(Wide(png).c_str(), 64, 64, gamma, false));
  Py_DECREF(gamma);
  EXPECT_EQ(0, MaxDiff(ReadFile(tmp + "/b.inv"), Draw(texture, 16, 16)));
  texture->Release();
}

TEST_F(FileTextureTest, DoubledFilesSizesAndReloads) {
  ASSERT_TRUE(Oracle("png " + tmp + "/a.png 10 10"));
  ASSERT_TRUE(Oracle("png " + tmp + "/a@2x.png 20 20"));
  ASSERT_TRUE(Oracle("solid " + tmp + "/big.png 4000 3000"));
  auto* texture = new CFileTextureEx(render);
  unsigned int w, h;
  ASSERT_TRUE(texture->Create(Wide(tmp + "/a.png").c_str(), 4096, 4096, nullptr, false));
  texture->GetSize(w, h);
  EXPECT_EQ(10u, w);  // scale 1: the plain file

  window->SetScale(2);
  // At scale 2 the "@2x" neighbour is loaded in place of the named file, and GetName reports the
  // file really used. Its 20 pixels divided by 2 give the same 10 points as before, so layouts do
  // not shift with the scale.
  ASSERT_TRUE(texture->Create(Wide(tmp + "/a.png").c_str(), 4096, 4096, nullptr, false));
  EXPECT_EQ(Wide(tmp + "/a@2x.png"), texture->GetName());
  texture->GetSize(w, h);
  EXPECT_EQ(10u, w);  // 20 pixels in points
  // The size is already known when the asynchronous Create returns. 4000 x 3000 is fitted into
  // 1000 x 1000 with its proportions kept: 3000 * 1000 / 4000 = 750. No doubled file exists for
  // it, and the width reads 1000, not 500, at scale 2.
  ASSERT_TRUE(texture->Create(Wide(tmp + "/big.png").c_str(), 1000, 1000, nullptr, true));
  texture->GetSize(w, h);
  EXPECT_EQ(1000u, w);
  EXPECT_EQ(750u, h);
  // Cancelling must not leave the texture unloaded for good: it still has to become loaded within
  // the 4000 * 5 ms allowed below.
  texture->Cancel();
  for (int i = 0; i < 4000 && !texture->IsLoaded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(texture->IsLoaded());
  WaitForLoaderGone(texture);
  window->SetScale(1);

  ASSERT_TRUE(Oracle("png " + tmp + "/c.png 8 8 1"));
  ASSERT_TRUE(texture->Create(Wide(tmp + "/c.png").c_str(), 64, 64, nullptr, false));
  const std::vector<unsigned char> first = Draw(texture, 8, 8);
  // The file is overwritten under the same name with different content. Reload moves the
  // interpolator by one, and the next draw has to show the new pixels and not a cached decode.
  ASSERT_TRUE(Oracle("png " + tmp + "/c.png 8 8 90"));
  ASSERT_TRUE(Oracle("premul " + tmp + "/c.png " + tmp + "/c.rgba"));
  const float before = texture->GetInterpolator()->GetValue();
  texture->Reload();
  EXPECT_EQ(before + 1, texture->GetInterpolator()->GetValue());
  const std::vector<unsigned char> second = Draw(texture, 8, 8);
  EXPECT_NE(first, second);
  EXPECT_LE(MaxDiff(ReadFile(tmp + "/c.rgba"), second), 1);
  texture->Release();
}

TEST_F(FileTextureTest, StreamsKeepTheirBitmapAndDdsNamesAreExact) {
  ASSERT_TRUE(Oracle("png " + tmp + "/s.png 12 6 7"));
  ASSERT_TRUE(Oracle("premul " + tmp + "/s.png " + tmp + "/s.rgba"));
  std::vector<unsigned char> bytes = ReadFile(tmp + "/s.png");
  auto* texture = new CFileTexture(render);
  ASSERT_TRUE(texture->CreateFromFileStream(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                                            100, 100, nullptr, false));
  EXPECT_LE(MaxDiff(ReadFile(tmp + "/s.rgba"), Draw(texture, 12, 6)), 1);
  // With the file gone, the redraw after the withdrawal can succeed only from the bitmap the
  // stream texture has kept.
  unlink((tmp + "/s.png").c_str());
  texture->WithDrawResource();
  EXPECT_LE(MaxDiff(ReadFile(tmp + "/s.rgba"), Draw(texture, 12, 6)), 1);

  // ".DDS" is not the backend's file; neither is ".dds" alone.
  ASSERT_TRUE(Oracle("png " + tmp + "/x.DDS 4 4"));
  // The file holds PNG data despite its name, so success shows that it took the ordinary image
  // path. The extension test is case sensitive.
  EXPECT_TRUE(texture->Create(Wide(tmp + "/x.DDS").c_str(), 64, 64, nullptr, false));
  EXPECT_FALSE(texture->IsDdsKind());
  EXPECT_FALSE(texture->Create(L".dds", 64, 64, nullptr, false));
  EXPECT_FALSE(texture->IsDdsKind());
  texture->Release();
}

TEST_F(FileTextureTest, MissingFileWithdrawsNothingElse) {
  ASSERT_TRUE(g_Config.AutoRecoverVRAM);
  auto* other = new CBufferTexture(render);
  std::vector<char> raw(16, 9);
  // This texture keeps its pixels, so it is one that a withdrawal would really empty. Without them
  // it would hold on to its device texture and the check below could not fail.
  ASSERT_EQ(1, other->CreateFromRaw(raw.data(), 16, 2, 2, "ARGB", true, nullptr, true));
  auto* missing = new CFileTexture(render);
  EXPECT_FALSE(missing->Create(Wide(tmp + "/none.png").c_str(), 64, 64, nullptr, false));
  // A hundred failing draws give a missing file every chance to be mistaken for a shortage of
  // video memory, which would withdraw the other textures.
  for (int frame = 0; frame < 100; ++frame) Draw(missing, 1, 1);
  EXPECT_EQ(nullptr, missing->GetTexture());
  EXPECT_NE(nullptr, other->GetTexture());
  // The flag is static and would carry over into later tests of the same process.
  IHWResource::s_bLowVRAM = false;
  missing->Release();
  other->Release();
}

TEST_F(FileTextureTest, AnimatedFramesFollowTheClockOrTheInterpolator) {
  // Ten frames spread over 2 seconds make the frame the time modulo 2, divided by 2, times 10, cut
  // to a whole number: 0.5 gives 2.5 and so frame 2, and 2.05 wraps to 0.05 and frame 0.
  auto* animated = new CAnimatedTexture(render, 10, 2.0, nullptr, false);
  struct {
    double t;
    int frame;
  } clock[] = {{0.5, 2}, {2.05, 0}, {1.99, 9}, {0.0, 0}};
  for (const auto& c : clock) {
    ASSERT_TRUE(animated->GetCurrentTexture(c.t));
    EXPECT_EQ(c.frame, animated->GetCurrentFrame()) << c.t;
  }
  // Frames are numbered 0 to 9, so 10 is one past the end and is refused.
  EXPECT_FALSE(animated->Create(10, L"x.png", 1, 1));
  // Drawing picks the frame of the renderer's render time.
  CRenderTestAccess::SetRenderTime(render, 1.25);
  // At 1.25 seconds the position is 1.25 / 2 * 10 = 6.25, which is frame 6.
  EXPECT_TRUE(animated->Apply(0));
  EXPECT_EQ(6, animated->GetCurrentFrame());
  animated->Release();

  IInterpolator* value = CreateNullInterpolator();
  // With an interpolator given, its value is the frame number, cut to a whole number and held
  // within 0 to 9: 3.7 shows 3, -0.5 shows 0 and 42 shows 9. The time passed in plays no part.
  auto* driven = new CAnimatedTexture(render, 10, 0.0, value, false);
  struct {
    float v;
    int frame;
  } values[] = {{3.7f, 3}, {-0.5f, 0}, {42.0f, 9}};
  for (const auto& c : values) {
    NullInterpolator_SetValue(reinterpret_cast<NullInterpolator*>(value), c.v);
    driven->GetCurrentTexture(0);
    EXPECT_EQ(c.frame, driven->GetCurrentFrame()) << c.v;
  }
  // Without a clock or a driver the first frame shows.
  auto* still = new CAnimatedTexture(render, 3, 0.0, nullptr, false);
  still->GetCurrentTexture(5.0);
  EXPECT_EQ(0, still->GetCurrentFrame());
  // The last reference lets go of each frame once.
  CFileTexture* frame = still->GetCurrentTexture(0.0);
  // GetCurrentTexture hands out a borrowed pointer, so the test takes its own reference. The count
  // of 2 is that one plus the animation's, and the frame stays usable after the animation is
  // released.
  frame->AddRef();
  EXPECT_EQ(2, frame->GetRefCount());
  still->Release();
  EXPECT_EQ(1, frame->GetRefCount());
  frame->Release();
  driven->Release();
  value->Release();
}

// --- text -----------------------------------------------------------------

TEST_F(FileTextureTest, TextRendersAtTheBackingScale) {
  window->SetScale(2);
  auto* text = new CFontTexture(render);
  PyObject* result = text->Create(L"Sans", 12, 0, 0, 0, L"Hello", 0, false, 2);
  ASSERT_TRUE(result && PyTuple_Check(result));
  FontRect rect = {};
  ClearType mode = NoClearType;
  bool flag = false;
  // The same text is rendered directly at 24, which is 12 points times the scale of 2. The
  // measured rectangle is in pixels, so the tuple from Create must hold half of it.
  CGImage* direct = CreateFontImageEx(L"Sans", L"Hello", Default, &rect, &mode, &flag, 24, 0, 0, 0);
  ASSERT_TRUE(direct);
  direct->Release();
  EXPECT_EQ(Py_True, PyTuple_GetItem(result, 0));
  EXPECT_EQ(rect.width / 2, PyLong_AsLong(PyTuple_GetItem(result, 1)));
  EXPECT_EQ(rect.height / 2, PyLong_AsLong(PyTuple_GetItem(result, 2)));
  // PyTuple_GetItem returns borrowed references, so the tuple is the one object to release, and
  // not before its items have been read.
  Py_DECREF(result);
  EXPECT_EQ(nullptr, text->GetTexture());  // not immediate: built at the first draw
  unsigned int w, h;
  text->GetSize(w, h);
  EXPECT_EQ(static_cast<unsigned int>(rect.width / 2), w);
  text->Apply(0);
  EXPECT_NE(nullptr, text->GetTexture());
  // No ClearType effect on this backend: mode 0 and the bitmap's flag.
  EXPECT_FALSE(text->UseClearType());
  EXPECT_TRUE(text->IsAlphaPremultiplied());
  // A withdrawn text texture can be made again from what Create was given, so the next Apply
  // brings it back.
  text->WithDrawResource();
  text->Apply(0);
  EXPECT_NE(nullptr, text->GetTexture());

  // A block: limits scale too, and the extents are (0.0, 1.0).
  result = text->CreateML(L"Sans", 12, 100, 100, 3, 0, 0, L"one two three four five six", 0, true, 0);
  ASSERT_TRUE(result);
  ClearType blockMode = NoClearType;
  FontRect block = {};
  CGImage* blockImage = CreateFontImageMLEx(L"Sans", 3, L"one two three four five six", Default, &block, &blockMode,
                                            24, 200, 200, 0, 0, &flag);
  ASSERT_TRUE(blockImage);
  blockImage->Release();
  PyObject* blockWant = Py_BuildValue("Oii(dd)", Py_True, block.width / 2, block.height / 2, 0.0, 1.0);
  // The comparison returns 1 for equal, 0 for different and -1 on an error, so checking for
  // exactly 1 also catches a failed comparison.
  EXPECT_EQ(1, PyObject_RichCompareBool(result, blockWant, Py_EQ));
  Py_DECREF(blockWant);
  Py_DECREF(result);
  EXPECT_NE(nullptr, text->GetTexture());  // immediate

  // With the sub-pixel effect in place, sub-pixel text is not premultiplied.
  backend->InitClearTypeEffect();
  ASSERT_TRUE(backend->GetClearTypeEffect(0));
  result = text->Create(L"Sans", 12, 0, 0, 0, L"Sub-pixel", 0, true, ForceClearType);
  ASSERT_TRUE(result);
  Py_DECREF(result);
  EXPECT_TRUE(text->UseClearType());
  EXPECT_FALSE(text->IsAlphaPremultiplied());
  backend->DeleteClearTypeEffect();

  result = text->Create(L"Sans", 12, 0, 0, 0, L"", 0, true, 0);
  ASSERT_TRUE(result);
  PyObject* want = Py_BuildValue("Oii(dd)", Py_False, 0, 0, 0.0, 1.0);
  EXPECT_EQ(1, PyObject_RichCompareBool(result, want, Py_EQ));
  Py_DECREF(want);
  Py_DECREF(result);
  text->Release();
}

// --- cells ----------------------------------------------------------------

class CellTextureTest : public TextureTest {};

TEST_F(CellTextureTest, GridsSplitAtTheCellSize) {
  // Each side is cut into full cells plus a remainder: 2500 = 1024 + 1024 + 452 and 2049 = 1024 +
  // 1024 + 1. An exact multiple such as 2048 gets no empty cell at the end. Each Create replaces
  // the grid before it.
  auto* cells = new CAutoCellTexture(render);
  cells->SetMaxCellSize(1024);
  ASSERT_EQ(1, cells->Create(2500, 1024, "ARGB"));
  EXPECT_EQ((std::vector<unsigned int>{1024, 1024, 452}), cells->Columns());
  EXPECT_EQ((std::vector<unsigned int>{1024}), cells->Rows());
  ASSERT_EQ(1, cells->Create(2048, 2049, "ARGB"));
  EXPECT_EQ((std::vector<unsigned int>{1024, 1024}), cells->Columns());
  EXPECT_EQ((std::vector<unsigned int>{1024, 1024, 1}), cells->Rows());
  ASSERT_EQ(6u, cells->Cells().size());
  // Cells are stored row by row, so in this two-column grid index 3 is column 1, row 1. DrawCells
  // relies on this order.
  for (unsigned int i = 0; i < 6; ++i) {
    EXPECT_EQ(i % 2, cells->Cells()[i]->Column());
    EXPECT_EQ(i / 2, cells->Cells()[i]->Row());
  }
  // A maximum of 0 switches splitting off, leaving one cell for the whole texture.
  cells->SetMaxCellSize(0);
  ASSERT_EQ(1, cells->Create(100, 50, "ARGB"));
  EXPECT_EQ((std::vector<unsigned int>{100}), cells->Columns());
  cells->Release();
}

// A source of distinct pixels: byte values from the position.
void FillPattern(std::vector<unsigned char>& p, unsigned width) {
  // The casts wrap at 256, so x = 86 gives 258, stored as 2. As 3 and 5 share no factor with 256,
  // columns and rows below 256 still get distinct bytes. Alpha is 255 so that blending cannot
  // change the colours read back.
  for (size_t i = 0; i < p.size(); i += 4) {
    const size_t x = (i / 4) % width, y = (i / 4) / width;
    p[i] = static_cast<unsigned char>(x * 3), p[i + 1] = static_cast<unsigned char>(y * 5);
    p[i + 2] = static_cast<unsigned char>(x + y), p[i + 3] = 255;
  }
}

// The texture's pixels as the cells draw them, R, G, B, A rows.
std::vector<unsigned char> DrawCells(TextureTest* test, CAutoCellTexture* cells, int width, int height,
                                     const std::function<std::vector<unsigned char>(CTexture*, int, int)>& draw) {
  std::vector<unsigned char> out(static_cast<size_t>(width) * height * 4);
  // This passes the pending image on to the cells and has to come before any of them is drawn.
  cells->Apply(0);
  unsigned int top = 0;
  // The index i runs on across rows to follow the row-by-row order of Cells(). Each cell is drawn
  // alone at the window's origin and then copied to its place, so a cell, though not the whole
  // texture, must fit in the 128-pixel window.
  for (unsigned int r = 0, i = 0; r < cells->Rows().size(); ++r) {
    unsigned int left = 0;
    for (unsigned int c = 0; c < cells->Columns().size(); ++c, ++i) {
      const int w = static_cast<int>(cells->Columns()[c]), h = static_cast<int>(cells->Rows()[r]);
      const std::vector<unsigned char> part = draw(cells->Cells()[i], w, h);
      for (int y = 0; y < h; ++y)
        std::memcpy(&out[((top + y) * width + left) * 4], &part[y * w * 4], static_cast<size_t>(w) * 4);
      left += cells->Columns()[c];
    }
    top += cells->Rows()[r];
  }
  (void)test;
  return out;
}

TEST_F(CellTextureTest, OneLockFeedsEveryCellAtItsOffset) {
  auto* cells = new CAutoCellTexture(render);
  cells->SetMaxCellSize(32);
  // BYTE_ORDER_MSB keeps the source bytes in the order they are read back, so the result can be
  // compared with the image directly. The grid is 32, 32, 16 by 32, 32, 6: nine cells, yet one
  // lock has to serve them all.
  ASSERT_EQ(1, cells->Create(80, 70, "ARGB", nullptr, BYTE_ORDER_MSB));
  auto* image = new ImageBufferDouble(100, 100, 4);
  image->NewFrame([](std::vector<unsigned char>& p) { FillPattern(p, 100); });
  cells->Update(image, 10u, 20u);
  auto draw = [this](CTexture* t, int w, int h) { return Draw(t, w, h); };
  const std::vector<unsigned char> out = DrawCells(this, cells, 80, 70, draw);
  std::vector<unsigned char> want;
  // The expected rows begin at the update's offset of 10, 20: the first starts at byte (20 * 100 +
  // 10) * 4 = 8040 and covers 80 pixels. The region ends at 90 x 90, inside the 100 x 100 image.
  for (int y = 0; y < 70; ++y)
    want.insert(want.end(), image->Pixels().begin() + ((y + 20) * 100 + 10) * 4,
                image->Pixels().begin() + ((y + 20) * 100 + 90) * 4);
  EXPECT_EQ(want, out);
  EXPECT_EQ(1, image->SuccessfulLocks());
  cells->Release();
  IHWResource::FreeDeadResource(backend.get());
  EXPECT_EQ(1u, image->RefCount());
  image->Release();
}

TEST_F(CellTextureTest, DeferredUpdatesWaitForTheCommitAndShortImagesUploadNothing) {
  auto* cells = new CAutoCellTexture(render);
  cells->SetMaxCellSize(16);
  ASSERT_EQ(1, cells->Create(16, 16, "ARGB"));
  auto* image = new ImageBufferDouble(16, 16, 4);
  image->NewFrame([](std::vector<unsigned char>& p) { FillPattern(p, 16); });
  // Building the cell beforehand settles its own creation, so a pending upload seen later can only
  // come from the update.
  cells->Cells()[0]->Apply(0);  // builds the cell empty
  // The false defers the update: the cell has nothing to upload and the image is not locked, even
  // if the cell is applied, until the commit hands the update over.
  cells->Update(image, false);
  EXPECT_FALSE(cells->Cells()[0]->IsUploadPending());
  cells->Cells()[0]->Apply(0);
  EXPECT_EQ(0, image->SuccessfulLocks());
  CRenderTestAccess::Commit(render);
  EXPECT_TRUE(cells->Cells()[0]->IsUploadPending());
  cells->Apply(0);
  cells->Cells()[0]->Apply(0);
  EXPECT_EQ(1, image->SuccessfulLocks());

  // An image smaller than offset plus size, or of another pixel size.
  const std::vector<unsigned char> before = Draw(cells->Cells()[0], 16, 16);
  // The image is one row short of the 16 needed. UpdateNow still returns true, so its result does
  // not tell whether pixels were uploaded; the unchanged read-back does, as the 0xEE fill would
  // show.
  auto* small = new ImageBufferDouble(16, 15, 4);
  small->NewFrame([](std::vector<unsigned char>& p) { std::fill(p.begin(), p.end(), 0xEE); });
  cells->Update(small);
  EXPECT_TRUE(cells->UpdateNow());
  EXPECT_EQ(before, Draw(cells->Cells()[0], 16, 16));
  // One byte per pixel does not match the grid's 4, so the image is turned away at once and not
  // kept as pending.
  auto* alpha = new ImageBufferDouble(16, 16, 1);
  cells->UpdateEx(alpha);
  EXPECT_FALSE(cells->HasPendingImage());
  small->Release();
  alpha->Release();
  cells->Release();
  IHWResource::FreeDeadResource(backend.get());
  image->Release();
}

}  // namespace
}  // namespace scenegl_testing
