#include "zorvik/foundation/index_file.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "modules/gfxsupport/mac_util.h"
#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "index entries are read in host order");

namespace zorvik {

namespace {

constexpr int64_t kAudioTail = 100000;
constexpr int64_t kVideoTail = 333334;

// Times come from the file: a damaged entry must not overflow the sum.
int64_t AddTail(int64_t pts, int64_t tail) {
  return pts > INT64_MAX - tail ? INT64_MAX : pts + tail;
}
constexpr size_t kEntryBytes = sizeof(SIndexEntry);

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenForReading(const wchar_t* path) {
  MacUtil::Utf8 name(path);
  if (!static_cast<char*>(name)) return nullptr;
  return File(fopen(name, "rb"));
}

bool ParseEntries(const std::vector<char>& bytes, size_t count, SIndexEntry* out) {
  vx_utility::ByteBufferReader reader(bytes.data(), static_cast<uint32_t>(count * kEntryBytes),
                                      vx_utility::ByteBuffer::HOST_ORDER);
  for (size_t i = 0; i < count; ++i) {
    uint32_t kind, size;
    uint64_t pts;
    if (!reader.ReadUInt32(&kind) || !reader.ReadUInt32(&size) || !reader.ReadUInt64(&pts)) return false;
    out[i].kind = static_cast<int32_t>(kind);
    out[i].size = size;
    out[i].pts = static_cast<int64_t>(pts);
  }
  return true;
}

}  // namespace

unsigned long long GetllFileSize(wchar_t* path) {
  File file = OpenForReading(path);
  if (!file) return 0;
  const off_t position = ftello(file.get());
  if (position < 0 || fseeko(file.get(), 0, SEEK_END) != 0) return 0xFFFFFFFFull;
  const off_t size = ftello(file.get());
  fseeko(file.get(), position, SEEK_SET);
  return size < 0 ? 0xFFFFFFFFull : static_cast<unsigned long long>(size);
}

unsigned long long GetllFileSize(const char*) { return 0; }

unsigned ReadIndexFile(wchar_t* path, SIndexEntry** entries, long long* duration, unsigned* lowVideoCount,
                       unsigned* videoCount, unsigned* audioCount) {
  if (!path || !entries) return 0;
  const uint64_t start = MonotonicMs();
  File file = OpenForReading(path);
  if (!file) {
    std::wstring withSuffix = std::wstring(path) + L".idx";
    file = OpenForReading(withSuffix.c_str());
  }
  if (!file) {
    dprintf(L"[Util] Error! Cannot open the index file - %s\n", path);
    return 0;
  }
  if (fseeko(file.get(), 0, SEEK_END) != 0) return 0;
  const off_t fileSize = ftello(file.get());
  fseeko(file.get(), 0, SEEK_SET);
  if (fileSize < 0) return 0;
  if (static_cast<uint64_t>(fileSize) > kMaxIndexBytes) {
    dprintf(L"[Util] Error! The index file is too large (%I64d bytes) - %s\n", static_cast<long long>(fileSize),
            path);
    return 0;
  }
  if (fileSize % kEntryBytes != 0) {
    dprintf(L"[Util] Error! The given Index file size (%d) is not expected! (%s)\n", static_cast<int>(fileSize),
            path);
  }
  size_t count = static_cast<size_t>(fileSize) / kEntryBytes;
  SIndexEntry* array = nullptr;
  if (count > 0) {
    std::vector<char> bytes(count * kEntryBytes);
    // A file that shrank meanwhile gives the whole entries that were there.
    count = fread(bytes.data(), 1, bytes.size(), file.get()) / kEntryBytes;
    if (count > 0) {
      array = new (std::nothrow) SIndexEntry[count];
      if (!array || !ParseEntries(bytes, count, array)) {
        delete[] array;
        return 0;
      }
      *entries = array;
    }
  }
  file.reset();

  if (duration) {
    int64_t lastVideo = 0, lastAudio = 0;
    for (size_t i = 0; i < count; ++i) {
      switch (array[i].kind) {
        case kIndexAudio:
          lastAudio = array[i].pts;
          if (audioCount) ++*audioCount;
          break;
        case kIndexVideo:
          lastVideo = array[i].pts;
          if (videoCount) ++*videoCount;
          break;
        case kIndexLowVideo:
          if (lowVideoCount) ++*lowVideoCount;
          break;
        default:
          break;
      }
    }
    if (lastVideo < lastAudio) {
      *duration = AddTail(lastAudio, kAudioTail);
    } else {
      *duration = AddTail(lastVideo, kVideoTail);
      dprintf("[Util] Warning - (llMaxVideo > llMaxAudio): %3.2f ms\n",
              (static_cast<double>(lastVideo) - static_cast<double>(lastAudio)) / 10000.0);
    }
  }
  dprintf("[Util] analyze index file got %d entries, takes %d ms\n", static_cast<int>(count),
          static_cast<int>(MonotonicMs() - start));
  return static_cast<unsigned>(count);
}

}  // namespace zorvik

using namespace zorvik;

bool CheckIndexFile(wchar_t* baseName) {
  if (!baseName) return false;
  SIndexEntry* entries = nullptr;
  long long duration = 0;
  const unsigned count = ReadIndexFile(baseName, &entries, &duration, nullptr, nullptr, nullptr);
  std::unique_ptr<SIndexEntry[]> owned(entries);
  if (count == 0) {
    dprintf(L"[CheckIndexFile] Warning - Entry count of index file is zero.\n");
    return false;
  }
  uint64_t videoSum = 0, audioSum = 0;
  unsigned videoCount = 0, audioCount = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (entries[i].kind == kIndexVideo) {
      videoSum += entries[i].size;
      ++videoCount;
    } else if (entries[i].kind == kIndexAudio) {
      audioSum += entries[i].size;
      ++audioCount;
    }
  }
  if (videoCount == 0 || audioCount == 0) {
    dprintf("[CheckIndexFile] Warning - audio or video count is zero (%d, %d)\n", audioCount, videoCount);
    return false;
  }
  const size_t nameLength = wcslen(baseName) + 5;
  std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[nameLength]);
  if (!name) {
    dprintf("[CheckIndexFile] Warning - unexpected mem error\n");
    return false;
  }
  swprintf(name.get(), nameLength, L"%ls.264", baseName);
  const unsigned long long videoSize = GetllFileSize(name.get());
  swprintf(name.get(), nameLength, L"%ls.aac", baseName);
  const unsigned long long audioSize = GetllFileSize(name.get());
  bool result = true;
  if (videoSum != videoSize) {
    dprintf("[CheckIndexFile] Warning - Unmatched video size: %I64d vs %I64d\n", static_cast<long long>(videoSum),
            static_cast<long long>(videoSize));
    result = false;
  }
  if (audioSum != audioSize) {
    dprintf("[CheckIndexFile] Warning - Unmatched audio size: %I64d vs %I64d\n", static_cast<long long>(audioSum),
            static_cast<long long>(audioSize));
    result = false;
  }
  return result;
}
