/*
 * Exercises File and the free platform file functions on real files. Each test makes its own
 * ScopedTempDir ahead of any File, so descriptors held by File objects are closed before the
 * directory is removed. Contents are written and read back through separate streams, which shows
 * what reached the file and not just what the File object reports. Failures are expected as return
 * values: a short or zero count from transfers, false from the other operations.
 */
#include "vx_utility/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vx_utility/tests/fs_test_support.h"

namespace vx_utility {
namespace {

using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

// F_GETFD just reads the descriptor's flags, so the probe changes nothing. It fails for a number
// that is not open, which is meaningful only while nothing else has reopened that number.
bool DescriptorIsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// The factor 7 is odd, so the bytes run through 256 distinct values before repeating, and data
// shifted by a few bytes compares unequal. The cast wraps: index 36 gives 255 and index 37 gives
// 262, stored as 6.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(FileTest, OpenOfMissingPathGivesClosedFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  File file = File::Open(dir.Join("missing"));
  EXPECT_FALSE(file.IsOpen());
  // Without a descriptor every call has to fail through its return value, Close included.
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.Seek(0));
  size_t position = 0;
  EXPECT_FALSE(file.CurrentPosition(&position));
  uint8_t byte = 0;
  EXPECT_EQ(0u, file.Write(&byte, 1));
  EXPECT_EQ(0u, file.Read(&byte, 1));
}

TEST(FileTest, CreateTruncatesAndRestrictsPermissions) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("data.bin");
  WriteBytes(path, "previous contents");

  File file = File::Create(path);
  ASSERT_TRUE(file.IsOpen());
  // The file is still open and nothing was written to it, so the old text must have gone when
  // Create opened it.
  EXPECT_EQ("", ReadBytes(path));

  const std::string fresh = dir.Join("fresh.bin");
  File created = File::Create(fresh);
  ASSERT_TRUE(created.IsOpen());
  struct stat st;
  ASSERT_EQ(0, ::stat(fresh.c_str(), &st));
  // The mode is checked on a new path because creating over an existing file leaves that file's
  // permissions as they were.
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // Open keeps the contents and is writable.
  WriteBytes(path, "abc");
  File opened = File::Open(path);
  ASSERT_TRUE(opened.IsOpen());
  uint8_t buffer[8] = {0};
  // Asking for 8 bytes of a 3-byte file gives a short count and leaves the position at the end, so
  // the write below appends and yields "abcx".
  EXPECT_EQ(3u, opened.Read(buffer, sizeof buffer));
  const uint8_t x = 'x';
  EXPECT_EQ(1u, opened.Write(&x, 1));
  EXPECT_TRUE(opened.Close());
  EXPECT_EQ("abcx", ReadBytes(path));
}

TEST(FileTest, ReadsWritesAndSeeksByAbsolutePosition) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  File file = File::Create(dir.Join("rw.bin"));
  ASSERT_TRUE(file.IsOpen());
  const std::vector<uint8_t> data = Pattern(300000);
  ASSERT_EQ(data.size(), file.Write(data.data(), data.size()));
  EXPECT_TRUE(file.Flush());

  size_t position = 0;
  ASSERT_TRUE(file.CurrentPosition(&position));
  EXPECT_EQ(data.size(), position);

  uint8_t byte = 0;
  EXPECT_EQ(0u, file.Read(&byte, 1)) << "read at the end of the file";

  // Ten bytes remain from here, so the 64-byte request must return 10 and fill just the front of
  // the buffer.
  ASSERT_TRUE(file.Seek(data.size() - 10));
  std::vector<uint8_t> tail(64);
  EXPECT_EQ(10u, file.Read(tail.data(), tail.size())) << "short read at end";
  EXPECT_TRUE(std::equal(data.end() - 10, data.end(), tail.begin()));

  ASSERT_TRUE(file.Seek(0));
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(data.size(), file.Read(back.data(), back.size()));
  EXPECT_EQ(data, back);

  // File offsets are signed, so a position with the top bit set would turn negative if it were
  // passed on unchecked. Both values must be refused.
  EXPECT_FALSE(file.Seek(size_t{1} << 63));
  EXPECT_FALSE(file.Seek(SIZE_MAX));
}

