#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::LineSink;
using testing_support::Wide;

struct Entry {
  int32_t kind;
  uint32_t size;
  int64_t pts;
};

void WriteIndex(const std::string& path, const std::vector<Entry>& entries, size_t extraBytes = 0) {
  vx_utility::ByteBufferWriter writer(vx_utility::ByteBuffer::HOST_ORDER);
  for (const Entry& e : entries) {
    writer.WriteUInt32(static_cast<uint32_t>(e.kind));
    writer.WriteUInt32(e.size);
    writer.WriteUInt64(static_cast<uint64_t>(e.pts));
  }
  for (size_t i = 0; i < extraBytes; ++i) writer.WriteUInt8(0xAB);
  std::ofstream(path, std::ios::binary).write(writer.Data(), writer.Length());
}

void WriteBytes(const std::string& path, size_t n) { std::ofstream(path, std::ios::binary) << std::string(n, 'x'); }

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testing_support::MakeScratchDir();
    SetLogSink(&m_sink);
  }
  void TearDown() override { SetLogSink(nullptr); }
  bool Saw(const std::string& text) {
    for (const auto& line : m_sink.Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string m_dir;
  LineSink m_sink;
};

TEST_F(IndexFileTest, CountsKindsAndWorksOutDuration) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    size_t extra;
    unsigned count, video, audio, low;
    long long duration;
    bool warning;
  } cases[] = {
      {"video ends after audio", {{0, 10, 0}, {1, 5, 213333}, {0, 10, 333333}}, 0, 3, 2, 1, 0, 666667, true},
      {"audio last", {{0, 10, 0}, {1, 5, 213333}, {0, 10, 333333}, {1, 5, 400000}}, 0, 4, 2, 2, 0, 500000, false},
      {"20 bytes: one entry", {{0, 10, 0}}, 4, 1, 1, 0, 0, 333334, true},
      {"low video and unknown kinds", {{2, 1, 7}, {9, 1, 8}, {1, 1, 100}}, 0, 3, 0, 1, 1, 100100, false},
      // Damaged times saturate instead of overflowing.
      {"extreme times", {{1, 1, INT64_MIN}, {0, 1, INT64_MAX - 5}}, 0, 2, 1, 1, 0, INT64_MAX, true},
      {"extreme audio", {{0, 1, INT64_MIN}, {1, 1, INT64_MAX}}, 0, 2, 1, 1, 0, INT64_MAX, false},
  };
  for (const Case& c : cases) {
    std::string path = m_dir + "/case.idx";
    WriteIndex(path, c.entries, c.extra);
    std::wstring wide = Wide(path);
    SIndexEntry* entries = nullptr;
    long long duration = 0;
    unsigned low = 0, video = 0, audio = 0;
    const size_t linesBefore = m_sink.Lines().size();
    EXPECT_EQ(c.count, ReadIndexFile(&wide[0], &entries, &duration, &low, &video, &audio)) << c.name;
    std::unique_ptr<SIndexEntry[]> owned(entries);
    EXPECT_EQ(c.video, video) << c.name;
    EXPECT_EQ(c.audio, audio) << c.name;
    EXPECT_EQ(c.low, low) << c.name;
    EXPECT_EQ(c.duration, duration) << c.name;
    bool warned = false;
    auto lines = m_sink.Lines();
    for (size_t i = linesBefore; i < lines.size(); ++i) {
      warned |= lines[i].find("[Util] Warning - (llMaxVideo > llMaxAudio): ") != std::string::npos;
    }
    EXPECT_EQ(c.warning, warned) << c.name;
    ASSERT_NE(nullptr, entries);
    EXPECT_EQ(c.entries[0].pts, entries[0].pts);
    EXPECT_EQ(c.entries.back().size, entries[c.count - 1].size);
  }
  EXPECT_TRUE(Saw("[Util] Error! The given Index file size (20) is not expected! ("));
  EXPECT_TRUE(Saw("[Util] Warning - (llMaxVideo > llMaxAudio): 12.00 ms\n"));
}

