/*
 * Splits an image too large for one backend texture into a grid of cells and fills them from one
 * shared image buffer. Update parks a new buffer as pending; the owner's Apply makes it current,
 * and the next cell drawn with its upload flag set calls back into the owner, which fills the
 * whole grid in one pass. Create has to come before Update, because it starts by dropping the
 * images held. The owner's m_lock guards grid and images and is re-entered by the same thread on
 * several paths, while cells are created and released outside it.
 */
#include "modules/scenegl/texture_cell.h"

#include <algorithm>
#include <cstring>

#include "modules/scenegl/crender.h"
#include "modules/VXMShell/api/image_buffer.h"
#include "vesk/interpolator/entry_points.h"

// Plain pointers without references: an entry is valid from PostInitial until the destructor takes
// it out, both under s_csCellTextures.
std::list<CAutoCellTexture*> CAutoCellTexture::s_CellTextures;
KCritSec CAutoCellTexture::s_csCellTextures;

// --- CCelledDynamicTexture ------------------------------------------------

CCelledDynamicTexture::CCelledDynamicTexture(CRender* render, int n, CAutoCellTexture* owner, unsigned int column,
                                             unsigned int row)
    : CDynamicTexture(render, n), m_pOwner(owner), m_nColumn(column), m_nRow(row) {}

CCelledDynamicTexture::CCelledDynamicTexture(CRender* render, CAutoCellTexture* owner, unsigned int column,
                                             unsigned int row)
    : CCelledDynamicTexture(render, 0, owner, column, row) {
  PostInitial();
}

bool CCelledDynamicTexture::Apply(int slot) {
  const bool applied = CDynamicTexture::Apply(slot);
  // Only the first flagged cell pays for an upload: UpdateRegion clears the flag of every cell it
  // fills, so the others just bind.
  if (applied && m_bUploadPending) UpdateNow();
  return applied;
}

bool CCelledDynamicTexture::UpdateNow() {
  if (!m_pTexture) return false;
  // The owner is null once the grid was replaced or freed. A cell still referenced elsewhere then
  // keeps the pixels it has and stops asking for an upload.
  if (CAutoCellTexture* owner = m_pOwner.load()) owner->UpdateRegion(this);
  m_bUploadPending = false;
  return true;
}

void CCelledDynamicTexture::FreeResource() {
  CStaticTexture::FreeResource();
  // The pixels go with the backend texture, so the next Apply has to fetch them again from the
  // owner's image.
  m_bUploadPending = true;
}

void CCelledDynamicTexture::WithDrawResource() {
  KAutoLock lock(s_csTexture);
  FreeResource();
}

void CCelledDynamicTexture::RestoreResource() {
  CDynamicTexture::RestoreResource();
  UpdateNow();
}

// --- CAutoCellTexture -----------------------------------------------------

CAutoCellTexture::CAutoCellTexture(CRender* render, int n) : CStaticTexture(render, n) {
  m_pInterpolator = CreateNullInterpolator();
  m_bCelled = true;
}

CAutoCellTexture::CAutoCellTexture(CRender* render) : CAutoCellTexture(render, 0) { PostInitial(); }

CAutoCellTexture::~CAutoCellTexture() {
  {
    KAutoLock lock(s_csCellTextures);
    // Out of the list before anything is freed: UpdateAllDirty holds the same lock for its whole
    // walk, so it cannot meet a half-destroyed texture. Removing one that was never added does
    // nothing.
    s_CellTextures.remove(this);
  }
  FreeAll();
}

void CAutoCellTexture::PostInitial() {
  {
    KAutoLock lock(s_csCellTextures);
    s_CellTextures.push_back(this);
  }
  IHWResource::PostInitial();
}

bool CAutoCellTexture::HasResource() {
  KAutoLock lock(m_lock);
  return !m_vCells.empty();
}

long CAutoCellTexture::Release() {
  return ReleaseWithHook([](IHWResource* self) { static_cast<CAutoCellTexture*>(self)->FreeAll(); });
}

