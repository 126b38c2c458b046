/*
 * Resolves host names to IPv4 text, directly or on background threads. ConvertToIP2 claims a slot,
 * queues its number and starts a detached thread; that thread takes the front of the queue, runs
 * the converter and stores the result, which the caller polls for with GetIndex. One mutex guards
 * the slots, the cursor and the queue, and it is released while the converter runs because a
 * lookup can block for long.
 */
#include "dovra/protocols/address_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <system_error>

#include "dovra/session/log_output.h"

std::string _hostNametoIP(const std::string& host) {
  addrinfo hints{};
  // Restricts the answer to IPv4; the stream type avoids repeated entries per socket type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::string();
  char text[65] = {};
  const char* done = nullptr;
  if (found->ai_addr && found->ai_addr->sa_family == AF_INET) {
    done = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
  }
  // inet_ntop has already copied the address into text, so the list can be freed before the result
  // is built.
  freeaddrinfo(found);
  return done ? std::string(text) : std::string();
}

std::string _domainNametoIP(const std::string& url) {
  const size_t marker = url.find("://");
  // Without "://" the first two characters are kept as the prefix, which fits the form
  // "//host:80".
  const size_t host_start = marker == std::string::npos ? 2 : marker + 3;
  if (host_start > url.size()) return std::string();
  const std::string prefix = url.substr(0, host_start);
  const size_t colon = url.find(':', host_start);
  const std::string host = url.substr(host_start, colon == std::string::npos ? std::string::npos : colon - host_start);
  const std::string tail = colon == std::string::npos ? std::string() : url.substr(colon);
  const std::string address = _hostNametoIP(host);
  if (address.empty()) return std::string();
  return prefix + address + tail;
}

CAsyncGetAddr& CAsyncGetAddr::Instance() {
  static CAsyncGetAddr* instance = new CAsyncGetAddr();
  return *instance;
}

CAsyncGetAddr::CAsyncGetAddr(Converter convert) : m_convert(std::move(convert)) {}

// Marks each slot free without waiting for workers, so call it while no conversion is pending.
// Earlier results stay readable.
void CAsyncGetAddr::Initialize() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nCursor = 0;
  for (bool& busy : m_bBusy) busy = false;
}

// Rewinds the cursor; running workers are not stopped and still store their results.
void CAsyncGetAddr::Uninitialize() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nCursor = 0;
}

int32_t CAsyncGetAddr::ConvertToIP2(const std::string& url) {
  int32_t slot = -1;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The search goes on from where the last one ended, wrapping from 29 to 0, so a finished slot
    // is not reused at once and its result stays readable for longer.
    for (int i = 0; i < kSlots; ++i) {
      const int32_t candidate = m_nCursor;
      m_nCursor = (m_nCursor + 1) % kSlots;
      if (!m_bBusy[candidate]) {
        slot = candidate;
        break;
      }
    }
    if (slot < 0) {
      printlogger("ConvertToIP can't find usable slot.\n");
      return -1;
    }
    m_bBusy[slot] = true;
    m_inputs[slot] = url;
    // An empty result is what GetIndex reports as pending, so the previous user's result must go
    // before the slot number is returned.
    m_results[slot].clear();
    // One entry is queued per thread started. A thread may take an entry other than the one it was
    // started for, but the counts match.
    m_queue.push(slot);
  }
  try {
    // Detached at once: the slot may be reused before the thread has ended.
    std::thread worker(&CAsyncGetAddr::_AddrConvertProc, this);
    std::lock_guard<std::mutex> lock(m_lock);
    // The id has to be read before detach, which leaves the thread object without one.
    m_threads[slot] = worker.get_id();
    worker.detach();
  } catch (const std::system_error&) {
    printlogger("ConvertToIP worker thread create failed.\n");
    std::lock_guard<std::mutex> lock(m_lock);
    m_bBusy[slot] = false;
    // No thread will take this slot's entry: drop it, or the next thread
    // would convert it in place of its own.
    std::queue<int32_t> rest;
    // std::queue cannot remove from the middle, so the other entries are moved to a new queue in
    // their order.
    for (; !m_queue.empty(); m_queue.pop()) {
      if (m_queue.front() != slot) rest.push(m_queue.front());
    }
    m_queue.swap(rest);
    return -1;
  }
  return slot;
}

std::string CAsyncGetAddr::GetIndex(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return std::string();
  std::lock_guard<std::mutex> lock(m_lock);
  return m_results[slot];
}

void CAsyncGetAddr::_AddrConvertProc(CAsyncGetAddr* self) { self->ConvertBody(); }

void CAsyncGetAddr::ConvertBody() {
  int32_t slot;
  std::string input;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_queue.empty()) return;
    slot = m_queue.front();
    m_queue.pop();
    input = m_inputs[slot];
  }
  // Runs on a copy of the input and without the lock, so other slots can be claimed, read and
  // finished meanwhile.
  const std::string result = m_convert(input);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The result is stored and the slot freed under one lock, so no new user can claim the slot in
    // between. "failed" keeps a failure distinct from the empty pending result.
    m_results[slot] = result.empty() ? "failed" : result;
    m_bBusy[slot] = false;
  }
  printlogger("ConvertToIP ConvertBody %d out.\n", slot);
}
