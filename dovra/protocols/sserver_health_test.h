// CSServerHealthTest: fetches the health page of a server from each of its
// addresses at once and tells which one answered: the primary as soon as it
// is healthy, else, once the grace period has passed, the first healthy
// alternative.
#ifndef DOVRA_PROTOCOLS_SSERVER_HEALTH_TEST_H_
#define DOVRA_PROTOCOLS_SSERVER_HEALTH_TEST_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BaseNetWrapper;

class CSServerHealthTest {
 public:
  static constexpr uint32_t kHealthPort = 80;
  // Addresses probed from one list; each costs a thread and a connection.
  static constexpr size_t kDefaultMaxAddresses = 16;

  CSServerHealthTest(const std::vector<std::string>& primary, const std::vector<std::string>& alternatives,
                     const std::string& named, int64_t grace_ms);
  ~CSServerHealthTest();

  CSServerHealthTest(const CSServerHealthTest&) = delete;
  CSServerHealthTest& operator=(const CSServerHealthTest&) = delete;

  // Starts one connection per address, each on its own creation thread;
  // returns without waiting for any of them.
  void startTest();
  // Whether a choice is available; the chosen address, empty when none
  // answered in time.
  bool getResult(std::string& address);
  void getNamedIP(std::string& address);
  // How many addresses the test probes.
  size_t probedCount() const { return m_primaryAddresses.size() + m_alternativeAddresses.size(); }
  // Stops the test and hands its connections to a release thread, whose
  // handle goes to *out; false when there was nothing to release.
  bool releaseInstance(std::thread* out);

  void AddTestInstThread(const std::string& address, bool primary);
  BaseNetWrapper* CreateTestInst(const std::string& address);

 private:
  // Each creation thread owns a copy of its address.
  static void _fireCreatePrimaryHealthTestInstProc(CSServerHealthTest* test, std::string address);
  static void _fireCreateAlternativeHealthTestInstProc(CSServerHealthTest* test, std::string address);
  static void _fireDestroyHealthTestInstProc(std::vector<BaseNetWrapper*>* instances);

  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bStarted{false};
  std::mutex m_lock;
  std::vector<std::thread> m_creationThreads;
  std::vector<BaseNetWrapper*> m_primaryInstances;
  std::vector<BaseNetWrapper*> m_alternativeInstances;
  std::vector<std::string> m_primaryAddresses;
  std::vector<std::string> m_alternativeAddresses;
  int64_t m_nGraceMs;
  int64_t m_tStart = 0;  // monotonic microseconds
  std::string m_strNamedIP;
};

// Null for an empty list; otherwise a test of the first address as primary,
// the others as alternatives, the last as named address, 3000 ms of grace.
// Only the first |max_addresses| (at least one) are probed; the rest are
// dropped with one log line.
CSServerHealthTest* CreateSServerHealthTestInst(const std::vector<std::string>& addresses,
                                                size_t max_addresses = CSServerHealthTest::kDefaultMaxAddresses);
CSServerHealthTest* CreateSServerHealthTestInst(const std::list<std::string>& addresses,
                                                size_t max_addresses = CSServerHealthTest::kDefaultMaxAddresses);

#endif  // DOVRA_PROTOCOLS_SSERVER_HEALTH_TEST_H_