void CAutoCellTexture::TakeAllLocked(std::vector<CCelledDynamicTexture*>& cells, IImageBuffer*& current,
                                     IImageBuffer*& pending) {
  for (CCelledDynamicTexture* cell : m_vCells) cell->m_pOwner = nullptr;
  cells.insert(cells.end(), m_vCells.begin(), m_vCells.end());
  m_vCells.clear();
  m_vColumns.clear();
  m_vRows.clear();
  current = m_pCurrent;
  pending = m_pPending;
  // The references on both images move to the caller, so no count changes here. The nulls let a
  // second FreeAll, as from the destructor after Release's hook, find nothing to do.
  m_pCurrent = m_pPending = nullptr;
}

void CAutoCellTexture::ReleaseTaken(std::vector<CCelledDynamicTexture*>& cells, IImageBuffer* current,
                                    IImageBuffer* pending) {
  for (CCelledDynamicTexture* cell : cells) {
    // Needed for cells of a failed Create: they never entered m_vCells, so TakeAllLocked did not
    // clear their owner.
    cell->m_pOwner = nullptr;
    cell->Release();
  }
  cells.clear();
  if (current) current->Release();
  if (pending) pending->Release();
}

void CAutoCellTexture::FreeAll() {
  std::vector<CCelledDynamicTexture*> cells;
  IImageBuffer* current = nullptr;
  IImageBuffer* pending = nullptr;
  {
    KAutoLock lock(m_lock);
    TakeAllLocked(cells, current, pending);
  }
  ReleaseTaken(cells, current, pending);
}

void CAutoCellTexture::FreeResource() {
  KAutoLock lock(m_lock);
  for (CCelledDynamicTexture* cell : m_vCells) cell->FreeResource();
  // Grid and images survive, only the backend textures go. With the swap flag set, the next Apply
  // also takes up a pending image whose update was deferred.
  m_bSwap = true;
}

namespace {

// Widths of the cells along one side: full cells, then the remainder.
std::vector<unsigned int> SplitSide(unsigned int length, unsigned int limit) {
  // A limit of 1024 cuts 2500 into 1024, 1024 and 452, and 2048 into exactly two parts with no
  // empty one behind. Length 0 still gives one part of 0. With a limit of 0 the loop would not end
  // for any other length, so Create rules that out first.
  std::vector<unsigned int> parts;
  for (unsigned int left = length;; left -= limit) {
    if (left <= limit) {
      parts.push_back(left);
      return parts;
    }
    parts.push_back(limit);
  }
}

}  // namespace

int CAutoCellTexture::Create(unsigned int width, unsigned int height, const char* rawFormat,
                             const char* textureFormat, ByteOrder order, unsigned long hints) {
  if (!HasRender()) return -1;
  FreeAll();
  const TexFormat format = TextureFormatCode(textureFormat ? textureFormat : rawFormat);
  char rawName[sizeof(m_szRawFormat)] = {};
  // Copies at most four characters; the zeroed fifth byte keeps the name terminated.
  if (rawFormat) std::strncpy(rawName, rawFormat, sizeof(rawName) - 1);
  // Under the lock: what the grid being made is a grid of.
  auto describeLocked = [&] {
    m_nWidth = width;
    m_nHeight = height;
    m_nFormat = format;
    m_byteOrder = order;
    std::memcpy(m_szRawFormat, rawName, sizeof(m_szRawFormat));
  };
  unsigned int maxCell;
  {
    KAutoLock lock(m_lock);
    describeLocked();
    maxCell = m_nMaxCellSize;
  }
  // A maximum of 0 means no limit set: the renderer's largest texture size then decides.
  const unsigned int cellWidth = maxCell ? maxCell : GetRender()->MaxTextureWidth();
  const unsigned int cellHeight = maxCell ? maxCell : GetRender()->MaxTextureHeight();
  if (cellWidth == 0 || cellHeight == 0) return 0;
  std::vector<unsigned int> columns = SplitSide(width, cellWidth);
  std::vector<unsigned int> rows = SplitSide(height, cellHeight);

  // The cells are made and registered without the lock: registering gives
  // the interpreter lock up and takes it back, and a thread holding the
  // interpreter lock may be waiting for this texture's lock.
  std::vector<CCelledDynamicTexture*> cells;
  for (unsigned int r = 0; r < rows.size(); ++r) {
    for (unsigned int c = 0; c < columns.size(); ++c) {
      auto* cell = new CCelledDynamicTexture(m_pCRender, this, c, r);
      const int created = cell->Create(columns[c], rows[r], format, hints) ? 1 : 0;
      // Stored before the check, so a failing cell is released along with those made before it.
      // Cells lie row by row: with three columns, row 1, column 2 is index 5.
      cells.push_back(cell);
      if (created < 1) {
        ReleaseTaken(cells, nullptr, nullptr);
        FreeAll();
        return created;
      }
      cell->SetByteOrder(order);
    }
  }

  // A Create on another thread may have put its grid in meanwhile: the last
  // one to get here stays, with its own size and format.
  std::vector<CCelledDynamicTexture*> replaced;
  {
    KAutoLock lock(m_lock);
    for (CCelledDynamicTexture* cell : m_vCells) cell->m_pOwner = nullptr;
    replaced.swap(m_vCells);
    describeLocked();
    // Side lengths and cells change under one lock, since UpdateRegion indexes the lengths with
    // each cell's row and column and could read past their end if they came from different grids.
    m_vColumns = std::move(columns);
    m_vRows = std::move(rows);
    m_vCells = std::move(cells);
  }
  ReleaseTaken(replaced, nullptr, nullptr);
  return 1;
}

