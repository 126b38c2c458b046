/*
 * Wraps POSIX descriptor calls in free functions that use a raw int and in a File that owns one
 * descriptor. The transfer methods check their arguments, then pass a lambda to TransferAll, which
 * repeats the system call until the count is met or the call stops it. Read, Write and Seek share
 * the kernel's file position, while ReadAt and WriteAt bring their own offset.
 */
#include "vx_utility/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace vx_utility {

namespace {

// The largest position off_t can express; 2^63 and beyond are refused.
constexpr size_t kMaxOffset =
    static_cast<size_t>(std::numeric_limits<off_t>::max());

// Subtracting after the first test avoids an overflow in n + offset: at offset kMaxOffset, n = 0
// fits and n = 1 does not.
bool RangeFits(size_t n, size_t offset) {
  return offset <= kMaxOffset && n <= kMaxOffset - offset;
}

// Repeats one read or write call until n bytes are through, the call reports
// end of file (0) or fails with anything but an interrupted call.
template <typename Call>
size_t TransferAll(size_t n, Call call) {
  size_t done = 0;
  while (done < n) {
    // With n = 10 and results 4, EINTR, 6, the calls start at 0, 4 and 4 and the total is 10.
    const ssize_t rv = call(done);
    if (rv < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (rv == 0)
      break;
    done += static_cast<size_t>(rv);
  }
  return done;
}

}  // namespace

int OpenPlatformFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int CreatePlatformFile(const std::string& path) {
  // The mode counts only for a new file; an existing one keeps its permissions and loses its
  // contents.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

bool ClosePlatformFile(int fd) {
  // A failed close (even EINTR) has released the descriptor on Linux, so it
  // is never retried.
  return ::close(fd) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

// On failure the descriptor still belongs to the caller; after success it must be closed through
// the stream.
FILE* FdopenPlatformFileForWriting(int fd) {
  return ::fdopen(fd, "w");
}

File::File(File&& other) noexcept : m_fd(other.m_fd) {
  // Without this, both destructors would close the same descriptor.
  other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
  // A self-move would otherwise close the descriptor and leave the object empty.
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

File::~File() {
  Close();
}

File File::Open(const std::string& path) {
  return File(OpenPlatformFile(path));
}

File File::Create(const std::string& path) {
  return File(CreatePlatformFile(path));
}

bool File::Remove(const std::string& path) {
  return RemoveFile(path);
}

bool File::Close() {
  if (!IsOpen())
    return false;
  const bool closed = ClosePlatformFile(m_fd);
  // Cleared even after a failed close, or the destructor would close a number that may by then
  // belong to another file.
  m_fd = -1;
  return closed;
}

size_t File::Write(const uint8_t* data, size_t n) {
  if (!IsOpen() || (data == nullptr && n != 0))
    return 0;
  return TransferAll(n, [&](size_t done) {
    return ::write(m_fd, data + done, n - done);
  });
}

size_t File::Read(uint8_t* buffer, size_t n) {
  if (!IsOpen() || (buffer == nullptr && n != 0))
    return 0;
  return TransferAll(n, [&](size_t done) {
    return ::read(m_fd, buffer + done, n - done);
  });
}

// RangeFits covers the whole span up front, so offset + done stays within off_t in every round.
size_t File::WriteAt(const uint8_t* data, size_t n, size_t offset) {
  if (!IsOpen() || (data == nullptr && n != 0) || !RangeFits(n, offset))
    return 0;
  return TransferAll(n, [&](size_t done) {
    return ::pwrite(m_fd, data + done, n - done,
                    static_cast<off_t>(offset + done));
  });
}

size_t File::ReadAt(uint8_t* buffer, size_t n, size_t offset) {
  if (!IsOpen() || (buffer == nullptr && n != 0) || !RangeFits(n, offset))
    return 0;
  return TransferAll(n, [&](size_t done) {
    return ::pread(m_fd, buffer + done, n - done,
                   static_cast<off_t>(offset + done));
  });
}

bool File::Seek(size_t offset) {
  if (!IsOpen() || offset > kMaxOffset)
    return false;
  return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) != -1;
}

bool File::CurrentPosition(size_t* position) const {
  if (!IsOpen() || position == nullptr)
    return false;
  // Moving by zero from the current place only reports it; on a pipe this fails.
  const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos == -1)
    return false;
  *position = static_cast<size_t>(pos);
  return true;
}

bool File::Truncate(size_t length) {
  if (!IsOpen() || length > kMaxOffset)
    return false;
  int rv;
  do {
    rv = ::ftruncate(m_fd, static_cast<off_t>(length));
  } while (rv == -1 && errno == EINTR);
  return rv == 0;
}

bool File::Flush() {
  return IsOpen();
}

}  // namespace vx_utility
