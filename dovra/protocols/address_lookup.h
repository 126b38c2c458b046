// Name-to-address helpers of the diagnostics and an asynchronous resolver
// with 30 slots, each converted on a thread of its own.
#ifndef DOVRA_PROTOCOLS_ADDRESS_LOOKUP_H_
#define DOVRA_PROTOCOLS_ADDRESS_LOOKUP_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>

// The first IPv4 address of host, dotted; empty when it does not resolve.
std::string _hostNametoIP(const std::string& host);
// The URL with its host replaced by the host's dotted address; empty when
// the host does not resolve.
std::string _domainNametoIP(const std::string& url);

class CAsyncGetAddr {
 public:
  static constexpr int kSlots = 30;
  typedef std::function<std::string(const std::string&)> Converter;

  // The process-wide instance, made on first use; it lives until the
  // process ends, so a resolver thread still running at exit touches no
  // freed memory.
  static CAsyncGetAddr& Instance();

  // A resolver of its own; `convert` turns a URL into its converted form
  // (empty when it fails). The owner keeps it alive until every slot it
  // used has a result.
  explicit CAsyncGetAddr(Converter convert = _domainNametoIP);

  CAsyncGetAddr(const CAsyncGetAddr&) = delete;
  CAsyncGetAddr& operator=(const CAsyncGetAddr&) = delete;

  // The slot the URL is converted in, or -1 when every slot is busy.
  int32_t ConvertToIP2(const std::string& url);
  // The slot's result: empty while pending, "failed" when the host did not
  // resolve; empty for a slot outside 0 to 29.
  std::string GetIndex(int32_t slot);
  void Initialize();
  void Uninitialize();

 private:
  static void _AddrConvertProc(CAsyncGetAddr* self);
  void ConvertBody();

  const Converter m_convert;
  std::thread::id m_threads[kSlots];
  int32_t m_nCursor = 0;
  bool m_bBusy[kSlots] = {};
  std::string m_inputs[kSlots];
  std::string m_results[kSlots];
  std::queue<int32_t> m_queue;
  std::mutex m_lock;
};

#endif  // DOVRA_PROTOCOLS_ADDRESS_LOOKUP_H_