void CAutoCellTexture::MarkCellsLocked() {
  m_bSwap = true;
  for (CCelledDynamicTexture* cell : m_vCells) cell->SetUploadPending();
}

// Holds one reference on the image and drops the one it replaces, so of several updates before a
// swap only the last becomes current. A null image leaves nothing pending and the current one in
// use. Without force no cell is marked until UpdateDirty, and bump has no effect.
void CAutoCellTexture::Update(IImageBuffer* image, unsigned int x, unsigned int y, bool force, bool bump) {
  {
    KAutoLock lock(m_lock);
    if (m_pPending) m_pPending->Release();
    if (image) image->AddRef();
    m_pPending = image;
    m_nOffsetX = x;
    m_nOffsetY = y;
    if (force) {
      MarkCellsLocked();
    } else {
      m_bDeferred = true;
    }
  }
  if (force && bump) BumpInterpolator();
}

void CAutoCellTexture::UpdateEx(IImageBuffer* image, bool force, bool bump) {
  // Held across the comparison and the nested Update, so a Create on another thread cannot change
  // the grid's size in between.
  KAutoLock lock(m_lock);
  const unsigned int bpp = GetBPP();
  if (image && image->GetWidth() == m_nWidth && image->GetHeight() == m_nHeight &&
      image->GetBytesPerPixel() == bpp) {
    Update(image, force, bump);
    return;
  }
  IImageBuffer* stretched =
      image ? StretchImageBuffer(image, 0, 0, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()),
                                 static_cast<int>(image->GetBytesPerPixel()), static_cast<int>(m_nWidth),
                                 static_cast<int>(m_nHeight), static_cast<int>(bpp))
            : nullptr;
  Update(stretched, force, bump);
  if (stretched) stretched->Release();
}

void CAutoCellTexture::UpdateEx(IImageBuffer* image, unsigned int x, unsigned int y, unsigned int w, unsigned int h,
                                bool force, bool bump) {
  KAutoLock lock(m_lock);
  const unsigned int bpp = GetBPP();
  if (image && w == m_nWidth && h == m_nHeight && image->GetBytesPerPixel() == bpp) {
    Update(image, x, y, force, bump);
    return;
  }
  IImageBuffer* stretched =
      image ? StretchImageBuffer(image, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                 static_cast<int>(h), static_cast<int>(image->GetBytesPerPixel()),
                                 static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), static_cast<int>(bpp))
            : nullptr;
  Update(stretched, force, bump);
  if (stretched) stretched->Release();
}

void CAutoCellTexture::SwapLocked() {
  if (!m_bSwap) return;
  if (m_pPending) {
    if (m_pCurrent) m_pCurrent->Release();
    // The reference moves from one slot to the other, hence no AddRef. With nothing pending the
    // old image stays, so rebuilt cells can be filled again.
    m_pCurrent = m_pPending;
    m_pPending = nullptr;
  }
  m_bSwap = false;
}

