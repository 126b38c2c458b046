/*
 * Packs small images into shared 512 x 512 pages. A texture takes a position from its backend's
 * list: position / 256 picks the page and position % 256 the slot. Uploads copy rows into the
 * page's CPU pixels and mark the page, UpdatePackedTexture sends marked pages to the GPU, and
 * Apply binds the page with a matrix that selects the slot. The list's serial decides whether a
 * texture's position still counts. Where both locks are held, s_globalTexDataLock is taken before
 * the page's lock.
 */
#include "modules/scenegl/texture_atlas.h"

#include <cstring>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/scenegl/crender.h"
#include "vesk/image/image_library.h"

std::map<IRender*, CAutoPackTexture32::PackedList> CAutoPackTexture32::s_mapPackedList;
KCritSec CAutoPackTexture32::s_globalTexDataLock;

namespace {

// Tells each backend's list apart from one made after its pages went.
uint64_t g_nextSerial = 1;

// The caller holds s_globalTexDataLock. The map makes a missing list with serial 0, so 0 marks a
// list that still needs its number.
CAutoPackTexture32::PackedList& ListOf(IRender* backend) {
  CAutoPackTexture32::PackedList& list = CAutoPackTexture32::s_mapPackedList[backend];
  if (list.serial == 0) list.serial = g_nextSerial++;
  return list;
}

}  // namespace

// ---- the page ----

CPackedDynamicTexture::CPackedDynamicTexture(CRender* render)
    : CDynamicTexture(render, 0), m_pixels(kBytes, 0) {
  PostInitial();
}

CPackedDynamicTexture::~CPackedDynamicTexture() = default;

const char* CPackedDynamicTexture::Spy2(SpyResourceFlag item, _object*& value) {
  if (item != SPY_TEX_SIZE) return CBufferTexture::Spy2(item, value);
  value = Py_BuildValue("(ii)", static_cast<int>(m_nWidth), static_cast<int>(m_nHeight));
  return "tex_size";
}

void CPackedDynamicTexture::WithDrawResource() {
  KAutoLock lock(s_csTexture);
  FreeResource();
  // The next frame remakes and refills it.
  m_bMarked = true;
}

void CPackedDynamicTexture::RestoreResource() { RestorePackedData(); }

bool CPackedDynamicTexture::RestorePackedData() {
  IRender* backend = GetRender();
  if (!backend) return false;
  // __CreateEx frees the current backend texture first, so it is called when there is none. A
  // result below 1 is a failure, and UpdatePackedTexture then leaves the page marked.
  if (!m_pTexture && __CreateEx(kSide, kSide, TXHINT_DYNAMIC, TEX_FMT_ARGB) < 1) return false;
  m_bPending = false;
  return backend->UpdateTexture(m_pTexture, m_pixels.data(), kBytes, kSide, kSide, TEX_FMT_ARGB, 0, 0);
}

// ---- the packed texture ----

CAutoPackTexture32::CAutoPackTexture32(CRender* render, int n) : CStaticTexture(render, n) {
  // Size 0 means nothing was uploaded yet; Apply then returns false, so what an earlier owner left
  // in the slot is not drawn.
  m_nWidth = 0;
  m_nHeight = 0;
}

CAutoPackTexture32::CAutoPackTexture32(CRender* render) : CAutoPackTexture32(render, 0) {
  m_nPosition = static_cast<int>(GetFreePosition());
  IRender* backend = GetRender();
  // A page is made and registered without the global lock: registering
  // gives the interpreter lock up and takes it back, and a thread holding
  // the interpreter lock may be waiting for the global lock.
  TextureData* spare = nullptr;
  while (backend) {
    {
      KAutoLock lock(s_globalTexDataLock);
      PackedList& list = ListOf(backend);
      m_nSerial = list.serial;
      // The test uses next, not this texture's position, so a page is made ahead of need. The
      // first texture leaves next at 1, and 1 / 256 = 0 asks for one page; the texture given
      // position 255 leaves next at 256, and 256 / 256 = 1 already asks for a second. After a page
      // is built without the lock the loop tests again, since another thread may have added one.
      if (list.next / kSlotsPerPage < list.pages.size()) break;
      if (spare) {
        list.pages.push_back(spare);
        spare = nullptr;
        break;
      }
    }
    spare = new TextureData(render);
    spare->Create(CPackedDynamicTexture::kSide, CPackedDynamicTexture::kSide, TEX_FMT_ARGB, TXHINT_DYNAMIC);
  }
  // Another texture put a page in first.
  if (spare) spare->Release();
  PostInitial();
}

