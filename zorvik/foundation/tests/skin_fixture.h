// A skin folder made by the test: 32-bit DIB cursors of the given sizes in
// the layout the kernel reads, below a fresh temporary directory.
#ifndef ZORVIK_FOUNDATION_TESTS_SKIN_FIXTURE_H_
#define ZORVIK_FOUNDATION_TESTS_SKIN_FIXTURE_H_

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/cursors.h"

namespace zorvik_test {

// A cursor file: one 32-bit DIB, every pixel opaque grey, with its hot spot.
inline std::vector<uint8_t> MakeCursorFile(int size, int hotX, int hotY) {
  vx_utility::ByteBufferWriter w(vx_utility::ByteBuffer::HOST_ORDER);
  const uint32_t rowMask = ((size + 31) / 32) * 4;
  const uint32_t dibBytes = 40 + size * size * 4 + rowMask * size;
  w.WriteUInt16(0);
  w.WriteUInt16(2);
  w.WriteUInt16(1);
  for (int i = 0; i < 2; ++i) w.WriteUInt8(static_cast<uint8_t>(size));
  w.WriteUInt16(0);
  w.WriteUInt16(static_cast<uint16_t>(hotX));
  w.WriteUInt16(static_cast<uint16_t>(hotY));
  w.WriteUInt32(dibBytes);
  w.WriteUInt32(22);
  for (uint32_t v : {40u, static_cast<uint32_t>(size), static_cast<uint32_t>(size * 2)}) w.WriteUInt32(v);
  w.WriteUInt16(1);
  w.WriteUInt16(32);
  for (int i = 0; i < 6; ++i) w.WriteUInt32(0);
  for (int i = 0; i < size * size; ++i) w.WriteUInt32(0xFF808080u);
  for (uint32_t i = 0; i < rowMask * size; ++i) w.WriteUInt8(0);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(w.Data());
  return std::vector<uint8_t>(data, data + w.Length());
}

class SkinFolder {
 public:
  // Every cursor of the set except those named in missing; the laser cursor
  // is 8 pixels wide, the others 4.
  explicit SkinFolder(const std::vector<std::string>& missing = {}) {
    char pattern[] = "/tmp/zorvik_skin_XXXXXX";
    dir_ = mkdtemp(pattern);
    media_ = dir_ + "/Custom/Skin/Standard/media/";
    std::filesystem::create_directories(media_ + "cursor32bits");
    Write("Cursor_laser.cur", 8, missing);
    Write("cursor32bits/cursor_normal.cur", 4, missing);
    Write("cursor32bits/cursor_pan.cur", 4, missing);
    for (const auto& colour : g_szCursorPath) {
      for (char digit = '1'; digit <= '5'; ++digit) {
        std::string name = std::string("cursor32bits/") + colour;
        name[name.find('X')] = digit;
        Write(name, 4, missing);
      }
    }
  }
  ~SkinFolder() { std::filesystem::remove_all(dir_); }

  const std::string& dir() const { return dir_; }
  std::string media() const { return media_; }

 private:
  void Write(const std::string& name, int size, const std::vector<std::string>& missing) {
    for (const auto& m : missing) {
      if (m == name) return;
    }
    const auto bytes = MakeCursorFile(size, 1, 2);
    FILE* f = fopen((media_ + name).c_str(), "wb");
    if (f == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  std::string dir_;
  std::string media_;
};

// Every entry of the set, for checks over all of it.
inline std::vector<CursorInfo*> AllCursorEntries() {
  std::vector<CursorInfo*> all = {g_CursorNormalDT, g_CursorArrowDT, g_CursorLaserDT, g_CursorHandDT};
  for (auto& colour : g_CursorColorDT) {
    for (CursorInfo* entry : colour) all.push_back(entry);
  }
  return all;
}

}  // namespace zorvik_test

#endif  // ZORVIK_FOUNDATION_TESTS_SKIN_FIXTURE_H_
