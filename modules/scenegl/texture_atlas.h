// Packed 32 x 32 atlas textures: each small image owns one slot of a shared
// 512 x 512 page of its backend. Uploads write the page's CPU copy and mark
// it; the render thread uploads marked pages once per composed frame, and
// drawing binds the page with a transform onto the slot.
#ifndef MODULES_SCENEGL_TEXTURE_ATLAS_H_
#define MODULES_SCENEGL_TEXTURE_ATLAS_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/texture_buffer.h"

// One page: a dynamic texture whose pixels are a CPU copy it keeps.
class CPackedDynamicTexture : public CDynamicTexture {
 public:
  static constexpr int kSide = 512;
  static constexpr int kPitch = kSide * 4;
  static constexpr unsigned int kBytes = kSide * kPitch;

  explicit CPackedDynamicTexture(CRender* render);
  ~CPackedDynamicTexture() override;

  void Trace() override {}
  const char* Spy2(SpyResourceFlag item, _object*& value) override;
  void WithDrawResource() override;
  void RestoreResource() override;
  // Makes the backend texture when missing and uploads the whole copy.
  bool RestorePackedData();

  unsigned char* Pixels() { return m_pixels.data(); }
  void Mark() { m_bMarked = true; }
  bool TakeMark() { return m_bMarked.exchange(false); }
  bool IsMarked() const { return m_bMarked; }

 private:
  std::vector<unsigned char> m_pixels;
  std::atomic<bool> m_bMarked{false};
};

class CAutoPackTexture32 : public CStaticTexture {
 public:
  static constexpr unsigned int kSlot = 32;
  static constexpr unsigned int kSlotsPerPage = 256;

  // A page and the lock over its CPU copy.
  class TextureData : public CPackedDynamicTexture {
   public:
    explicit TextureData(CRender* render) : CPackedDynamicTexture(render) {}
    KCritSec lock;
  };

  struct PackedList {
    std::vector<TextureData*> pages;  // owned, in creation order
    std::deque<int> freePositions;    // reused first-freed first
    unsigned int next = 0;            // lowest position never handed out
    uint64_t serial = 0;              // tells a list apart from a later one
  };

  explicit CAutoPackTexture32(CRender* render);
  // The base-class form: takes no position and registers nothing.
  CAutoPackTexture32(CRender* render, int n);
  ~CAutoPackTexture32() override;

  void Trace() override {}
  void RestoreResource() override {}
  bool Apply(int slot) override;

  unsigned int GetFreePosition();
  int GetPosition() const { return m_nPosition; }
  // Rows of width x 4 bytes, packed; at most 32 x 32.
  bool UploadData(char* pixels, int length, unsigned int width, unsigned int height);
  bool UploadDataFromBitmap(CGImage* image);
  bool UploadDataFromBitmapStream(char* data, int length, unsigned int maxWidth, unsigned int maxHeight);
  bool UploadDataFromFile(wchar_t* path, unsigned int maxWidth, unsigned int maxHeight, int quality = 0);

  // Render thread, once the backend's frame has begun: uploads marked
  // pages; the bytes uploaded.
  static uint64_t UpdatePackedTexture(IRender* backend);
  // Frees every page of the backend; its textures turn dead.
  static void DeletePackedTexture(IRender* backend);
  // Pages of a backend (for tests and reports).
  static size_t PageCount(IRender* backend);

  static std::map<IRender*, PackedList> s_mapPackedList;
  static KCritSec s_globalTexDataLock;

 private:
  // The page holding the position, or null when the texture is dead or
  // its page is gone; global lock held.
  TextureData* PageLocked();
  // Copies rows into the slot under the page's lock; global lock held.
  bool CopyIntoSlot(TextureData* page, const unsigned char* rows, int stride, unsigned int width,
                    unsigned int height);

  int m_nPosition = -1;
  uint64_t m_nSerial = 0;
};

#endif  // MODULES_SCENEGL_TEXTURE_ATLAS_H_