TEST(FileTest, PositionedTransfersLeaveFilePositionAlone) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("at.bin");
  File file = File::Create(path);
  ASSERT_TRUE(file.IsOpen());
  const uint8_t head[] = {'h', 'e', 'a', 'd'};
  ASSERT_EQ(4u, file.Write(head, 4));

  const uint8_t patch[] = {'X', 'Y'};
  // The first patch overwrites offsets 1 and 2, turning "head" into "hXYd". The second starts at
  // 10 in a 4-byte file, so offsets 4 to 9 become a gap that reads as zeros and the length becomes
  // 12.
  EXPECT_EQ(2u, file.WriteAt(patch, 2, 1));
  EXPECT_EQ(2u, file.WriteAt(patch, 2, 10)) << "writing past the end";
  size_t position = 0;
  ASSERT_TRUE(file.CurrentPosition(&position));
  EXPECT_EQ(4u, position);
  // The explicit length is needed because the expected text holds zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(std::string("hXYd\0\0\0\0\0\0XY", 12), ReadBytes(path));

  uint8_t buffer[8] = {0};
  // Of the 12 bytes, those at 9, 10 and 11 are left: the last zero of the gap, then X and Y.
  EXPECT_EQ(3u, file.ReadAt(buffer, 8, 9)) << "short positioned read at end";
  EXPECT_EQ(0, std::memcmp(buffer, "\0XY", 3));
  EXPECT_EQ(0u, file.ReadAt(buffer, 1, 100));
  EXPECT_EQ(0u, file.ReadAt(buffer, 1, size_t{1} << 63));
  // Offset plus length wraps round to 0 here, so a range check that simply adds the two would let
  // it through.
  EXPECT_EQ(0u, file.WriteAt(patch, 2, SIZE_MAX - 1));
  ASSERT_TRUE(file.CurrentPosition(&position));
  EXPECT_EQ(4u, position);
}

TEST(FileTest, TruncateCutsTheFileAndKeepsThePosition) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("cut.bin");
  File file = File::Create(path);
  ASSERT_TRUE(file.IsOpen());
  const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  ASSERT_EQ(6u, file.Write(bytes, 6));
  // Moving to the new end first matters, since Truncate leaves the position alone. From position 6
  // the later write would leave a gap after "ab" instead of giving "abf".
  ASSERT_TRUE(file.Seek(2));
  ASSERT_TRUE(file.Truncate(2));
  EXPECT_EQ("ab", ReadBytes(path));
  size_t position = 0;
  ASSERT_TRUE(file.CurrentPosition(&position));
  EXPECT_EQ(2u, position);
  ASSERT_EQ(1u, file.Write(bytes + 5, 1));
  EXPECT_EQ("abf", ReadBytes(path));
  EXPECT_FALSE(file.Truncate(SIZE_MAX));
  File closed;
  EXPECT_FALSE(closed.Truncate(0));
}

TEST(FileTest, WriteFailureReturnsShortCount) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("ro.bin");
  WriteBytes(path, "ro");
  // File takes over a raw descriptor here, which gives an open file that refuses writes without
  // depending on permission bits that root may bypass.
  File read_only(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(read_only.IsOpen());
  const uint8_t data[] = {1, 2, 3};
  EXPECT_EQ(0u, read_only.Write(data, sizeof data));
  EXPECT_EQ(0u, read_only.WriteAt(data, sizeof data, 0));
  EXPECT_EQ("ro", ReadBytes(path));
}

TEST(FileTest, OwnershipMovesAndDescriptorsAreClosed) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("own.bin");
  WriteBytes(path, "x");

  const int first = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int second = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(-1, first);
  ASSERT_NE(-1, second);
  {
    // The inner scope makes the destructors run before the last check. By then target and source
    // own nothing, and moved closes the second descriptor.
    File target(first);
    File source(second);
    // Assignment has to close the descriptor that target already holds before taking over the
    // other one, or the first would leak.
    target = std::move(source);
    EXPECT_FALSE(DescriptorIsOpen(first)) << "target's own descriptor closed";
    EXPECT_FALSE(source.IsOpen());
    EXPECT_TRUE(target.IsOpen());

    File moved(std::move(target));
    // A moved-from File must read as closed; otherwise two objects would close the same
    // descriptor.
    EXPECT_FALSE(target.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_TRUE(DescriptorIsOpen(second));
  }
  EXPECT_FALSE(DescriptorIsOpen(second)) << "destructor closes";
}

TEST(FileTest, CloseReportsSuccessOnceThenFalse) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  File file = File::Create(dir.Join("c.bin"));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Close());
}

TEST(FileTest, PlatformFunctions) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("p.txt");

  EXPECT_EQ(-1, OpenPlatformFile(path));
  const int fd = CreatePlatformFile(path);
  ASSERT_NE(-1, fd);
  EXPECT_TRUE(ClosePlatformFile(fd));
  // Nothing may be opened between the two closes, because the system could hand out the same
  // number again and the second close would then succeed.
  EXPECT_FALSE(ClosePlatformFile(fd)) << "already closed";
  EXPECT_FALSE(ClosePlatformFile(-1));

  const int wfd = OpenPlatformFile(path);
  ASSERT_NE(-1, wfd);
  // The stream now owns wfd, so it is closed through fclose and not a second time through
  // ClosePlatformFile.
  FILE* stream = FdopenPlatformFileForWriting(wfd);
  ASSERT_NE(nullptr, stream);
  std::fprintf(stream, "n=%d", 42);
  // fclose also flushes the buffered text, so the contents can be compared only after it.
  EXPECT_EQ(0, std::fclose(stream));
  EXPECT_EQ("n=42", ReadBytes(path));
  EXPECT_EQ(nullptr, FdopenPlatformFileForWriting(-1));

  EXPECT_TRUE(File::Remove(path));
  // The path is already gone, so this second removal must report failure.
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_FALSE(File::Open(path).IsOpen());
}

}  // namespace
}  // namespace vx_utility
