#include "modules/scenegl/dds.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "modules/gfxsupport/mac_util.h"
#include "vx_utility/byte_buffer.h"

namespace {

constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

struct DdsHeader {
  uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
  uint32_t pfSize, pfFlags, fourCC;
  uint32_t caps, caps2;
};

// The fields read here of the header that follows the magic; the rest is
// skipped. Little-endian, like the host.
bool ReadHeader(vx_utility::ByteBufferReader& in, DdsHeader* h) {
  return in.ReadUInt32(&h->size) && in.ReadUInt32(&h->flags) && in.ReadUInt32(&h->height) &&
         in.ReadUInt32(&h->width) && in.ReadUInt32(&h->pitchOrLinearSize) && in.ReadUInt32(&h->depth) &&
         in.ReadUInt32(&h->mipMapCount) && in.Consume(11 * 4) && in.ReadUInt32(&h->pfSize) &&
         in.ReadUInt32(&h->pfFlags) && in.ReadUInt32(&h->fourCC) && in.Consume(5 * 4) &&
         in.ReadUInt32(&h->caps) && in.ReadUInt32(&h->caps2) && in.Consume(3 * 4);
}

// Reads exactly n bytes unless the file ends or fails first.
size_t ReadFully(int fd, unsigned char* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = read(fd, into + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

HRESULT DDS9ParseHeader(const unsigned char* bytes, size_t n, DDSIMAGE_INFO* info) {
  if (!bytes || !info) return E_POINTER;
  if (n < kDdsHeaderBytes || memcmp(bytes, "DDS ", 4) != 0) return E_INVALIDARG;
  vx_utility::ByteBufferReader in(reinterpret_cast<const char*>(bytes) + 4, kDdsHeaderBytes - 4,
                                  vx_utility::ByteBuffer::HOST_ORDER);
  DdsHeader h;
  if (!ReadHeader(in, &h)) return E_INVALIDARG;
  if (h.flags & kFlagPitch) return E_FAIL;
  int32_t format;
  if (h.fourCC == FourCC("DXT1")) {
    format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
  } else if (h.fourCC == FourCC("DXT3")) {
    format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
  } else if (h.fourCC == FourCC("DXT5")) {
    format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  } else {
    return E_FAIL;
  }
  info->width = static_cast<int32_t>(h.width);
  info->height = static_cast<int32_t>(h.height);
  info->depth = (h.flags & kFlagDepth) ? static_cast<int32_t>(h.depth) : 0;
  info->mipLevels = (h.flags & kFlagMipMapCount) ? static_cast<int32_t>(h.mipMapCount) : 1;
  info->format = format;
  info->kind = (h.caps2 & kCaps2CubeMap) ? DDS_KIND_CUBE : (h.caps2 & kCaps2Volume) ? DDS_KIND_VOLUME : DDS_KIND_2D;
  info->pitchOrLinearSize = static_cast<int32_t>(h.pitchOrLinearSize);
  return 0;
}

uint64_t DDS9ImageBytes(const DDSIMAGE_INFO& info) {
  uint64_t block;
  switch (info.format) {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
      block = 8;
      break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
      block = 16;
      break;
    default:
      return 0;
  }
  if (info.width < 0 || info.height < 0) return 0;
  const uint64_t across = (static_cast<uint64_t>(info.width) + 3) / 4;
  const uint64_t down = (static_cast<uint64_t>(info.height) + 3) / 4;
  return across * down * block;
}

HRESULT DDS9GetImageInfoFromFile(const wchar_t* path, DDSIMAGE_INFO* info, int* fd) {
  if (!path || !info) return E_POINTER;
  MacUtil::Utf8 name(path);
  if (!static_cast<char*>(name)) return E_INVALIDARG;
  int file = open(name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return E_INVALIDARG;
  unsigned char head[kDdsHeaderBytes];
  size_t got = ReadFully(file, head, 4);
  if (got == 4 && memcmp(head, "DDS ", 4) == 0) got += ReadFully(file, head + 4, kDdsHeaderBytes - 4);
  HRESULT hr = DDS9ParseHeader(head, got, info);
  if (hr != 0 || !fd) {
    close(file);
  } else {
    *fd = file;
  }
  return hr;
}

HRESULT DDS9GetImageDataFromFile(int fd, DDSIMAGE_INFO*, unsigned char*& data, int& size) {
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < static_cast<off_t>(kDdsHeaderBytes)) return E_INVALIDARG;
  if (lseek(fd, static_cast<off_t>(kDdsHeaderBytes), SEEK_SET) != static_cast<off_t>(kDdsHeaderBytes))
    return E_INVALIDARG;
  const off_t length = end - static_cast<off_t>(kDdsHeaderBytes);
  if (length > INT_MAX) return E_OUTOFMEMORY;
  unsigned char* bytes = new (std::nothrow) unsigned char[length > 0 ? length : 1];
  if (!bytes) return E_OUTOFMEMORY;
  if (ReadFully(fd, bytes, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
    delete[] bytes;
    return E_UNEXPECTED;
  }
  data = bytes;
  size = static_cast<int>(length);
  return 0;
}
