// DDS file bytes through the header reader and the image-data reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "modules/scenegl/dds.h"

// Feeds the input to the header reader from memory, then through an in-memory file to the image
// reader, and flips a bit in the last byte returned, so a length larger than the allocation shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DDSIMAGE_INFO info;
  if (DDS9ParseHeader(data, size, &info) == 0) {
    volatile uint64_t bytes = DDS9ImageBytes(info);
    (void)bytes;
  }
  int fd = memfd_create("dds", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    unsigned char* image = nullptr;
    int length = 0;
    if (DDS9GetImageDataFromFile(fd, &info, image, length) == 0) {
      if (length > 0) image[length - 1] ^= 1;
      delete[] image;
    }
  }
  close(fd);
  return 0;
}
