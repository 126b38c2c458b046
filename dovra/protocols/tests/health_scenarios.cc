// Health-test scenarios against nginx on port 80 of a private loopback. Run
// only by health_namespace_test.py, inside its network namespace, where
// nginx serves a healthy page on 127.0.0.2 and 127.0.0.4, nothing listens
// on 127.0.0.3 and 127.0.0.5, and 127.0.0.6 accepts no more connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dovra/protocols/base_net_wrapper.h"
#include "dovra/protocols/sserver_health_test.h"
#include "dovra/protocols/tests/handler_test_support.h"
#include "vx_utility/Clock.h"

namespace {

constexpr char kHealthy[] = "127.0.0.2";
constexpr char kHealthyToo[] = "127.0.0.4";
constexpr char kClosed[] = "127.0.0.3";
constexpr char kClosedToo[] = "127.0.0.5";
constexpr char kFull[] = "127.0.0.6";

using handler_test::LogCapture;

// The first of `candidates` that appears after `prefix` in the log, from
// offset `from` of its text on.
std::string FirstAfter(LogCapture& log, size_t from, const std::string& prefix,
                       const std::vector<std::string>& candidates) {
  const std::string all = log.All();
  std::string first;
  size_t first_at = std::string::npos;
  for (const std::string& candidate : candidates) {
    const size_t at = all.find(prefix + candidate + " ", from);
    if (at < first_at) {
      first_at = at;
      first = candidate;
    }
  }
  return first;
}

double MsSince(int64_t start_us) { return (vx_utility::MonotonicTimeInMicroseconds() - start_us) / 1000.0; }

struct Outcome {
  std::string address;
  double first_true_ms = -1;  // since just before startTest
};

// Starts the test and polls it every millisecond until it answers (bounded).
Outcome RunToResult(CSServerHealthTest* test) {
  Outcome outcome;
  const int64_t start = vx_utility::MonotonicTimeInMicroseconds();
  test->startTest();
  while (MsSince(start) < 20000) {
    std::string address;
    if (test->getResult(address)) {
      outcome.first_true_ms = MsSince(start);
      outcome.address = address;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return outcome;
}

void Figure(const char* name, double value) { std::printf("figure %s %.1f\n", name, value); }

TEST(HealthTestScenarios, Table) {
  LogCapture log;
  const struct {
    const char* name;
    std::vector<std::string> addresses;
    // Empty: the first alternative whose set-up ended.
    std::string chosen;
    bool waits_for_grace;
  } cases[] = {
      {"healthy_primary", {kHealthy}, kHealthy, false},
      {"closed_primary_healthy_alternative", {kClosed, kHealthy}, kHealthy, true},
      {"nothing_reachable", {kClosed, kClosedToo}, "", true},
      {"two_healthy_alternatives", {kClosed, kHealthy, kHealthyToo}, "first-added", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t log_from = log.All().size();
    std::unique_ptr<CSServerHealthTest> test(CreateSServerHealthTestInst(c.addresses));
    ASSERT_TRUE(test);
    const Outcome outcome = RunToResult(test.get());
    ASSERT_GE(outcome.first_true_ms, 0) << "no answer";
    Figure(c.name, outcome.first_true_ms);
    if (c.waits_for_grace) {
      // Without a healthy primary nothing is chosen before the grace period
      // (measured from before the start, so never shorter than the test's).
      EXPECT_GT(outcome.first_true_ms, 3000.0);
    }
    std::string expected = c.chosen;
    if (expected == "first-added") {
      expected = FirstAfter(log, log_from, "ADD instance of IP = ", {kHealthy, kHealthyToo});
      ASSERT_FALSE(expected.empty());
    }
    EXPECT_EQ(expected, outcome.address);
    std::string named;
    test->getNamedIP(named);
    EXPECT_EQ(c.addresses.back(), named);
    std::string again = "kept";
    EXPECT_TRUE(test->getResult(again));
    EXPECT_EQ(expected.empty() ? "kept" : expected, again);
  }
}

TEST(HealthTestScenarios, ReleaseEndsConnectWaits) {
  LogCapture log;
  std::unique_ptr<CSServerHealthTest> test(CreateSServerHealthTestInst(std::vector<std::string>{kFull, kFull, kFull}));
  ASSERT_TRUE(test);
  test->startTest();
  ASSERT_TRUE(log.WaitForCount(std::string("CreateTestInst IP = ") + kFull, 3));
  std::string address;
  EXPECT_FALSE(test->getResult(address));
  const int64_t start = vx_utility::MonotonicTimeInMicroseconds();
  std::thread releaser;
  const bool released = test->releaseInstance(&releaser);
  const double release_ms = MsSince(start);
  Figure("release_during_connects", release_ms);
  EXPECT_TRUE(released);
  ASSERT_TRUE(releaser.joinable());
  releaser.join();
  // Every connection wait ended on the stop flag, not after its 5 s.
  EXPECT_EQ(3, log.Count("CSServerHealthTest BaseNetWrapper abort."));
  EXPECT_EQ(3, log.Count("BaseNetWrapper(SServerHealthTest) destroyed."));
  EXPECT_FALSE(test->getResult(address));
  std::thread second;
  EXPECT_FALSE(test->releaseInstance(&second));
  EXPECT_FALSE(second.joinable());
  test.reset();
  EXPECT_EQ(1, log.Count("CSServerHealthTest::~CSServerHealthTest  Done"));
}

TEST(HealthTestScenarios, EmptyListsMakeNoTest) {
  EXPECT_EQ(nullptr, CreateSServerHealthTestInst(std::vector<std::string>{}));
  EXPECT_EQ(nullptr, CreateSServerHealthTestInst(std::list<std::string>{}));
  std::unique_ptr<CSServerHealthTest> one(CreateSServerHealthTestInst(std::list<std::string>{kHealthy}));
  std::string named;
  one->getNamedIP(named);
  EXPECT_EQ(kHealthy, named);
  std::string address;
  EXPECT_FALSE(one->getResult(address));  // not started
}

// The exchange wrapper against the same nginx: the health page, a lookup
// answer, a download count and a success line.
TEST(BaseNetWrapperOnNginx, EachNameReadsItsAnswer) {
  const auto fetch = [](const char* name, const std::string& path, BaseNetWrapper** out) {
    bool connected = false;
    auto* wrapper = new BaseNetWrapper(name, kHealthy, 80, false, &connected, nullptr);
    *out = wrapper;
    if (!connected) return false;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + kHealthy + "\r\nConnection: close\r\n\r\n";
    return wrapper->Send(reinterpret_cast<const unsigned char*>(request.data()),
                         static_cast<uint32_t>(request.size())) == static_cast<int32_t>(request.size());
  };
  // Waits for the server to close the exchange (bounded).
  const auto wait_closed = [](BaseNetWrapper* wrapper) {
    for (int i = 0; i < 20000 && wrapper->IsSenderAlive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !wrapper->IsSenderAlive();
  };
  BaseNetWrapper* wrapper = nullptr;
  ASSERT_TRUE(fetch("SServerHealthTest", "/health.html", &wrapper));
  ASSERT_TRUE(wait_closed(wrapper));
  EXPECT_EQ(3, wrapper->HealthState());
  delete wrapper;

  ASSERT_TRUE(fetch("GetURL", "/lookup.txt", &wrapper));
  ASSERT_TRUE(wait_closed(wrapper));
  std::list<std::string> addresses;
  EXPECT_TRUE(wrapper->ListDone());
  EXPECT_TRUE(wrapper->GetIPList(&addresses));
  EXPECT_EQ((std::list<std::string>{"10.0.0.5", "10.0.0.9"}), addresses);
  std::vector<int32_t> jitter;
  EXPECT_FALSE(wrapper->GetJitterData(&jitter));  // not a jitter exchange
  delete wrapper;

  ASSERT_TRUE(fetch("DownloadTest", "/health.html", &wrapper));
  ASSERT_TRUE(wait_closed(wrapper));
  const char* head_and_body = std::getenv("HEALTH_RESPONSE_BYTES");
  ASSERT_NE(nullptr, head_and_body);
  EXPECT_EQ(std::stoul(head_and_body), wrapper->GetDownloadSize());
  delete wrapper;

  ASSERT_TRUE(fetch("ClientMsg", "/health.html", &wrapper));
  ASSERT_TRUE(wait_closed(wrapper));
  EXPECT_TRUE(wrapper->Got200());
  delete wrapper;

  ASSERT_TRUE(fetch("ClientMsg", "/missing.html", &wrapper));
  ASSERT_TRUE(wait_closed(wrapper));
  EXPECT_FALSE(wrapper->Got200());
  delete wrapper;

  bool connected = true;
  BaseNetWrapper refused("SServerHealthTest", kClosed, 80, false, &connected, nullptr);
  EXPECT_FALSE(connected);
  EXPECT_EQ(0, refused.Send(reinterpret_cast<const unsigned char*>("x"), 1));
}

}  // namespace
