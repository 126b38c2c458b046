#include "zorvik/playback/frame_info_manager.h"

#include <cwchar>

namespace zorvik {

CvPlayerItemInfo::~CvPlayerItemInfo() { ClearPath(); }

void CvPlayerItemInfo::ClearPath() {
  delete[] m_pwFilePath;
  m_pwFilePath = nullptr;
}

void CvPlayerItemInfo::SetItemInfo(const wchar_t* path, long long time, long long offset, unsigned int size) {
  if (path) {
    ClearPath();
    const size_t length = wcslen(path);
    m_pwFilePath = new wchar_t[length + 1];
    wmemcpy(m_pwFilePath, path, length + 1);
  }
  m_llTime = time;
  m_llOffset = offset;
  m_uSize = size;
}

CFrameInfoManager::CFrameInfoManager(unsigned int videoItems, unsigned int audioItems) {
  const unsigned int counts[2] = {videoItems, audioItems};
  for (int kind = 0; kind < 2; ++kind) {
    Kind& k = m_Kinds[kind];
    k.items.reserve(counts[kind]);
    k.free.reserve(counts[kind]);
    for (unsigned int i = 0; i < counts[kind]; ++i) {
      k.items.push_back(std::make_unique<CvPlayerItemInfo>());
      k.free.push_back(k.items.back().get());
    }
  }
}

CFrameInfoManager::Kind* CFrameInfoManager::Of(int kind) { return kind == 0 || kind == 1 ? &m_Kinds[kind] : nullptr; }

const CFrameInfoManager::Kind* CFrameInfoManager::Of(int kind) const {
  return kind == 0 || kind == 1 ? &m_Kinds[kind] : nullptr;
}

bool CFrameInfoManager::InsertItem(const wchar_t* path, long long time, long long offset, unsigned int size,
                                   int kind) {
  Kind* k = Of(kind);
  if (!k || k->free.empty()) return false;
  CvPlayerItemInfo* item = k->free.back();
  k->free.pop_back();
  item->SetItemInfo(path, time, offset, size);
  k->used.push_back(item);
  return true;
}

unsigned int CFrameInfoManager::GetItemCount(int kind) const {
  const Kind* k = Of(kind);
  return k ? static_cast<unsigned int>(k->used.size()) : 0;
}

long long CFrameInfoManager::GetNextItemPTS(int kind) const {
  const Kind* k = Of(kind);
  return k && !k->used.empty() ? k->used.front()->m_llTime : -1;
}

CvPlayerItemInfo* CFrameInfoManager::GetInfoBuf(int kind) {
  Kind* k = Of(kind);
  if (!k || k->used.empty()) return nullptr;
  CvPlayerItemInfo* item = k->used.front();
  k->used.pop_front();
  return item;
}

void CFrameInfoManager::ReleaseInfoBuf(CvPlayerItemInfo* item, int kind) {
  Kind* k = Of(kind);
  if (!k || !item) return;
  item->ClearPath();
  k->free.push_back(item);
}

void CFrameInfoManager::FlushInfoBufPool() {
  for (int kind = 0; kind < 2; ++kind) {
    while (CvPlayerItemInfo* item = GetInfoBuf(kind)) ReleaseInfoBuf(item, kind);
  }
}

}  // namespace zorvik