CAutoPackTexture32::~CAutoPackTexture32() {
  IRender* backend = GetRender();
  if (m_nPosition < 0 || !backend) return;
  KAutoLock lock(s_globalTexDataLock);
  auto it = s_mapPackedList.find(backend);
  // A dead texture's position belongs to no list any more.
  if (it != s_mapPackedList.end() && it->second.serial == m_nSerial) it->second.freePositions.push_back(m_nPosition);
}

unsigned int CAutoPackTexture32::GetFreePosition() {
  KAutoLock lock(s_globalTexDataLock);
  PackedList& list = ListOf(GetRender());
  if (!list.freePositions.empty()) {
    const int position = list.freePositions.front();
    list.freePositions.pop_front();
    return static_cast<unsigned int>(position);
  }
  return list.next++;
}

CAutoPackTexture32::TextureData* CAutoPackTexture32::PageLocked() {
  if (m_nPosition < 0) return nullptr;
  auto it = s_mapPackedList.find(GetRender());
  // The serial keeps a texture that outlived DeletePackedTexture from reaching a list made later
  // for the same backend, where its position may belong to another texture.
  if (it == s_mapPackedList.end() || it->second.serial != m_nSerial) return nullptr;
  const size_t index = static_cast<size_t>(m_nPosition) / kSlotsPerPage;
  return index < it->second.pages.size() ? it->second.pages[index] : nullptr;
}

bool CAutoPackTexture32::CopyIntoSlot(TextureData* page, const unsigned char* rows, int stride, unsigned int width,
                                      unsigned int height) {
  const unsigned int slot = static_cast<unsigned int>(m_nPosition) % kSlotsPerPage;
  // A page is 16 x 16 slots. Position 274 is page 1, slot 18, which is row 1, column 2: 1 * 32 *
  // 2048 + 2 * 32 * 4 = 65792 bytes into the page.
  const size_t origin = (slot / 16) * (kSlot * CPackedDynamicTexture::kPitch) + (slot % 16) * kSlot * 4;
  KAutoLock lock(page->lock);
  // Marking and copying share the page's lock with UpdatePackedTexture, so the render thread can
  // neither upload half a copy nor clear the mark for rows it has not seen.
  page->Mark();
  unsigned char* dst = page->Pixels() + origin;
  for (unsigned int row = 0; row < height; ++row)
    std::memcpy(dst + static_cast<size_t>(row) * CPackedDynamicTexture::kPitch, rows + static_cast<size_t>(row) * stride,
                width * 4);
  m_nWidth = width;
  m_nHeight = height;
  return true;
}

bool CAutoPackTexture32::UploadData(char* pixels, int length, unsigned int width, unsigned int height) {
  // The side limits come first and keep width * height * 4 at or below 4096, so the product cannot
  // overflow. A zero side passes, copies nothing and sets a size that Apply refuses.
  if (!pixels || width > kSlot || height > kSlot || length < 0 ||
      static_cast<unsigned int>(length) < width * height * 4)
    return false;
  KAutoLock lock(s_globalTexDataLock);
  TextureData* page = PageLocked();
  if (!page) return false;
  return CopyIntoSlot(page, reinterpret_cast<const unsigned char*>(pixels), static_cast<int>(width * 4), width, height);
}

