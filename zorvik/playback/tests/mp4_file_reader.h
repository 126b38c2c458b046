// Reads back the box tree of a small MP4 file the writer made, for checks.
#ifndef ZORVIK_PLAYBACK_TESTS_MP4_FILE_READER_H_
#define ZORVIK_PLAYBACK_TESTS_MP4_FILE_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"

namespace zorvik {
namespace testing {

// Loads a whole MP4 stream into memory and lists its boxes in file order, each under the path of
// types that leads to it. The constructor does all the work through the recursive Walk; the
// lookups then search that flat list, and the number readers take absolute file offsets, such as
// those Body gives. When the walk stops at a malformed box, the boxes before it stay listed, so
// Valid should be asked first.
struct BoxRef {
  std::string path;  // "moov/trak/mdia/hdlr"
  uint64_t offset;
  uint64_t size;
  uint32_t header;  // 8, or 16 for a 64-bit size
};

class Mp4FileReader {
 public:
  explicit Mp4FileReader(FILE* stream) {
    // Bytes still in the stream's buffer must reach the file before its size is taken.
    fflush(stream);
    fseeko(stream, 0, SEEK_END);
    m_bytes.resize(static_cast<size_t>(ftello(stream)));
    fseeko(stream, 0, SEEK_SET);
    if (!m_bytes.empty() && fread(m_bytes.data(), 1, m_bytes.size(), stream) != m_bytes.size()) m_bytes.clear();
    m_bValid = Walk(0, m_bytes.size(), "");
  }

  bool Valid() const { return m_bValid; }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  // The nth box with that path, or null.
  const BoxRef* Find(const std::string& path, int nth = 0) const {
    for (const BoxRef& box : m_boxes) {
      // The count goes down only when the path matches, because && stops earlier otherwise; nth =
      // 1 skips one match and returns the second.
      if (box.path == path && nth-- == 0) return &box;
    }
    return nullptr;
  }
  int Count(const std::string& path) const {
    int n = 0;
    for (const BoxRef& box : m_boxes) n += box.path == path;
    return n;
  }
  uint32_t U32(uint64_t offset) const {
    uint32_t value = 0;
    Reader(offset, 4).ReadUInt32(&value);
    return value;
  }
  uint64_t U64(uint64_t offset) const {
    uint64_t value = 0;
    Reader(offset, 8).ReadUInt64(&value);
    return value;
  }
  // A full box's fields start behind its header, version and flags.
  uint64_t Body(const BoxRef& box) const { return box.offset + box.header + 4; }

 private:
  vx_utility::ByteBufferReader Reader(uint64_t offset, uint32_t n) const {
    // A range past the end gets a reader of no bytes, so m_bytes is never indexed outside its
    // size.
    const bool inside = offset + n <= m_bytes.size();
    return vx_utility::ByteBufferReader(inside ? reinterpret_cast<const char*>(&m_bytes[offset]) : "", inside ? n : 0);
  }

  bool Walk(uint64_t begin, uint64_t end, const std::string& prefix) {
    // Boxes of other types are listed but not entered, so their children can't be found by path.
    static const char* const kContainers[] = {"moov", "trak", "edts", "mdia", "minf", "stbl", "dinf"};
    uint64_t at = begin;
    while (at < end) {
      if (end - at < 8) return false;
      uint64_t size = U32(at);
      uint32_t header = 8;
      // A 32-bit size of 1 means that the real size follows the type as 64 bits.
      if (size == 1) {
        if (end - at < 16) return false;
        size = U64(at + 8);
        header = 16;
      }
      // Refusing sizes below the header, 0 included, also guarantees that the loop moves forward.
      if (size < header || size > end - at) return false;
      const std::string type(reinterpret_cast<const char*>(&m_bytes[at + 4]), 4);
      const std::string path = prefix.empty() ? type : prefix + "/" + type;
      m_boxes.push_back({path, at, size, header});
      for (const char* container : kContainers) {
        // The children must fill their parent exactly, or the whole walk fails.
        if (type == container && !Walk(at + header, at + size, path)) return false;
      }
      at += size;
    }
    return at == end;
  }

  std::vector<uint8_t> m_bytes;
  std::vector<BoxRef> m_boxes;
  bool m_bValid = false;
};

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_MP4_FILE_READER_H_
