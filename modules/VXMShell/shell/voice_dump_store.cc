/*
 * Keeps a bounded map of byte strings by serial, from which an entry leaves when it is written to
 * a file or pushed out by a newer one.
 */
#include "modules/VXMShell/shell/voice_dump_store.h"

#include <cstdio>

namespace vxm {

int32_t VoiceDumpStore::Add(const void* data, size_t size, int32_t* dropped) {
  // Copied before the lock: the lock only guards the map.
  std::string bytes;
  if (data && size) bytes.assign(static_cast<const char*>(data), size);
  std::lock_guard<std::mutex> hold(m_lock);
  *dropped = 0;
  if (m_dumps.size() >= kCapacity) {
    // Serials count up, so the first key is the oldest: with 1 to 8 stored, the next Add drops 1
    // and returns 9.
    auto oldest = m_dumps.begin();
    *dropped = oldest->first;
    m_dumps.erase(oldest);
  }
  m_serial = static_cast<int32_t>(static_cast<uint32_t>(m_serial) + 1);
  int32_t serial = m_serial;
  m_dumps[serial] = std::move(bytes);
  return serial;
}

VoiceDumpStore::WriteResult VoiceDumpStore::Write(int32_t serial, const char* path) {
  std::string bytes;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_dumps.find(serial);
    if (found == m_dumps.end()) return kNotFound;
    // Copied out, so that the lock is free during the file work and Add need not wait for the
    // disk.
    bytes = found->second;
  }
  FILE* file = path ? fopen(path, "wbe") : nullptr;
  if (!file) return kCannotCreate;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the test, so the file is closed even after a short write; its result
  // also covers bytes still buffered.
  ok = fclose(file) == 0 && ok;
  if (!ok) return kCannotCreate;
  std::lock_guard<std::mutex> hold(m_lock);
  m_dumps.erase(serial);
  return kWritten;
}

}  // namespace vxm