bool CAutoPackTexture32::UploadDataFromBitmap(CGImage* image) {
  if (!image) return false;
  const int width = image->Width();
  const int height = image->Height();
  if (width < 0 || height < 0 || width > static_cast<int>(kSlot) || height > static_cast<int>(kSlot)) return false;
  KAutoLock lock(s_globalTexDataLock);
  TextureData* page = PageLocked();
  if (!page) return false;
  CGContext* context = nullptr;
  int size = 0;
  bool allocated = false;
  unsigned char* rows = GetPixels(image, context, TEX_FMT_RGBA, true, size, allocated);
  bool done = false;
  if (rows) {
    done = CopyIntoSlot(page, rows, width * 4, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    m_bAlphaPremultiplied = ::IsAlphaPremultiplied(context);
  }
  // The copy and the premultiplied flag must be finished by now, because rows that were not
  // allocated go with the context.
  if (allocated) delete[] rows;
  if (context) context->Release();
  return done;
}

bool CAutoPackTexture32::UploadDataFromBitmapStream(char* data, int length, unsigned int maxWidth,
                                                    unsigned int maxHeight) {
  CGImage* image = LoadImageFromString(data, length, static_cast<int>(maxWidth), static_cast<int>(maxHeight),
                                       nullptr, 0);
  if (!image) return false;
  const bool done = UploadDataFromBitmap(image);
  image->Release();
  return done;
}

bool CAutoPackTexture32::UploadDataFromFile(wchar_t* path, unsigned int maxWidth, unsigned int maxHeight,
                                            int quality) {
  CGImage* image =
      LoadImageEx(path, static_cast<int>(maxWidth), static_cast<int>(maxHeight), nullptr, true, quality);
  if (!image) return false;
  const bool done = UploadDataFromBitmap(image);
  image->Release();
  return done;
}

bool CAutoPackTexture32::Apply(int slot) {
  const unsigned int width = m_nWidth, height = m_nHeight;
  IRender* backend = GetRender();
  if (width == 0 || height == 0 || !backend) return false;
  TextureData* page;
  {
    KAutoLock lock(s_globalTexDataLock);
    page = PageLocked();
  }
  if (!page) return false;
  backend->ApplyTexture(slot, page);
  const unsigned int s = static_cast<unsigned int>(m_nPosition) % kSlotsPerPage;
  const float x = static_cast<float>((s % 16) * kSlot);
  const float y = static_cast<float>((s / 16) * kSlot);
  const float side = static_cast<float>(CPackedDynamicTexture::kSide);
  // For slot 18 and a 16 x 16 image the scales are 16 / 512 = 0.03125, and the offsets are 64 /
  // 512 = 0.125 and 32 / 512 = 0.0625.
  Matrix44f m;
  m.m[0] = static_cast<float>(width) / side;
  m.m[5] = static_cast<float>(height) / side;
  m.m[8] = x / side;
  m.m[9] = y / side;
  // The slot's origin in texture units: the unit square lands on the slot.
  m.m[12] = x / side;
  m.m[13] = y / side;
  backend->SetTextureTransform(&m);
  backend->IdentityTextureMatrix(false);
  return true;
}

uint64_t CAutoPackTexture32::UpdatePackedTexture(IRender* backend) {
  KAutoLock lock(s_globalTexDataLock);
  auto it = s_mapPackedList.find(backend);
  if (it == s_mapPackedList.end()) return 0;
  uint64_t bytes = 0;
  for (TextureData* page : it->second.pages) {
    KAutoLock pageLock(page->lock);
    // A page that could not be uploaded stays marked for the next frame.
    if (page->IsMarked() && page->RestorePackedData()) {
      page->TakeMark();
      // The whole page goes up even when one slot changed: 512 * 512 * 4 = 1048576 bytes.
      bytes += CPackedDynamicTexture::kBytes;
    }
  }
  return bytes;
}

void CAutoPackTexture32::DeletePackedTexture(IRender* backend) {
  std::vector<TextureData*> pages;
  {
    KAutoLock lock(s_globalTexDataLock);
    auto it = s_mapPackedList.find(backend);
    if (it == s_mapPackedList.end()) return;
    // Once the list is erased, PageLocked finds nothing for the old textures, so they stop
    // uploading and drawing without being told.
    pages.swap(it->second.pages);
    s_mapPackedList.erase(it);
  }
  // Released without the global lock, which a release would otherwise hold
  // while it takes the interpreter lock back.
  for (TextureData* page : pages) {
    // The GPU copy goes here and does not depend on Release destroying the page.
    page->FreeResource();
    page->Release();
  }
}

size_t CAutoPackTexture32::PageCount(IRender* backend) {
  KAutoLock lock(s_globalTexDataLock);
  // find, unlike ListOf, does not make a list for a backend that has none.
  auto it = s_mapPackedList.find(backend);
  return it == s_mapPackedList.end() ? 0 : it->second.pages.size();
}
