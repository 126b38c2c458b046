// Images larger than one backend texture: a grid of updatable cells, each
// uploaded from its part of a shared image buffer when drawn.
#ifndef MODULES_SCENEGL_TEXTURE_CELL_H_
#define MODULES_SCENEGL_TEXTURE_CELL_H_

#include <list>
#include <vector>

#include "modules/scenegl/texture_buffer.h"

class CAutoCellTexture;

class CCelledDynamicTexture : public CDynamicTexture {
 public:
  CCelledDynamicTexture(CRender* render, CAutoCellTexture* owner, unsigned int column, unsigned int row);
  CCelledDynamicTexture(CRender* render, int n, CAutoCellTexture* owner, unsigned int column, unsigned int row);

  void WithDrawResource() override;
  void FreeResource() override;
  void RestoreResource() override;
  bool Apply(int slot) override;
  // Uploads this cell's part of the owner's current image.
  bool UpdateNow();

  unsigned int Column() const { return m_nColumn; }
  unsigned int Row() const { return m_nRow; }
  bool IsUploadPending() const { return m_bUploadPending; }
  void SetUploadPending() { m_bUploadPending = true; }

 private:
  friend class CAutoCellTexture;

  // Cleared under the owner's lock when the owner lets the cell go; the
  // render thread reads it when the cell is applied.
  std::atomic<CAutoCellTexture*> m_pOwner;
  std::atomic<bool> m_bUploadPending{true};
  unsigned int m_nColumn;
  unsigned int m_nRow;
};

class CAutoCellTexture : public CStaticTexture, public IInterpolatorTexture {
 public:
  explicit CAutoCellTexture(CRender* render);
  CAutoCellTexture(CRender* render, int n);
  ~CAutoCellTexture() override;

  void Trace() override {}
  void FreeResource() override;
  void RestoreResource() override {}
  bool HasResource() override;
  void PostInitial() override;
  long Release() override;
  // Swaps in the pending image; the draw code applies the cells.
  bool Apply(int slot) override;
  unsigned int GetBufferSize() override { return 0; }

  // 1, -1 without renderer or backend, else the failing cell's result.
  int Create(unsigned int width, unsigned int height, const char* rawFormat, const char* textureFormat = nullptr,
             ByteOrder order = BYTE_ORDER_LSB, unsigned long hints = TXHINT_DYNAMIC);
  void SetMaxCellSize(unsigned int size) {
    KAutoLock lock(m_lock);
    m_nMaxCellSize = size;
  }
  void Update(IImageBuffer* image, bool force = true, bool bump = false) { Update(image, 0, 0, force, bump); }
  void Update(IImageBuffer* image, unsigned int x, unsigned int y, bool force = true, bool bump = false);
  void UpdateEx(IImageBuffer* image, bool force = true, bool bump = false);
  void UpdateEx(IImageBuffer* image, unsigned int x, unsigned int y, unsigned int w, unsigned int h,
                bool force = true, bool bump = false);
  static IImageBuffer* StretchImageBuffer(IImageBuffer*, int, int, int, int, int, int, int, int) { return nullptr; }
  bool UpdateNow();
  void UpdateDirty();
  static void UpdateAllDirty();
  bool UpdateRegion(CCelledDynamicTexture* cell);
  void FreeAll();

  // Unlocked views, for a texture no other thread re-creates.
  const std::vector<unsigned int>& Columns() const { return m_vColumns; }
  const std::vector<unsigned int>& Rows() const { return m_vRows; }
  const std::vector<CCelledDynamicTexture*>& Cells() const { return m_vCells; }
  // Runs visit(cells, rows, columns) with the lock held, so
  // that a Create on another thread waits and the grid seen is one whole
  // grid. The visit must not take the interpreter lock.
  template <typename Visit>
  void WithGrid(Visit&& visit) {
    KAutoLock lock(m_lock);
    visit(m_vCells, m_vRows, m_vColumns);
  }
  bool HasPendingImage();
  // Where the next upload reads the image from.
  void GetOffset(unsigned int& x, unsigned int& y) {
    KAutoLock lock(m_lock);
    x = m_nOffsetX;
    y = m_nOffsetY;
  }

 private:
  // With the lock held: the pending image becomes current.
  void SwapLocked();
  // With the lock held: every cell marked for upload.
  void MarkCellsLocked();
  // With the lock held: hands over the cells and the images and empties
  // the lists; the caller releases what it got once the lock is gone.
  void TakeAllLocked(std::vector<CCelledDynamicTexture*>& cells, IImageBuffer*& current, IImageBuffer*& pending);
  // Releases what TakeAllLocked handed over. Never under the lock: a
  // release gives the interpreter lock up and takes it back.
  static void ReleaseTaken(std::vector<CCelledDynamicTexture*>& cells, IImageBuffer* current, IImageBuffer* pending);

  IImageBuffer* m_pCurrent = nullptr;
  IImageBuffer* m_pPending = nullptr;
  unsigned int m_nOffsetX = 0, m_nOffsetY = 0;
  std::vector<unsigned int> m_vColumns;
  std::vector<unsigned int> m_vRows;
  std::vector<CCelledDynamicTexture*> m_vCells;
  bool m_bSwap = true;
  bool m_bDeferred = false;
  KCritSec m_lock;
  unsigned int m_nMaxCellSize = 0;
  char m_szRawFormat[5] = {};

  static std::list<CAutoCellTexture*> s_CellTextures;
  static KCritSec s_csCellTextures;
};

#endif  // MODULES_SCENEGL_TEXTURE_CELL_H_
