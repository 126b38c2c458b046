// Fixed pools of publisher samples waiting to be re-read from their data
// files and sent: one pool and one FIFO per kind (0 video, 1 audio). Nothing
// is allocated after construction; no lock (one thread uses it).
#ifndef ZORVIK_PLAYBACK_FRAME_INFO_MANAGER_H_
#define ZORVIK_PLAYBACK_FRAME_INFO_MANAGER_H_

#include <deque>
#include <memory>
#include <vector>

namespace zorvik {

class CvPlayerItemInfo {
 public:
  CvPlayerItemInfo() = default;
  ~CvPlayerItemInfo();
  CvPlayerItemInfo(const CvPlayerItemInfo&) = delete;
  CvPlayerItemInfo& operator=(const CvPlayerItemInfo&) = delete;

  // Replaces the path when one is given (copied) and sets the rest.
  void SetItemInfo(const wchar_t* path, long long time, long long offset, unsigned int size);
  void ClearPath();

  // Set only on the first item after the player moved to a new file.
  wchar_t* m_pwFilePath = nullptr;
  long long m_llTime = 0;
  long long m_llOffset = 0;
  unsigned int m_uSize = 0;
};

class CFrameInfoManager {
 public:
  CFrameInfoManager(unsigned int videoItems, unsigned int audioItems);
  ~CFrameInfoManager() = default;

  bool InsertItem(const wchar_t* path, long long time, long long offset, unsigned int size, int kind);
  unsigned int GetItemCount(int kind) const;
  // -1 when the kind's FIFO is empty.
  long long GetNextItemPTS(int kind) const;
  // Removes and returns the oldest item; null when empty.
  CvPlayerItemInfo* GetInfoBuf(int kind);
  void ReleaseInfoBuf(CvPlayerItemInfo* item, int kind);
  void FlushInfoBufPool();

 private:
  struct Kind {
    std::vector<std::unique_ptr<CvPlayerItemInfo>> items;
    std::vector<CvPlayerItemInfo*> free;
    std::deque<CvPlayerItemInfo*> used;
  };
  Kind* Of(int kind);
  const Kind* Of(int kind) const;

  Kind m_Kinds[2];
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_FRAME_INFO_MANAGER_H_
