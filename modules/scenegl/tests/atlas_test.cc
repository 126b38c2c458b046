// Packed 32 x 32 atlas textures, shared textures and callback textures on
// the headless OpenGL backend.
#include <gtest/gtest.h>

#include <vector>

#include "modules/scenegl/tests/texture_support.h"
#include "modules/scenegl/texture_atlas.h"
#include "modules/scenegl/texture_shared.h"

namespace scenegl_testing {
namespace {

// Checks packed, shared and callback textures by their bookkeeping and, for the packed and
// callback ones, by pixels read back from a draw. The fixture holds the textures a test registers
// and releases them before the atlas pages go. DrawRect is the common route: it records a textured
// rectangle, opens a frame, uploads atlas pages, replays the list and reads the result before the
// frame ends. Producer plays the frame source: it counts calls, logs sizes and writes a gradient
// the test can recompute. Its Release only counts down and never deletes, so it can be a plain
// fixture member.
class Producer : public ICallbackBuffer {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  // Asking does not clear the flag: a frame counts as new at every query until the test resets it.
  bool HasNewContent() override {
    ++asked;
    return ready;
  }
  // Writes as many rows and columns as the last Resize gave, so the buffer must already have that
  // size. Rows are stepped by pitch, which may exceed width * 4. Up to 16 x 16 the gradient does
  // not wrap: the last step is 15 * 16 = 240.
  void Fill(void* pixels, int pitch, int bytesPerPixel) override {
    ++fills;
    EXPECT_EQ(bytesPerPixel, 4);
    auto* rows = static_cast<unsigned char*>(pixels);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = rows + y * pitch + x * 4;
        p[0] = static_cast<unsigned char>(x * 16);
        p[1] = static_cast<unsigned char>(y * 16);
        p[2] = 128;
        p[3] = 255;
      }
    }
  }
  void Resize(int w, int h) override {
    sizes.push_back({w, h});
    width = w;
    height = h;
  }

  unsigned long refs = 0;
  bool ready = false;
  int asked = 0;
  int fills = 0;
  int width = 1;
  int height = 1;
  std::vector<std::pair<int, int>> sizes;
};

class AtlasTest : public TextureTest {
 protected:
  // Textures go first, then the backend's pages, and the base class last, because deleting the
  // pages still needs the backend.
  void TearDown() override {
    for (IHWResource* texture : textures) texture->Release();
    textures.clear();
    CAutoPackTexture32::DeletePackedTexture(backend.get());
    TextureTest::TearDown();
  }
  CAutoPackTexture32* Packed() {
    auto* texture = new CAutoPackTexture32(render);
    textures.push_back(texture);
    return texture;
  }
  // The texture must come from Packed() and still be listed, since erasing the end iterator is
  // undefined. Taking it off the list keeps TearDown from releasing it a second time.
  void Drop(CAutoPackTexture32* texture) {
    textures.erase(std::find(textures.begin(), textures.end(), texture));
    texture->Release();
  }
  // Draws the texture over (0, 0)-(width, height) through the display
  // list; the window's top-left corner as R, G, B, A rows.
  std::vector<unsigned char> DrawRect(CTexture* texture, int width, int height) {
    render->SetTexture(texture);
    render->DrawRect(0, 0, static_cast<float>(width), static_cast<float>(height));
    BeginPixelFrame(*backend, kSize, kSize, ARGB(255, 0, 0, 0));
    // UploadData leaves the page to be sent within a frame, so this has to run after the begin and
    // before the replay that samples the page.
    CAutoPackTexture32::UpdatePackedTexture(backend.get());
    CRenderTestAccess::Play(render);
    std::vector<unsigned char> out = ReadRows(width, height);
    backend->DxEndRender();
    return out;
  }
  // width x height opaque pixels, R, G, B, A, each distinct.
  static std::vector<unsigned char> Pattern(int width, int height, int seed) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = static_cast<unsigned char>(x * 8 + seed);
        p[1] = static_cast<unsigned char>(y * 16);
        // Blue keeps tall images distinct: green repeats after 16 rows (16 * 16 wraps to 0), but
        // blue then differs by 64. At 32 x 32 it falls from 255 to 255 - 124 - 124 = 7 without
        // wrapping.
        p[2] = static_cast<unsigned char>(255 - x * 4 - y * 4);
        p[3] = 255;
      }
    }
    return pixels;
  }

  // Outlives the textures, which the renderer's frames may hold.
  Producer producer;
  std::vector<IHWResource*> textures;
};

TEST_F(AtlasTest, PositionsAndPages) {
  std::vector<CAutoPackTexture32*> made;
  for (int i = 0; i < 8; ++i) made.push_back(Packed());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(made[i]->GetPosition(), i);
  EXPECT_EQ(CAutoPackTexture32::PageCount(backend.get()), 1u);
  Drop(made[5]);
  Drop(made[3]);
  // Freed positions are handed out in the order they were freed, 5 before 3, and a new one (8)
  // only when none is left.
  EXPECT_EQ(Packed()->GetPosition(), 5);
  EXPECT_EQ(Packed()->GetPosition(), 3);
  EXPECT_EQ(Packed()->GetPosition(), 8);
  // Positions 9 to 254 stay on page 0; 255 adds page 1 at once.
  for (int i = 9; i < 255; ++i) Packed();
  EXPECT_EQ(CAutoPackTexture32::PageCount(backend.get()), 1u);
  EXPECT_EQ(Packed()->GetPosition(), 255);
  EXPECT_EQ(CAutoPackTexture32::PageCount(backend.get()), 2u);
  EXPECT_EQ(Packed()->GetPosition(), 256);
  EXPECT_EQ(CAutoPackTexture32::PageCount(backend.get()), 2u);
}

