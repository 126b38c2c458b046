// Producers on several threads against the center's worker and report
// threads; run again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/tests/stats_test_support.h"

namespace vxrtc {
namespace {

using testing::DocumentCollector;
using testing::ObjectsOfType;
using testing::StatsLogCapture;
using vx_utility::LS_ERROR;
using vx_utility::LS_WARNING;

constexpr int kProducers = 4;

// Counts documents that arrive once Finalize has returned.
class LateDocumentWatch : public DocumentCollector {
 public:
  void OnUpdateStatiscsInfo(const Json::Value* stats) override {
    if (finalized.load(std::memory_order_acquire)) late.fetch_add(1);
    DocumentCollector::OnUpdateStatiscsInfo(stats);
  }
  std::atomic<bool> finalized{false};
  std::atomic<int> late{0};
};

// One event of each producer kind in turn.
void ProduceOne(StatiscsCenter& center, int producer, uint32_t n) {
  switch (n % 4) {
    case 0:
      center.OnSendRtpPacket(20000000u + producer, n, n * 90, 1000);
      break;
    case 1:
      center.OnSendRtpPacket(1000u, producer);
      break;
    case 2:
      center.OnRecvEncodedVideoFrame(1230000000u + producer, EncodedImage(), 33);
      break;
    default:
      center.OnTraceConsumerQSize(producer, n % 50);
      break;
  }
}

TEST(StatisticsCenterConcurrencyTest, FinalizeWhileProducersRunDeliversNothingAfterwards) {
  StatsLogCapture log;
  LateDocumentWatch watch;
  StatiscsCenter center;
  ASSERT_TRUE(center.Initialize(&watch));
  ASSERT_TRUE(center.SetUpdateDuration(0));  // a report in every pass of the loop

  constexpr uint32_t kEventsAfterFinalize = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      uint32_t n = 0;
      while (!watch.finalized.load(std::memory_order_acquire)) ProduceOne(center, p, n++);
      for (uint32_t i = 0; i < kEventsAfterFinalize; ++i) ProduceOne(center, p, n++);
    });
  }
  ASSERT_TRUE(watch.WaitFor(5, 60000));
  ASSERT_TRUE(center.Finalize());
  watch.finalized.store(true, std::memory_order_release);
  for (std::thread& t : producers) t.join();

  EXPECT_EQ(0, watch.late.load());
  // Every event after Finalize met the initialised test.
  const size_t refused = log.Count(LS_ERROR, "OnSendRtpPacket", "non_inited") +
                         log.Count(LS_ERROR, "OnRecvEncodedVideoFrame", "non_inited") +
                         log.Count(LS_ERROR, "OnTraceConsumerQSize", "non_inited");
  EXPECT_GE(refused, kProducers * kEventsAfterFinalize);
  // A second Finalize and the destructor are harmless.
  EXPECT_TRUE(center.Finalize());
}

TEST(StatisticsCenterConcurrencyTest, EveryEventIsCountedOrDroppedWithALine) {
  StatsLogCapture log;
  DocumentCollector collector;
  StatiscsCenter center;
  ASSERT_TRUE(center.Initialize(&collector));
  ASSERT_TRUE(center.SetUpdateDuration(100));

  // As fast as the threads go: the worker's queue may fill, and then the
  // producers drop rather than wait.
  constexpr uint32_t kEvents = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&center, p] {
      for (uint32_t n = 0; n < kEvents; ++n) center.OnSendRtpPacket(20000000u + p, n, n, 100);
    });
  }
  for (std::thread& t : producers) t.join();
  const uint64_t dropped = center.DroppedEventCount();
  const size_t drop_lines = log.Count(LS_WARNING, "OnSendRtpPacket", "failed in task_handler_.PushTask");
  // A document may have been asked for while the events were still being
  // posted, and then counts only those queued before it. An event posted
  // now queues behind all of them: the first document that counts it
  // counts them all. It may itself find the queue full, and is then posted
  // again.
  constexpr uint32_t kMarker = 30000000u;
  auto counts_marker = [](const Json::Value& document) {
    for (const Json::Value& acc : ObjectsOfType(document, "accumulated_out_bound_rtp_stats"))
      if (acc["ssrc"].asUInt() == kMarker) return true;
    return false;
  };
  bool marker_queued = false;
  Json::Value last;
  for (int waits = 0; !counts_marker(last); ++waits) {
    if (!marker_queued) {
      const uint64_t before = center.DroppedEventCount();
      center.OnSendRtpPacket(kMarker, 0, 0, 100);
      marker_queued = center.DroppedEventCount() == before;
    }
    // Each wait is a hang guard; a document comes every 100 ms.
    ASSERT_LT(waits, 600);
    ASSERT_TRUE(collector.WaitFor(collector.Count() + 1, 60000));
    last = collector.Deliveries().back().document;
  }
  center.Finalize();

  uint64_t counted = 0;
  for (const Json::Value& acc : ObjectsOfType(last, "accumulated_out_bound_rtp_stats"))
    if (acc["ssrc"].asUInt() != kMarker) counted += acc["send_rtp_packet_count"].asUInt();
  std::cout << "counted " << counted << ", dropped " << dropped << std::endl;
  EXPECT_EQ(uint64_t{kProducers} * kEvents, counted + dropped);
  EXPECT_EQ(dropped, drop_lines);
}

}  // namespace
}  // namespace vxrtc
