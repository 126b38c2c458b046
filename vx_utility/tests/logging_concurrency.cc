#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vx_utility/log_sink_imp.h"
#include "vx_utility/logging.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vx_utility/tests/log_record_matcher.h"

namespace vx_utility {
namespace {

struct Record {
  uint32_t sequence;
  int writer;
  int line;
};

// Parses every line of the file; fails the test on any malformed one.
std::vector<Record> ReadRecords(const std::string& path) {
  const testing_support::LogRecordMatcher record(
      "\\[stress\\]\\[INFO\\]\\[operator\\(\\)\\]\\[[0-9]+\\]"
      "writer ([0-9]+) line ([0-9]+) ");
  if (!record.ok()) {
    ADD_FAILURE() << "bad record pattern";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<Record> records;
  std::string text;
  std::vector<std::string> m;
  while (std::getline(in, text)) {
    if (!record.Match(text, &m)) {
      ADD_FAILURE() << "malformed record: " << text;
      continue;
    }
    records.push_back({static_cast<uint32_t>(std::stoul(m[1])),
                       std::stoi(m[5]), std::stoi(m[6])});
  }
  return records;
}

// Only the leading sequence numbers: files of a few hundred thousand
// records are too many for a regular expression each.
std::vector<uint32_t> ReadSequences(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint32_t> sequences;
  std::string text;
  while (std::getline(in, text)) {
    sequences.push_back(static_cast<uint32_t>(std::stoul(text)));
  }
  return sequences;
}

class LogSinkConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    LogMessage::SetLoggingTag("stress");
    LogMessage::AddLogSink(&sink_);
  }
  void TearDown() override {
    LogMessage::AddLogSink(nullptr);
    LogMessage::SetLoggingTag("vx_utility");
  }

  testing_support::ScopedTempDir dir_;  // outlives the sink's file
  LogSinkImp sink_;
  std::string path_;
};

// Eight threads log through LogMessage into one sink, which is finalized as
// soon as they are done: every record is well formed, the numbers are
// exactly 1..N and each thread's lines are all there.
TEST_F(LogSinkConcurrency, EightWritersLoseNothingAtFinalize) {
  constexpr int kWriters = 8;
  constexpr int kLines = 5000;
  path_ = dir_.Join("eight.log");
  ASSERT_TRUE(sink_.Initialize(path_.c_str(), LS_INFO));
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < kLines; ++i) {
        VX_LOG(LS_INFO) << "writer " << w << " line " << i;
      }
    });
  }
  for (auto& t : writers) t.join();
  sink_.Finalize();

  std::vector<Record> records = ReadRecords(path_);
  ASSERT_EQ(records.size(), static_cast<size_t>(kWriters * kLines));
  std::vector<int> next_line(kWriters, 0);
  for (const Record& r : records) {
    ASSERT_GE(r.writer, 0);
    ASSERT_LT(r.writer, kWriters);
    // One writer's lines reach the file in the order it logged them.
    ASSERT_EQ(r.line, next_line[r.writer]++);
  }
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) {
              return a.sequence < b.sequence;
            });
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(records[i].sequence, i + 1);
  }
}

// Finalize and Initialize again and again while writers keep logging.
// Lines refused while the sink is closed take no number, so the files
// together must hold every number from 1 up, each file a contiguous run
// that starts right after the previous one: an accepted line that missed
// its file shows as a gap, or as a stray number in the next file.
TEST_F(LogSinkConcurrency, FinalizeRacingWritersLosesNoAcceptedLine) {
  // More writers than cores, so some are preempted between their accepting
  // check and their enqueue while Finalize runs.
  const int kWriters =
      4 * std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  constexpr int kCycles = 10;
  path_ = dir_.Join("race.log");
  std::atomic<bool> go{true};
  std::atomic<int> logged{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &go, &logged] {
      for (int i = 0; go.load(); ++i) {
        VX_LOG(LS_INFO) << "writer " << w << " line " << i;
        logged.fetch_add(1);
      }
    });
  }
  // No ASSERT before the writers are joined: leaving them running would
  // end the process.
  uint32_t next_sequence = 1;
  bool contiguous = true;
  for (int cycle = 0; cycle < kCycles && contiguous; ++cycle) {
    if (!sink_.Initialize(path_.c_str(), LS_INFO)) {
      ADD_FAILURE() << "Initialize failed";
      break;
    }
    const int target = logged.load() + 500;
    while (logged.load() < target) Thread::TryYield();
    sink_.Finalize();

    std::vector<uint32_t> sequences = ReadSequences(path_);
    std::sort(sequences.begin(), sequences.end());
    for (uint32_t sequence : sequences) {
      if (sequence != next_sequence) {
        ADD_FAILURE() << "cycle " << cycle << ": expected " << next_sequence
                      << ", found " << sequence;
        contiguous = false;
        break;
      }
      ++next_sequence;
    }
  }
  go.store(false);
  for (auto& t : writers) t.join();
}

}  // namespace
}  // namespace vx_utility