bool CAutoCellTexture::HasPendingImage() {
  KAutoLock lock(m_lock);
  return m_pPending != nullptr;
}

// Uploads nothing and ignores the slot. It has to run before the cells' own Apply, which leads to
// reading m_pCurrent, for a new image to show in the same draw.
bool CAutoCellTexture::Apply(int) {
  KAutoLock lock(m_lock);
  SwapLocked();
  return true;
}

bool CAutoCellTexture::UpdateNow() {
  KAutoLock lock(m_lock);
  // Forces the swap even for a deferred update. The result tells only whether there was an image
  // to upload from.
  m_bSwap = true;
  SwapLocked();
  if (!m_pCurrent) return false;
  for (CCelledDynamicTexture* cell : m_vCells) cell->UpdateNow();
  return true;
}

void CAutoCellTexture::UpdateDirty() {
  KAutoLock lock(m_lock);
  if (!m_bDeferred) return;
  MarkCellsLocked();
  m_bDeferred = false;
}

void CAutoCellTexture::UpdateAllDirty() {
  // Lock order is the list's lock first, then each texture's m_lock. Taking them the other way
  // round could deadlock against this walk.
  KAutoLock lock(s_csCellTextures);
  for (CAutoCellTexture* texture : s_CellTextures) texture->UpdateDirty();
}

bool CAutoCellTexture::UpdateRegion(CCelledDynamicTexture*) {
  KAutoLock lock(m_lock);
  if (!m_pCurrent || !HasRender()) return false;
  // A cell rebuilt empty needs the whole frame again.
  for (CCelledDynamicTexture* cell : m_vCells) {
    if (!cell->m_pTexture || cell->m_bEmpty) {
      m_pCurrent->SetHint("TextureEmpty", 1);
      break;
    }
  }
  void* data = nullptr;
  unsigned int imageWidth = 0, imageHeight = 0;
  // The buffer hands each new frame out once: every cell takes it now.
  if (!m_pCurrent->Lock(data, imageWidth, imageHeight)) return false;
  const unsigned long bpp = m_pCurrent->GetBytesPerPixel();
  // The grid shifted by the offset must lie inside the image: a grid 2500 wide at offset 10 needs
  // rows of at least 2510 pixels. Otherwise no cell is touched, but the buffer is still unlocked
  // below.
  const bool covers = data && bpp == GetBPP() && static_cast<unsigned long>(m_nOffsetX) + m_nWidth <= imageWidth &&
                      static_cast<unsigned long>(m_nOffsetY) + m_nHeight <= imageHeight;
  if (covers) {
    const size_t pitch = static_cast<size_t>(imageWidth) * bpp;
    const TexFormat format =
        m_nFormat == TEX_FMT_ARGB && m_byteOrder == BYTE_ORDER_LSB ? TEX_FMT_BGRA : m_nFormat.load();
    for (CCelledDynamicTexture* cell : m_vCells) {
      // The qualified call skips the cell's own override, which would call UpdateNow and come
      // straight back into this method.
      if (!cell->m_pTexture) cell->CDynamicTexture::RestoreResource();
      if (!cell->m_pTexture) continue;
      size_t top = m_nOffsetY, left = m_nOffsetX;
      for (unsigned int r = 0; r < cell->m_nRow; ++r) top += m_vRows[r];
      for (unsigned int c = 0; c < cell->m_nColumn; ++c) left += m_vColumns[c];
      const unsigned int w = m_vColumns[cell->m_nColumn], h = m_vRows[cell->m_nRow];
      // For column 2 of widths 1024, 1024 and 452 at offset 10, left is 2058; at 4 bytes per pixel
      // the cell starts 8232 bytes into its row.
      const unsigned char* source = static_cast<const unsigned char*>(data) + top * pitch + left * bpp;
      GetRender()->UpdateTexture(cell->m_pTexture, source, static_cast<unsigned int>(w * h * bpp), w, h, format,
                                 static_cast<unsigned int>(pitch), 0);
      cell->m_bEmpty = false;
      cell->m_bUploadPending = false;
    }
  }
  m_pCurrent->Unlock();
  return covers;
}
