// Reader of a recording set's index: base + ".idx", a plain array of 16-byte
// little-endian entries listing every frame of base + ".264" and
// base + ".aac" in the order written.
#ifndef ZORVIK_FOUNDATION_INDEX_FILE_H_
#define ZORVIK_FOUNDATION_INDEX_FILE_H_

#include <cstddef>
#include <cstdint>

#include "zorvik/foundation/export.h"

// True when the sizes listed in the index match both stream files.
ZORVIK_EXPORT bool CheckIndexFile(wchar_t* baseName);

namespace zorvik {

enum EIndexKind : int32_t { kIndexVideo = 0, kIndexAudio = 1, kIndexLowVideo = 2 };

struct SIndexEntry {
  int32_t kind;
  uint32_t size;
  int64_t pts;  // 100-ns units
};
static_assert(sizeof(SIndexEntry) == 16, "index entries are 16 bytes");
static_assert(offsetof(SIndexEntry, size) == 4 && offsetof(SIndexEntry, pts) == 8, "index entry layout");

// An index above this is refused before anything is allocated.
constexpr uint64_t kMaxIndexBytes = 256ull * 1024 * 1024;

// Reads the whole index at path (or path + ".idx") into a new array the
// caller frees with delete[]; counters are incremented, not set. Returns
// the entry count; *entries is left alone when it is 0.
unsigned ReadIndexFile(wchar_t* path, SIndexEntry** entries, long long* duration, unsigned* lowVideoCount,
                       unsigned* videoCount, unsigned* audioCount);

// Size of a file in bytes (64-bit); 0 when it cannot be opened,
// 0xFFFFFFFF when its size cannot be taken.
unsigned long long GetllFileSize(wchar_t* path);
unsigned long long GetllFileSize(const char* path);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_INDEX_FILE_H_
