#include "zorvik/foundation/cursors.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "modules/gfxsupport/platform/pixel_order.h"
#include "zorvik/foundation/file_open.h"
#include "zorvik/foundation/platform/cur_decoder.h"

CursorInfo* g_CursorNormalDT = nullptr;
CursorInfo* g_CursorArrowDT = nullptr;
CursorInfo* g_CursorLaserDT = nullptr;
CursorInfo* g_CursorHandDT = nullptr;
CursorInfo* g_CursorColorDT[kCursorColours][kCursorSizes] = {};
CursorInfo* g_CursorNormalRT = nullptr;
CursorInfo* g_CursorLaserRT = nullptr;
CursorInfo* g_CursorHandRT = nullptr;
CursorInfo* g_CursorColorRT[kCursorColours][kCursorSizes] = {};
unsigned g_uCursorReferenceCount = 0;
const char g_szCursorPath[kCursorColours][14] = {
    "red_X.cur",    "orange_X.cur", "yellow_X.cur",  "green_X.cur", "blue_X.cur",    "indigo_X.cur", "purple_X.cur",
    "darkred_X.cur", "brown_X.cur", "pink_X.cur", "emerald_X.cur", "grass_X.cur", "black_X.cur", "white_X.cur"};

namespace {

std::mutex g_CursorLock;

// Cursor files are small; anything larger is not one.
constexpr long kMaxCursorFileBytes = 4 * 1024 * 1024;

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? ftell(file) : -1;
  ok = ok && size > 0 && size <= kMaxCursorFileBytes && fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  fclose(file);
  return ok;
}

CursorInfo* LoadSkinCursor(const std::string& dir, const char* file) {
  char path[1024];
  if (!zorvik::BuildSkinPath(dir.c_str(), file, path, sizeof(path))) return nullptr;
  return LoadCursorFromFile(path);
}

void FreeEntry(CursorInfo*& entry) {
  zorvik::FreeCursorInfo(entry);
  entry = nullptr;
}

}  // namespace

int parseCurFileForHotSpot(const char* path, int& x, int& y) {
  x = 0;
  y = 0;
  const int exists = access(path, F_OK);
  if (exists != 0) return exists;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return 0;
  uint8_t head[22];
  const size_t got = fread(head, 1, sizeof(head), file);
  fclose(file);
  zorvik::SCurDirectory dir;
  if (got < 6) return 0;
  if (!zorvik::ReadCurDirectory(head, got, &dir)) {
    // Header only: report its type when it is no cursor.
    const int type = head[2] | (head[3] << 8);
    return type != zorvik::kCurTypeCursor ? type : 0;
  }
  if (dir.type != zorvik::kCurTypeCursor) return dir.type;
  x = dir.hotX;
  y = dir.hotY;
  return 0;
}

CursorInfo* LoadCursorFromFile(const char* path) {
  if (path == nullptr || access(path, F_OK) != 0) return nullptr;
  int hotX = 0, hotY = 0;
  parseCurFileForHotSpot(path, hotX, hotY);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return nullptr;
  CGImage* source = zorvik::DecodeCurImage(bytes.data(), bytes.size());
  if (source == nullptr) return nullptr;
  const int width = source->Width();
  const int height = source->Height();
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormat32ARGB, width, height);
  if (buffer == nullptr) {
    source->Release();
    return nullptr;
  }
  MacUtil::PixelLayout argb{};
  MacUtil::PixelLayoutFromBitmapInfo(MacUtil::kBitmapBigPremultipliedFirst, &argb);
  cairo_surface_flush(source->Surface());
  MacUtil::ConvertFromCairo(source->Data(), source->BytesPerRow(), buffer->PlaneData(0), buffer->PlaneStride(0), argb,
                            width, height);
  return new CursorInfo{hotX, hotY, width, height, buffer, source};
}

void InitCursors() { zorvik::InitCursorsIn(zorvik::KernelDirectory()); }

void ReleaseCursors() {
  std::lock_guard<std::mutex> lock(g_CursorLock);
  if (g_uCursorReferenceCount == 0) return;
  if (--g_uCursorReferenceCount > 0) return;
  FreeEntry(g_CursorNormalDT);
  FreeEntry(g_CursorArrowDT);
  FreeEntry(g_CursorLaserDT);
  FreeEntry(g_CursorHandDT);
  for (auto& colour : g_CursorColorDT) {
    for (auto& entry : colour) FreeEntry(entry);
  }
}

namespace zorvik {

void FreeCursorInfo(CursorInfo* cursor) {
  if (cursor == nullptr) return;
  if (cursor->image != nullptr) cursor->image->Release();
  if (cursor->sourceImage != nullptr) cursor->sourceImage->Release();
  delete cursor;
}

void InitCursorsIn(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_CursorLock);
  if (++g_uCursorReferenceCount > 1) return;
  g_CursorNormalDT = LoadSkinCursor(dir, "cursor32bits/cursor_normal.cur");
  g_CursorArrowDT = LoadSkinCursor(dir, "cursor32bits/cursor_normal.cur");
  g_CursorLaserDT = LoadSkinCursor(dir, "Cursor_laser.cur");
  g_CursorHandDT = LoadSkinCursor(dir, "cursor32bits/cursor_pan.cur");
  for (int colour = 0; colour < kCursorColours; ++colour) {
    for (int size = 0; size < kCursorSizes; ++size) {
      std::string name = std::string("cursor32bits/") + g_szCursorPath[colour];
      name[name.find('X')] = static_cast<char>('1' + size);
      CursorInfo* cursor = LoadSkinCursor(dir, name.c_str());
      if (cursor == nullptr) cursor = LoadSkinCursor(dir, "Cursor_laser.cur");
      g_CursorColorDT[colour][size] = cursor;
    }
  }
}

}  // namespace zorvik
