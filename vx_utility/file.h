#ifndef VX_UTILITY_FILE_H_
#define VX_UTILITY_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vx_utility {

// Thin wrappers over the system's file calls; descriptors are plain ints and
// -1 means failure. Nothing here logs: callers judge the results.
int OpenPlatformFile(const std::string& path);
int CreatePlatformFile(const std::string& path);
// True when the descriptor was closed without error.
bool ClosePlatformFile(int fd);
bool RemoveFile(const std::string& path);
// The stream takes over the descriptor; null on failure.
FILE* FdopenPlatformFileForWriting(int fd);

// Move-only owner of one file descriptor. Reads and writes go straight to the
// descriptor (no user-space buffering).
class File {
 public:
  File() = default;
  explicit File(int fd) : m_fd(fd) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Existing files only, opened for reading and writing.
  static File Open(const std::string& path);
  // Created or truncated, read-write, permission 0600.
  static File Create(const std::string& path);
  static bool Remove(const std::string& path);

  bool IsOpen() const { return m_fd != -1; }
  // False when not open; otherwise the file is closed either way and the
  // result says whether the system reported success.
  bool Close();

  // Each returns the number of bytes transferred; fewer than n means an
  // error (or, for reads, the end of the file).
  size_t Write(const uint8_t* data, size_t n);
  size_t Read(uint8_t* buffer, size_t n);
  // Positioned transfers; the file position does not move.
  size_t WriteAt(const uint8_t* data, size_t n, size_t offset);
  size_t ReadAt(uint8_t* buffer, size_t n, size_t offset);

  bool Seek(size_t offset);
  bool CurrentPosition(size_t* position) const;
  // Cuts the file (or extends it with zeros) to `length` bytes; the file
  // position does not move.
  bool Truncate(size_t length);
  bool Flush();

 private:
  int m_fd = -1;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_FILE_H_