TEST_F(AtlasTest, SlotDrawsItsImage) {
  std::vector<CAutoPackTexture32*> made;
  for (int i = 0; i < 18; ++i) made.push_back(Packed());
  CAutoPackTexture32* icon = made[17];
  std::vector<unsigned char> big = Pattern(33, 10, 0);
  // One pixel wider than a slot is refused although the byte count is right. The next upload has
  // the right size but is one byte short of 32 * 32 * 4 = 4096.
  EXPECT_FALSE(icon->UploadData(reinterpret_cast<char*>(big.data()), static_cast<int>(big.size()), 33, 10));
  std::vector<unsigned char> full = Pattern(32, 32, 1);
  EXPECT_FALSE(icon->UploadData(reinterpret_cast<char*>(full.data()), static_cast<int>(full.size()) - 1, 32, 32));
  EXPECT_TRUE(made[16]->UploadData(reinterpret_cast<char*>(full.data()), static_cast<int>(full.size()), 32, 32));
  // Starts at nonzero values, so that a zero width proves GetSize wrote it.
  unsigned int w = 9, h = 9;
  icon->GetSize(w, h);
  EXPECT_EQ(w, 0u) << "nothing uploaded";
  EXPECT_FALSE(icon->Apply(0));

  std::vector<unsigned char> image = Pattern(16, 8, 2);
  ASSERT_TRUE(icon->UploadData(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size()), 16, 8));
  EXPECT_EQ(MaxDiff(DrawRect(icon, 16, 8), image), 0);
  // Its neighbour in the row above keeps its own pixels.
  EXPECT_EQ(MaxDiff(DrawRect(made[16], 32, 32), full), 0);

  // Once the backend's pages are gone the texture draws nothing, and a new
  // texture's position cannot collide with it.
  CAutoPackTexture32::DeletePackedTexture(backend.get());
  EXPECT_FALSE(icon->Apply(0));
  EXPECT_FALSE(icon->UploadData(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size()), 16, 8));
  CAutoPackTexture32* fresh = Packed();
  EXPECT_EQ(fresh->GetPosition(), 0);
  // This texture held position 17 in the deleted list. If its release put 17 among the free
  // positions, the next texture would get 17 instead of 1.
  Drop(made[17]);
  EXPECT_EQ(Packed()->GetPosition(), 1) << "a dead texture frees no position of the new list";
}

TEST_F(AtlasTest, CallbackTextureTakesFramesAtTheDraw) {
  CCallbackTexture* texture = CreateCallbackTexture(render, &producer);
  textures.push_back(texture);
  EXPECT_EQ(producer.refs, 2u) << "the texture and its interpolator";
  EXPECT_EQ(std::wstring(texture->GetName()), L"Browser Texture");

  texture->Resize(320, 200);
  texture->Resize(640, 480);
  EXPECT_TRUE(producer.sizes.empty()) << "resizes wait for the draw";
  // Only the last of the two sizes reaches the producer. It has no frame ready, so this draw asks
  // but copies nothing.
  DrawRect(texture, 4, 4);
  ASSERT_EQ(producer.sizes.size(), 1u);
  EXPECT_EQ(producer.sizes[0], std::make_pair(640, 480));
  unsigned int w = 0, h = 0;
  texture->GetBackendSize(w, h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_GE(producer.asked, 1);
  EXPECT_EQ(producer.fills, 0) << "no new frame: not asked to copy";

  // A gradient frame shows in the read-back.
  texture->Resize(16, 16);
  producer.ready = true;
  std::vector<unsigned char> got = DrawRect(texture, 16, 16);
  EXPECT_EQ(producer.fills, 1);
  std::vector<unsigned char> want(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      unsigned char* p = &want[(y * 16 + x) * 4];
      p[0] = static_cast<unsigned char>(x * 16);
      p[1] = static_cast<unsigned char>(y * 16);
      p[2] = 128;
      p[3] = 255;
    }
  EXPECT_EQ(MaxDiff(got, want), 0);
}

TEST_F(AtlasTest, SharedTextureCopiesAttributesAndBindsNothing) {
  auto* source = new CBufferTexture(render);
  textures.push_back(source);
  std::vector<unsigned char> raw = Pattern(8, 4, 0);
  ASSERT_EQ(1, source->CreateFromRaw(reinterpret_cast<char*>(raw.data()), static_cast<int>(raw.size()), 8, 4, "ARGB",
                                     true, nullptr, true));
  // Gives the source a margin, so that the null margin of the share below means something.
  source->SetMargin(1, 1, 1, 1);
  auto* shared = new CShareTexture(render);
  EXPECT_FALSE(shared->Create(nullptr));
  // Taken after the refused Create and before the first successful one, so the checks measure the
  // change and not an absolute count.
  const long refs = source->GetRefCount();
  EXPECT_TRUE(shared->Create(source));
  EXPECT_TRUE(shared->Create(source));
  EXPECT_EQ(source->GetRefCount(), refs + 1) << "the same source twice adds one reference";
  unsigned int w = 0, h = 0;
  shared->GetSize(w, h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(shared->IsCelled(), source->IsCelled());
  EXPECT_EQ(shared->GetMargin(), nullptr) << "margins are not copied";
  EXPECT_FALSE(shared->Apply(0));
  // The share is not in the fixture's list, so this is its only release. The source is listed and
  // stays alive for the count that follows.
  EXPECT_EQ(shared->Release(), 0);
  EXPECT_EQ(source->GetRefCount(), refs) << "the last release lets go of the source";
}

}  // namespace
}  // namespace scenegl_testing