TEST_F(IndexFileTest, FindsIndexUnderIdxNameAndReportsMissingOrEmpty) {
  WriteIndex(m_dir + "/set.idx", {{0, 1, 0}});
  std::wstring base = Wide(m_dir + "/set");
  SIndexEntry* entries = nullptr;
  EXPECT_EQ(1u, ReadIndexFile(&base[0], &entries, nullptr, nullptr, nullptr, nullptr));
  delete[] entries;

  std::wstring missing = Wide(m_dir + "/none");
  SIndexEntry* untouched = reinterpret_cast<SIndexEntry*>(0x1);
  long long duration = 0;
  EXPECT_EQ(0u, ReadIndexFile(&missing[0], &untouched, &duration, nullptr, nullptr, nullptr));
  EXPECT_EQ(reinterpret_cast<SIndexEntry*>(0x1), untouched);
  EXPECT_TRUE(Saw("[Util] Error! Cannot open the index file - " + m_dir + "/none\n"));

  WriteIndex(m_dir + "/empty.idx", {});
  std::wstring empty = Wide(m_dir + "/empty.idx");
  EXPECT_EQ(0u, ReadIndexFile(&empty[0], &untouched, &duration, nullptr, nullptr, nullptr));
  EXPECT_EQ(333334, duration);
  EXPECT_EQ(reinterpret_cast<SIndexEntry*>(0x1), untouched);
  EXPECT_EQ(0u, ReadIndexFile(nullptr, &untouched, &duration, nullptr, nullptr, nullptr));
}

TEST_F(IndexFileTest, RefusesOversizedIndexBeforeAllocating) {
  std::string path = m_dir + "/huge.idx";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kMaxIndexBytes) + 16);
    out.put(0);
  }
  std::wstring wide = Wide(path);
  SIndexEntry* entries = nullptr;
  EXPECT_EQ(0u, ReadIndexFile(&wide[0], &entries, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, entries);
  EXPECT_TRUE(Saw("[Util] Error! The index file is too large (268435473 bytes) - "));
}

TEST_F(IndexFileTest, CheckIndexFileComparesBothStreams) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    size_t videoBytes, audioBytes;
    bool complete;
    std::vector<std::string> lines;
  } cases[] = {
      {"complete", {{0, 100, 0}, {1, 30, 10}, {0, 50, 20}, {2, 999, 20}}, 150, 30, true, {}},
      {"video one byte short", {{0, 100, 0}, {1, 30, 10}}, 99, 30, false,
       {"[CheckIndexFile] Warning - Unmatched video size: 100 vs 99\n"}},
      {"both mismatch", {{0, 100, 0}, {1, 30, 10}}, 101, 29, false,
       {"Unmatched video size: 100 vs 101\n", "Unmatched audio size: 30 vs 29\n"}},
      {"no audio entries", {{0, 100, 0}, {0, 5, 10}}, 105, 0, false,
       {"[CheckIndexFile] Warning - audio or video count is zero (0, 2)\n"}},
      {"empty index", {}, 0, 0, false, {"[CheckIndexFile] Warning - Entry count of index file is zero.\n"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string base = m_dir + "/rec" + std::to_string(n++);
    WriteIndex(base + ".idx", c.entries);
    WriteBytes(base + ".264", c.videoBytes);
    WriteBytes(base + ".aac", c.audioBytes);
    std::wstring wide = Wide(base);
    EXPECT_EQ(c.complete, CheckIndexFile(&wide[0])) << c.name;
    for (const auto& line : c.lines) EXPECT_TRUE(Saw(line)) << c.name << ": " << line;
  }
  EXPECT_FALSE(CheckIndexFile(nullptr));
}

TEST_F(IndexFileTest, FileSizesAreSixtyFourBit) {
  std::string path = m_dir + "/sparse.264";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(5) << 30);
    out.put(1);
  }
  std::wstring wide = Wide(path);
  EXPECT_EQ((5ull << 30) + 1, GetllFileSize(&wide[0]));
  std::wstring missing = Wide(m_dir + "/missing");
  EXPECT_EQ(0u, GetllFileSize(&missing[0]));
  EXPECT_EQ(0u, GetllFileSize("anything"));
}

}  // namespace
}  // namespace zorvik
