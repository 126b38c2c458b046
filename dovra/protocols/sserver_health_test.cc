#include "dovra/protocols/sserver_health_test.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "dovra/protocols/base_net_wrapper.h"
#include "dovra/session/log_output.h"
#include "vx_utility/Clock.h"

namespace {

constexpr int64_t kGraceMs = 3000;

unsigned Tag(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

template <typename List>
CSServerHealthTest* CreateFromList(const List& addresses, size_t max_addresses) {
  if (addresses.empty()) return nullptr;
  const size_t probed = std::min(addresses.size(), std::max<size_t>(max_addresses, 1));
  if (probed < addresses.size()) {
    printlogger("CreateSServerHealthTestInst: %d of %d addresses dropped past the cap of %d\n",
                static_cast<int>(addresses.size() - probed), static_cast<int>(addresses.size()),
                static_cast<int>(probed));
  }
  std::vector<std::string> primary(1, addresses.front());
  std::vector<std::string> alternatives(std::next(addresses.begin()),
                                        std::next(addresses.begin(), static_cast<std::ptrdiff_t>(probed)));
  printlogger("CreateSServerHealthTestInst: %d ip for checking...  %d primary and %d alternative\n",
              static_cast<int>(addresses.size()), static_cast<int>(primary.size()),
              static_cast<int>(alternatives.size()));
  return new CSServerHealthTest(primary, alternatives, addresses.back(), kGraceMs);
}

}  // namespace

CSServerHealthTest* CreateSServerHealthTestInst(const std::vector<std::string>& addresses, size_t max_addresses) {
  return CreateFromList(addresses, max_addresses);
}

CSServerHealthTest* CreateSServerHealthTestInst(const std::list<std::string>& addresses, size_t max_addresses) {
  return CreateFromList(addresses, max_addresses);
}

CSServerHealthTest::CSServerHealthTest(const std::vector<std::string>& primary,
                                       const std::vector<std::string>& alternatives, const std::string& named,
                                       int64_t grace_ms)
    : m_primaryAddresses(primary), m_alternativeAddresses(alternatives), m_nGraceMs(grace_ms), m_strNamedIP(named) {}

CSServerHealthTest::~CSServerHealthTest() {
  printlogger("CSServerHealthTest::~CSServerHealthTest\n");
  std::thread releaser;
  if (releaseInstance(&releaser) && releaser.joinable()) releaser.join();
  printlogger("CSServerHealthTest::~CSServerHealthTest  Done\n");
}

void CSServerHealthTest::_fireCreatePrimaryHealthTestInstProc(CSServerHealthTest* test, std::string address) {
  test->AddTestInstThread(address, true);
}

void CSServerHealthTest::_fireCreateAlternativeHealthTestInstProc(CSServerHealthTest* test, std::string address) {
  test->AddTestInstThread(address, false);
}

void CSServerHealthTest::startTest() {
  if (m_bStarted || m_bStop) return;
  // The threads copy their addresses: the caller (the signalling thread)
  // never waits for one to begin.
  auto start = [this](const std::string& address, bool primary) {
    try {
      m_creationThreads.emplace_back(primary ? _fireCreatePrimaryHealthTestInstProc
                                             : _fireCreateAlternativeHealthTestInstProc,
                                     this, address);
    } catch (const std::system_error&) {
    }
  };
  for (const std::string& address : m_primaryAddresses) start(address, true);
  for (const std::string& address : m_alternativeAddresses) start(address, false);
  m_tStart = vx_utility::MonotonicTimeInMicroseconds();
  m_bStarted = true;
  printlogger("[0x%08X] CSServerHealthTest startTest.\n", Tag(this));
}

BaseNetWrapper* CSServerHealthTest::CreateTestInst(const std::string& address) {
  printlogger("CSServerHealthTest CreateTestInst IP = %s \n", address.c_str());
  bool connected = false;
  BaseNetWrapper* instance =
      new BaseNetWrapper("SServerHealthTest", address, kHealthPort, false, &connected, &m_bStop);
  if (connected) {
    const std::string request = "GET /health.html HTTP/1.1\r\nHOST: " + address + "\r\n\r\n";
    instance->Send(reinterpret_cast<const unsigned char*>(request.data()), static_cast<uint32_t>(request.size()));
  }
  return instance;
}

void CSServerHealthTest::AddTestInstThread(const std::string& address, bool primary) {
  BaseNetWrapper* instance = CreateTestInst(address);
  std::lock_guard<std::mutex> lock(m_lock);
  (primary ? m_primaryInstances : m_alternativeInstances).push_back(instance);
  printlogger("CSServerHealthTest AddTestInstThread ADD instance of IP = %s \n", address.c_str());
}

bool CSServerHealthTest::getResult(std::string& address) {
  if (!m_bStarted || m_bStop) return false;
  bool result = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto healthy = [&address](const std::vector<BaseNetWrapper*>& instances) {
      for (BaseNetWrapper* instance : instances) {
        if (instance && instance->HealthState() == 3) {
          std::string name, port;
          instance->getInstanseInfo(name, address, port);
          return true;
        }
      }
      return false;
    };
    if (healthy(m_primaryInstances)) {
      result = true;
    } else if ((vx_utility::MonotonicTimeInMicroseconds() - m_tStart) / 1000 > m_nGraceMs) {
      healthy(m_alternativeInstances);
      result = true;
    }
  }
  printlogger("[0x%08X] CSServerHealthTest getResult (%d) IP = %s \n", Tag(this), result, address.c_str());
  return result;
}

void CSServerHealthTest::getNamedIP(std::string& address) { address = m_strNamedIP; }

void CSServerHealthTest::_fireDestroyHealthTestInstProc(std::vector<BaseNetWrapper*>* instances) {
  for (BaseNetWrapper* instance : *instances) delete instance;
  delete instances;
}

bool CSServerHealthTest::releaseInstance(std::thread* out) {
  m_bStop = true;
  for (std::thread& thread : m_creationThreads) {
    if (thread.joinable()) thread.join();
  }
  m_creationThreads.clear();
  auto* instances = new std::vector<BaseNetWrapper*>;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (BaseNetWrapper* instance : m_primaryInstances) {
      if (instance) instances->push_back(instance);
    }
    for (BaseNetWrapper* instance : m_alternativeInstances) {
      if (instance) instances->push_back(instance);
    }
    m_primaryInstances.clear();
    m_alternativeInstances.clear();
  }
  if (instances->empty()) {
    delete instances;
    return false;
  }
  try {
    std::thread releaser(_fireDestroyHealthTestInstProc, instances);
    if (out) {
      *out = std::move(releaser);
    } else {
      releaser.detach();
    }
    return true;
  } catch (const std::system_error&) {
    _fireDestroyHealthTestInstProc(instances);
    return false;
  }
}
